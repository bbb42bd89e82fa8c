#pragma once

#include <cstddef>
#include <new>

namespace jsonrpc {

// Blocks of the few small sizes a value tree is built from (its cells and
// map nodes), kept per thread when freed and handed out again: a message
// builds and drops dozens of them, and the heap's own path costs several
// times more. A block may be freed on another thread than the one that
// took it.
namespace block_cache {

void* Take(std::size_t size);
void Give(void* block, std::size_t size) noexcept;

}  // namespace block_cache

// Single objects come from the cache, arrays from the heap.
template <typename T>
class CachedAllocator {
public:
    using value_type = T;

    CachedAllocator() noexcept = default;
    template <typename U>
    CachedAllocator(const CachedAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count != 1) return static_cast<T*>(::operator new(count * sizeof(T)));
        return static_cast<T*>(block_cache::Take(sizeof(T)));
    }

    void deallocate(T* block, std::size_t count) noexcept {
        if (count != 1) {
            ::operator delete(block);
            return;
        }
        block_cache::Give(block, sizeof(T));
    }
};

template <typename T, typename U>
bool operator==(const CachedAllocator<T>&, const CachedAllocator<U>&) noexcept {
    return true;
}

template <typename T, typename U>
bool operator!=(const CachedAllocator<T>&, const CachedAllocator<U>&) noexcept {
    return false;
}

}  // namespace jsonrpc
