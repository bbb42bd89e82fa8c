#include "jsonrpc/JsonFormattedData.h"

namespace jsonrpc {

namespace {
// Each takes most of its room from the start.
constexpr std::size_t kInitialTextBytes = 480;
constexpr std::size_t kInitialNestingLevels = 8;
}

JsonFormattedData::JsonFormattedData()
    : m_buffer(m_text.Get(), kInitialTextBytes), m_writer(m_buffer, m_nesting.Get(), kInitialNestingLevels) {}

const char* JsonFormattedData::GetData() const { return m_buffer.GetString(); }

std::size_t JsonFormattedData::GetSize() const { return m_buffer.GetSize(); }

}  // namespace jsonrpc
