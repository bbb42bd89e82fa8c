/*
 * Keeps one growing block in a room supplied by the owner and moves it to the heap when it no
 * longer fits. A small header in front of each block records where it lives, so Realloc and the
 * static Free can tell from the pointer alone. The room serves one block at a time; a second one
 * asked for meanwhile goes to the heap.
 */
#include "jsonrpc/Rooms.h"

#include <cstdlib>
#include <cstring>

namespace jsonrpc {

RoomStackAllocator::RoomStackAllocator(void* room, std::size_t size) {
    // A room with no space beyond the header stays unused: m_room remains null and Malloc turns to
    // the heap.
    if (size <= kHeaderBytes) return;
    m_room = static_cast<Header*>(room);
    m_room->onHeap = false;
    m_room->inUse = false;
    m_roomBytes = size - kHeaderBytes;
}

RoomStackAllocator::Header* RoomStackAllocator::HeaderOf(void* block) {
    return reinterpret_cast<Header*>(static_cast<unsigned char*>(block) - kHeaderBytes);
}

void* RoomStackAllocator::OnHeap(std::size_t size) {
    auto* header = static_cast<Header*>(std::malloc(kHeaderBytes + size));
    if (header == nullptr) return nullptr;
    header->onHeap = true;
    header->inUse = true;
    return reinterpret_cast<unsigned char*>(header) + kHeaderBytes;
}

void* RoomStackAllocator::Malloc(std::size_t size) {
    if (size == 0) return nullptr;
    if (m_room != nullptr && !m_room->inUse && size <= m_roomBytes) {
        m_room->inUse = true;
        return reinterpret_cast<unsigned char*>(m_room) + kHeaderBytes;
    }
    return OnHeap(size);
}

void* RoomStackAllocator::Realloc(void* original, std::size_t originalSize, std::size_t newSize) {
    if (original == nullptr) return Malloc(newSize);
    if (newSize == 0) {
        Free(original);
        return nullptr;
    }
    Header* header = HeaderOf(original);
    if (header->onHeap) {
        // The header moves with the block, so onHeap stays true. On failure the old block is still
        // valid and still the caller's.
        auto* moved = static_cast<unsigned char*>(std::realloc(header, kHeaderBytes + newSize));
        return moved == nullptr ? nullptr : moved + kHeaderBytes;
    }
    if (newSize <= m_roomBytes) return original;
    void* moved = OnHeap(newSize);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, original, originalSize < newSize ? originalSize : newSize);
    // Released only after the copy, so a later Malloc can use the room again.
    header->inUse = false;
    return moved;
}

void RoomStackAllocator::Free(void* block) {
    if (block == nullptr) return;
    Header* header = HeaderOf(block);
    if (header->onHeap) {
        std::free(header);
    } else {
        header->inUse = false;
    }
}

}  // namespace jsonrpc
