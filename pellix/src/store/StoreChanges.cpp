#include "store/StoreChanges.h"

#include <sys/inotify.h>

#include <mutex>

#include "common/UniqueFd.h"

namespace pellix::storechanges {

namespace {

// Changes only: reads must not move the number.
constexpr uint32_t kChangeEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

class Changes {
public:
    uint64_t epoch(const std::string& storeDir) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (storeDir != dir_ || !watching_) {
            watch(storeDir);
            return ++epoch_;
        }
        if (drained()) ++epoch_;
        return epoch_;
    }

private:
    // Watches the folders afresh; a folder that does not exist yet leaves
    // the store unwatched, to be tried again at the next call.
    void watch(const std::string& storeDir) {
        inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        dir_ = storeDir;
        watching_ = inotify_.valid();
        for (const std::string& dir : {storeDir, storeDir + "/inserted", storeDir + "/tokens"})
            watching_ = watching_ && ::inotify_add_watch(inotify_.get(), dir.c_str(), kChangeEvents) >= 0;
    }

    // Empties the queue; true when it held anything. A folder gone or a
    // queue overflow leaves the store unwatched until it is watched again.
    bool drained() {
        alignas(inotify_event) char buf[4096];
        bool any = false;
        ssize_t n;
        while ((n = ::read(inotify_.get(), buf, sizeof buf)) > 0) {
            any = true;
            for (ssize_t pos = 0; pos < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + pos);
                if ((ev->mask & (IN_IGNORED | IN_Q_OVERFLOW)) != 0) watching_ = false;
                pos += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        return any;
    }

    std::mutex mutex_;
    UniqueFd inotify_;
    std::string dir_;
    bool watching_ = false;
    uint64_t epoch_ = 0;
};

}  // namespace

uint64_t epoch(const std::string& storeDir) {
    static Changes* changes = new Changes;  // used until the process ends
    return changes->epoch(storeDir);
}

}  // namespace pellix::storechanges
