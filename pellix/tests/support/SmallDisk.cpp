/*
 * Gives tests a disk that is truly full: it mounts a tmpfs of two megabytes, writes one file until
 * no space is left, and frees space by shortening or deleting that file.
 */
#include "support/SmallDisk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <utility>

namespace pellix::test {

SmallDisk::SmallDisk(std::string dir) : dir_(std::move(dir)) {
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=2m,mode=0700") == 0;
    if (!mounted_)
        why_ = std::string("a small tmpfs cannot be mounted here (") + std::strerror(errno) +
               "); a full disk needs a process allowed to mount";
}

SmallDisk::~SmallDisk() {
    // A lazy unmount succeeds even while a file on the disk is still open.
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

bool SmallDisk::fill(size_t room) const {
    const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
    // The loop must have ended for lack of space and not another error; cutting `room` bytes off
    // the end then frees just that much.
    const bool full =
        errno == ENOSPC && static_cast<off_t>(room) <= size && ::ftruncate(fd, size - static_cast<off_t>(room)) == 0;
    ::close(fd);
    return full;
}

bool SmallDisk::makeRoom() const { return ::unlink(filler().c_str()) == 0; }

}  // namespace pellix::test
