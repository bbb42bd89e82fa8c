#include "events/Watcher.h"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

namespace pellix {

namespace {

constexpr int kRescanMillis = 200;
constexpr uint32_t kMarkerEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_DELETE_SELF;

}  // namespace

void Watcher::start(Round round) { static Watcher watcher(std::move(round)); }

Watcher::Watcher(Round round)
    : round_(std::move(round)),
      inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      thread_([this] { run(); }) {}

Watcher::~Watcher() {
    stop_ = true;
    const uint64_t one = 1;
    if (wake_.valid()) {
        // Unwoken, the thread still stops at its next rescan.
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
    }
    thread_.join();
}

void Watcher::watch(const std::string& dir) {
    if (!inotify_.valid()) return;
    if (dir == watchedDir_ && watchId_ >= 0) return;
    if (watchId_ >= 0) ::inotify_rm_watch(inotify_.get(), watchId_);
    // Fails while the folder does not exist yet; tried again next round.
    watchId_ = ::inotify_add_watch(inotify_.get(), dir.c_str(), kMarkerEvents);
    watchedDir_ = dir;
}

void Watcher::drain(int fd) {
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        if (fd != inotify_.get()) continue;
        for (ssize_t pos = 0; pos < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + pos);
            // The folder went away: watch it again once it is back.
            if ((ev->mask & IN_IGNORED) != 0 && ev->wd == watchId_) watchId_ = -1;
            pos += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
}

void Watcher::run() {
    while (!stop_) {
        try {
            const TokenStore store(TokenStore::defaultDir());
            watch(store.insertedDir());
            round_(store);
        } catch (...) {
            // A store being rewritten is read again next round; a callback's
            // exception must not end the thread.
        }
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
        if (::poll(fds, inotify_.valid() ? 2 : 1, kRescanMillis) > 0) {
            if (fds[1].revents & POLLIN) drain(inotify_.get());
            if (fds[0].revents & POLLIN) drain(wake_.get());
        }
    }
}

}  // namespace pellix
