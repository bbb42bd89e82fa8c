/*
 * Supplies the access log's time text and line buffer, both thread-local so that no lock is
 * needed, and keeps standard output flushed by a timer that rearms itself.
 */
#include "AccessLog.h"

#include <chrono>
#include <ctime>
#include <memory>

#include <asio/steady_timer.hpp>

namespace AccessLog {

namespace {

constexpr std::chrono::seconds kFlushPeriod(1);

}  // namespace

const std::string& Timestamp() {
    thread_local std::time_t formatted = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != formatted) {
        std::tm local{};
        localtime_r(&now, &local);
        char buffer[20];
        text = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local) == 0 ? "Unknown" : buffer;
        formatted = now;
    }
    return text;
}

std::string& LineBuffer() {
    // One buffer serves the whole thread: a second call empties what an earlier reference still
    // shows.
    thread_local std::string lines;
    lines.clear();
    return lines;
}

void FlushPeriodically(asio::io_context& io) {
    auto timer = std::make_shared<asio::steady_timer>(io, kFlushPeriod);
    // The captured pointer keeps the timer alive until it fires; freeing it sooner would cancel
    // the wait.
    timer->async_wait([&io, timer](const asio::error_code& ec) {
        if (ec) return;
        std::fflush(stdout);
        FlushPeriodically(io);
    });
}

}  // namespace AccessLog
