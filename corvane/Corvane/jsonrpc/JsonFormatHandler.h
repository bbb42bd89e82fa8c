/*
 * Declares the JSON choice among wire formats, letting callers obtain a reader and a writer
 * through FormatHandler without naming the JSON classes.
 */
#pragma once

#include "jsonrpc/FormatHandler.h"

namespace jsonrpc {

class JsonFormatHandler : public FormatHandler {
public:
    bool CanHandleRequest(const std::string& contentType) const override;
    std::string GetContentType() const override;
    bool UsesId() const override;
    std::unique_ptr<Reader> CreateReader(const std::string& text) const override;
    std::unique_ptr<Writer> CreateWriter() const override;
};

}  // namespace jsonrpc
