#pragma once

#include <memory>
#include <string>

#include "jsonrpc/Reader.h"
#include "jsonrpc/Writer.h"

namespace jsonrpc {

// One wire format, chosen by the content type of a request.
class FormatHandler {
public:
    virtual ~FormatHandler() = default;
    virtual bool CanHandleRequest(const std::string& contentType) const = 0;
    virtual std::string GetContentType() const = 0;
    virtual bool UsesId() const = 0;
    virtual std::unique_ptr<Reader> CreateReader(const std::string& text) const = 0;
    virtual std::unique_ptr<Writer> CreateWriter() const = 0;
};

}  // namespace jsonrpc
