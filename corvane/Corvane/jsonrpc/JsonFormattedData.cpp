#include "jsonrpc/JsonFormattedData.h"

namespace jsonrpc {

namespace {
// Eight levels of 16 bytes fit the nesting room.
constexpr std::size_t kInitialNestingLevels = 8;
}  // namespace

// The text starts with the whole of its room.
JsonFormattedData::JsonFormattedData()
    : m_buffer(m_text.Get(), RoomStackAllocator::Usable(kTextRoomBytes)),
      m_writer(m_buffer, m_nesting.Get(), kInitialNestingLevels) {}

const char* JsonFormattedData::GetData() const { return m_buffer.GetString(); }

std::size_t JsonFormattedData::GetSize() const { return m_buffer.GetSize(); }

}  // namespace jsonrpc
