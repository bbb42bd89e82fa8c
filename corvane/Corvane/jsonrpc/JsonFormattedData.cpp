/*
 * Holds the growing JSON text together with the rapidjson writer that fills it.
 */
#include "jsonrpc/JsonFormattedData.h"

namespace jsonrpc {

namespace {
constexpr std::size_t kInitialCapacity = 256;
}  // namespace

// m_writer keeps a reference to m_buffer, which is therefore declared, and so constructed, first.
JsonFormattedData::JsonFormattedData() : m_buffer(nullptr, kInitialCapacity), m_writer(m_buffer) {}

const char* JsonFormattedData::GetData() const { return m_buffer.GetString(); }

std::size_t JsonFormattedData::GetSize() const { return m_buffer.GetSize(); }

}  // namespace jsonrpc
