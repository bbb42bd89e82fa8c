#pragma once

#include <cstddef>
#include <memory>

#include "HandedOverWhenBuilt.h"

// The room a connection's own outgoing messages take, from the moment its
// message manager makes one (a pong, a close frame, a frame of a message
// sent unprepared) until the kernel has taken it and the connection lets
// it go. The connection's transport holds it, and its message manager takes
// it as it is built; only the I/O thread touches it.
class OutgoingRoom : public HandedOverWhenBuilt<OutgoingRoom> {
public:
    size_t bytes() const { return m_bytes; }
    void add(size_t bytes) { m_bytes += bytes; }
    void remove(size_t bytes) { m_bytes -= bytes; }

private:
    size_t m_bytes = 0;
};

// Allocates outgoing messages with their room kept in an OutgoingRoom: the
// message and its shared count in one block, and beside it what its payload's
// own block costs the heap and the slot that holds it in the send queue. The
// payload's bytes count in the connection's buffered amount while it waits,
// and in the write while it is written.
template <typename T>
class OutgoingRoomAllocator {
public:
    using value_type = T;

    explicit OutgoingRoomAllocator(OutgoingRoom* room) : m_room(room) {}
    template <typename U>
    OutgoingRoomAllocator(const OutgoingRoomAllocator<U>& other) : m_room(other.room()) {}

    T* allocate(size_t n) {
        T* block = std::allocator<T>().allocate(n);
        m_room->add(cost(n));
        return block;
    }

    void deallocate(T* block, size_t n) {
        m_room->remove(cost(n));
        std::allocator<T>().deallocate(block, n);
    }

    OutgoingRoom* room() const { return m_room; }

    template <typename U>
    bool operator==(const OutgoingRoomAllocator<U>& other) const {
        return m_room == other.room();
    }
    template <typename U>
    bool operator!=(const OutgoingRoomAllocator<U>& other) const {
        return m_room != other.room();
    }

private:
    // Two heap blocks' headers and rounding, a queue slot, and the heap's
    // slack between such small blocks (measured: a pong of 125 bytes kept
    // the service about 390 bytes, an empty one about 210).
    static constexpr size_t kBesideTheBlock = 96;

    static size_t cost(size_t n) { return n * sizeof(T) + kBesideTheBlock; }

    OutgoingRoom* m_room;
};
