#pragma once

#include <cstdint>
#include <string>

namespace pellix {

// An exclusive flock on the store's lock file, held for one
// read-modify-write of the store, across threads and processes. The file
// also holds the store's generation, a counter that every holder raises as
// it lets go, so that a reader can tell that the store may have changed.
class StoreLock {
public:
    explicit StoreLock(const std::string& lockFile);
    ~StoreLock();

    // The generation in the lock file, read without taking the lock; 0 when
    // there is no such file.
    static uint64_t generation(const std::string& lockFile);

    StoreLock(StoreLock&& other) noexcept;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    StoreLock& operator=(StoreLock&&) = delete;

private:
    int fd_;
};

}  // namespace pellix
