#pragma once

#include <cstddef>

#include <rapidjson/allocators.h>

namespace jsonrpc {

// A rapidjson pool that first hands out room inside its owner, so that the
// values, texts and stacks of an ordinary message never reach the heap; a
// larger one goes on in chunks from the heap, all freed with the pool.
template <std::size_t kBytes>
class RoomPool {
 public:
  using Allocator = rapidjson::MemoryPoolAllocator<>;

  RoomPool() : m_pool(m_room, sizeof m_room) {}
  RoomPool(const RoomPool&) = delete;
  RoomPool& operator=(const RoomPool&) = delete;

  Allocator* Get() { return &m_pool; }

 private:
  alignas(std::max_align_t) unsigned char m_room[kBytes];
  Allocator m_pool;
};

}  // namespace jsonrpc
