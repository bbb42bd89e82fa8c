#pragma once

#include <cstddef>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "jsonrpc/FormattedData.h"

namespace jsonrpc {

class JsonFormattedData : public FormattedData {
public:
    JsonFormattedData();

    const char* GetData() const override;
    std::size_t GetSize() const override;

private:
    friend class JsonWriter;

    // Terminating the text on each read does not change its size.
    mutable rapidjson::StringBuffer m_buffer;
    rapidjson::Writer<rapidjson::StringBuffer> m_writer;
};

}  // namespace jsonrpc
