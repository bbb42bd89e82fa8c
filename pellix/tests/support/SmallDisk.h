#pragma once

#include <cstddef>
#include <string>

namespace pellix::test {

// A small tmpfs mounted on an existing folder while the object lives, which
// a test fills to make that folder's disk full. Mounting needs a process
// allowed to mount (root); when it is not, mounted() is false and why()
// says why.
class SmallDisk {
public:
    explicit SmallDisk(std::string dir);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

    // Takes every free block with a file of its own but `room` bytes;
    // false unless the disk ended full before.
    bool fill(size_t room = 0) const;
    // Removes that file; false when it was not there.
    bool makeRoom() const;

private:
    std::string filler() const { return dir_ + "/filler"; }

    std::string dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace pellix::test
