#pragma once

#include <cstddef>

#include <rapidjson/allocators.h>

namespace jsonrpc {

// A rapidjson allocator for one growing block (a parse stack, a text being
// written): the block starts in a room inside its owner and moves to the
// heap once it outgrows it, where it grows by realloc as with rapidjson's
// own allocator. An ordinary message never reaches the heap; a large one
// costs what it did without the room.
class RoomStackAllocator {
public:
    static const bool kNeedFree = true;

    // Without a room every block is on the heap.
    RoomStackAllocator() = default;
    RoomStackAllocator(void* room, std::size_t size);

    // What a room of `roomBytes` holds for its block.
    static constexpr std::size_t Usable(std::size_t roomBytes) { return roomBytes - kHeaderBytes; }

    void* Malloc(std::size_t size);
    void* Realloc(void* original, std::size_t originalSize, std::size_t newSize);
    static void Free(void* block);

private:
    struct Header {
        bool onHeap;
        bool inUse;
    };
    // Keeps the block after it aligned for any type.
    static constexpr std::size_t kHeaderBytes = alignof(std::max_align_t);

    static Header* HeaderOf(void* block);
    static void* OnHeap(std::size_t size);

    Header* m_room = nullptr;
    std::size_t m_roomBytes = 0;
};

// An allocator whose first room is part of its owner: a rapidjson pool
// (MemoryPoolAllocator) for a document's values, or a RoomStackAllocator.
template <typename Allocator, std::size_t kBytes>
class AllocatorRoom {
public:
    AllocatorRoom() : m_allocator(m_room, sizeof m_room) {}
    AllocatorRoom(const AllocatorRoom&) = delete;
    AllocatorRoom& operator=(const AllocatorRoom&) = delete;

    Allocator* Get() { return &m_allocator; }

private:
    alignas(std::max_align_t) unsigned char m_room[kBytes];
    Allocator m_allocator;
};

}  // namespace jsonrpc
