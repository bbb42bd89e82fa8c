#pragma once

#include <string>

namespace pellix {

// An exclusive flock on the store's lock file, held for one
// read-modify-write of the store, across threads and processes.
class StoreLock {
public:
    explicit StoreLock(const std::string& lockFile);
    ~StoreLock();
    StoreLock(StoreLock&& other) noexcept;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    StoreLock& operator=(StoreLock&&) = delete;

private:
    int fd_;
};

}  // namespace pellix
