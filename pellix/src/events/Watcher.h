#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "common/UniqueFd.h"

namespace pellix {

// The library's event thread: wakes on changes of the store's inserted
// markers (inotify) and at least every 200 ms, brings the state in line
// and calls the registered callback outside every lock. It stops and is
// joined at process exit.
class Watcher {
public:
    static void start();
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

private:
    Watcher();
    void run();
    void watch(const std::string& dir);
    void drain(int fd);

    UniqueFd inotify_;
    UniqueFd wake_;
    int watchId_ = -1;
    std::string watchedDir_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace pellix
