#pragma once

#include <cstddef>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "jsonrpc/FormattedData.h"
#include "jsonrpc/Rooms.h"

namespace jsonrpc {

class JsonFormattedData : public FormattedData {
public:
    JsonFormattedData();

    const char* GetData() const override;
    std::size_t GetSize() const override;

private:
    friend class JsonWriter;

    using Buffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, RoomStackAllocator>;

    static constexpr std::size_t kTextRoomBytes = 512;

    AllocatorRoom<RoomStackAllocator, kTextRoomBytes> m_text;
    AllocatorRoom<RoomStackAllocator, 256> m_nesting;
    // Terminating the text on each read does not change its size.
    mutable Buffer m_buffer;
    rapidjson::Writer<Buffer, rapidjson::UTF8<>, rapidjson::UTF8<>, RoomStackAllocator> m_writer;
};

}  // namespace jsonrpc
