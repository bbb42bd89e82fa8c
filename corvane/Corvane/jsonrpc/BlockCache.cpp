#include "jsonrpc/BlockCache.h"

namespace jsonrpc::block_cache {

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_BLOCK_CACHE_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_BLOCK_CACHE_OFF 1
#endif
#endif

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 8;
constexpr std::size_t kLargest = kGranule * kClasses;
// Enough for the trees of a few messages in flight; beyond that a freed
// block goes back to the heap.
constexpr std::size_t kKeptPerClass = 256;

struct FreeBlock {
    FreeBlock* next;
};

// Plain data, so that it stays usable while the thread's other objects are
// destroyed; `closed` sends every later block to the heap.
struct Shelves {
    FreeBlock* heads[kClasses];
    std::size_t counts[kClasses];
    bool closed;
};

thread_local Shelves shelves{};

// Gives the kept blocks back when the thread ends.
struct Closer {
    ~Closer() {
        shelves.closed = true;
        for (std::size_t index = 0; index < kClasses; ++index) {
            while (FreeBlock* block = shelves.heads[index]) {
                shelves.heads[index] = block->next;
                ::operator delete(block);
            }
            shelves.counts[index] = 0;
        }
    }
};

// Blocks are kept on a thread only once its closer is set up.
void OpenShelves() { thread_local Closer closer; }

std::size_t ClassOf(std::size_t size) { return (size + kGranule - 1) / kGranule - 1; }

bool Cacheable(std::size_t size) {
#ifdef CORVANE_BLOCK_CACHE_OFF
    // The address sanitizer must see every block freed and taken again.
    (void)size;
    return false;
#else
    return size != 0 && size <= kLargest;
#endif
}

}  // namespace

// A block of a cacheable size always has its class's full size, even when
// the thread's shelves are closed: it may be given back on a thread whose
// shelves are open.
void* Take(std::size_t size) {
    if (!Cacheable(size)) return ::operator new(size);
    const std::size_t index = ClassOf(size);
    FreeBlock* block = shelves.closed ? nullptr : shelves.heads[index];
    if (block == nullptr) return ::operator new((index + 1) * kGranule);
    shelves.heads[index] = block->next;
    --shelves.counts[index];
    return block;
}

void Give(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    if (!Cacheable(size) || shelves.closed || shelves.counts[ClassOf(size)] == kKeptPerClass) {
        ::operator delete(block);
        return;
    }
    OpenShelves();
    const std::size_t index = ClassOf(size);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = shelves.heads[index];
    shelves.heads[index] = freed;
    ++shelves.counts[index];
}

}  // namespace jsonrpc::block_cache
