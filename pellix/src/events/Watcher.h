#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "common/UniqueFd.h"
#include "store/TokenStore.h"

namespace pellix {

// The library's event thread: wakes on changes of the store's inserted
// markers (inotify) and at least every 200 ms and runs one round with the
// store as it is then. It stops and is joined at process exit.
class Watcher {
public:
    using Round = std::function<void(const TokenStore& store)>;
    // Starts the thread once; a later call leaves the first round in place.
    // What the round uses must be built before, so that it outlives the thread.
    static void start(Round round);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

private:
    explicit Watcher(Round round);
    void run();
    void watch(const std::string& dir);
    void drain(int fd);

    Round round_;
    UniqueFd inotify_;
    UniqueFd wake_;
    int watchId_ = -1;
    std::string watchedDir_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace pellix
