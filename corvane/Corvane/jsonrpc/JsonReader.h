#pragma once

#include <cstddef>
#include <string>

#include <rapidjson/document.h>

#include "jsonrpc/DepthLimitedHandler.h"
#include "jsonrpc/Reader.h"
#include "jsonrpc/Rooms.h"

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
    static constexpr std::size_t kStackRoomBytes = 192;

    AllocatorRoom<rapidjson::MemoryPoolAllocator<>, 384> m_values;
    AllocatorRoom<RoomStackAllocator, kStackRoomBytes> m_buildStack;
    AllocatorRoom<RoomStackAllocator, kStackRoomBytes> m_textStack;
    PooledDocument m_document;
};

}  // namespace jsonrpc
