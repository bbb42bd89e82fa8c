#pragma once

#include <cstdint>
#include <string>

namespace pellix::storechanges {

// A number that moves on whenever the store folder, its inserted markers or
// its token files may have changed, in this process or another, since it
// was last asked: what a cache read at one value still holds while the
// value stays. The kernel queues a change before the changing call returns,
// so a change made before this call is always seen. One inotify instance
// watches the store last asked about; each call costs one read of its
// queue. Where the folders cannot be watched, every call moves the number.
uint64_t epoch(const std::string& storeDir);

}  // namespace pellix::storechanges
