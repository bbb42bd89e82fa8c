#pragma once

#include <string>

#include <rapidjson/document.h>

#include "jsonrpc/Reader.h"

namespace jsonrpc {

class JsonReader : public Reader {
public:
    // Most arrays and objects open at once: far above any real request, low
    // enough to keep the parse and the conversion shallow.
    static constexpr unsigned kMaxDepth = 64;

    // Throws ParseErrorFault when the text is not one JSON value.
    explicit JsonReader(const std::string& text);

    Request GetRequest() const override;
    Response GetResponse() const override;
    Value GetValue() const override;

private:
    rapidjson::Document m_document;
};

}  // namespace jsonrpc
