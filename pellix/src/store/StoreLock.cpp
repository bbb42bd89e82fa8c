/*
 * Holds the lock from constructor to destructor and counts the holds in the locked file itself.
 * Each object opens its own descriptor, so two threads exclude each other, and a thread that takes
 * a second lock on the same file while holding one waits forever.
 */
#include "store/StoreLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/Failure.h"
#include "common/Texts.h"

namespace pellix {

StoreLock::StoreLock(const std::string& lockFile) : fd_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0) throw systemFailure(text::kInternal, "opening the store's lock file", lockFile);
    int rc;
    do {
        // Waits until the holder lets go; a signal only restarts the wait.
        rc = ::flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Built before close, which may change errno. The destructor does not run when a
        // constructor throws, so the descriptor is closed by hand.
        const Failure failure = systemFailure(text::kInternal, "locking the store's lock file", lockFile);
        ::close(fd_);
        throw failure;
    }
}

// The -1 makes the moved-from destructor do nothing, so one hold raises the counter once.
StoreLock::StoreLock(StoreLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

namespace {

uint64_t readGeneration(int fd) {
    uint64_t value = 0;
    // A newly created file is empty, so the short read counts as 0 and the first release writes 1.
    return ::pread(fd, &value, sizeof value, 0) == static_cast<ssize_t>(sizeof value) ? value : 0;
}

}  // namespace

StoreLock::~StoreLock() {
    if (fd_ < 0) return;
    // Raised before the lock goes, so that no reader keeps what was read
    // before this hold's writes.
    const uint64_t next = readGeneration(fd_) + 1;
    (void)!::pwrite(fd_, &next, sizeof next, 0);
    ::close(fd_);  // closing releases the lock
}

uint64_t StoreLock::generation(const std::string& lockFile) {
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const uint64_t value = readGeneration(fd);
    ::close(fd);
    return value;
}

}  // namespace pellix
