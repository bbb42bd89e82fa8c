#pragma once

#include <cstddef>

namespace jsonrpc {

// The text of one written response.
class FormattedData {
public:
    virtual ~FormattedData() = default;
    virtual const char* GetData() const = 0;
    virtual std::size_t GetSize() const = 0;
};

}  // namespace jsonrpc
