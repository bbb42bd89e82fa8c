/*
 * Builds access log lines in a buffer kept per thread and decides when standard output is flushed.
 * A cursor enlarges the buffer ahead of its writes and cuts it back to the written length when
 * destroyed, so the text is complete only after that. Block buffering and the one-second timer
 * work as a pair: the first saves writes, the second limits the delay.
 */
#include "AccessLog.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <limits>
#include <memory>

#include <unistd.h>

#include <asio/steady_timer.hpp>

namespace AccessLog {

namespace {

constexpr std::chrono::seconds kFlushPeriod(1);
constexpr std::size_t kOutputBlock = 64 * 1024;

}  // namespace

const std::string& Timestamp() {
    thread_local std::time_t formatted = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != formatted) {
        std::tm local{};
        localtime_r(&now, &local);
        // Holds 19 characters and the closing NUL; strftime returns 0 if the text does not fit.
        char buffer[20];
        text = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local) == 0 ? "Unknown" : buffer;
        formatted = now;
    }
    return text;
}

std::string& LineBuffer() {
    thread_local std::string lines;
    lines.clear();
    return lines;
}

LineCursor::LineCursor(std::string& lines, std::size_t room) : m_lines(lines), m_at(lines.size()) {
    m_lines.resize(m_at + room);
}

LineCursor::~LineCursor() { m_lines.resize(m_at); }

// Grows by at least the current length: with the cursor at 60 of 64 bytes, a 10-byte piece gives
// 60 + 64 = 124.
void LineCursor::grow(std::size_t size) { m_lines.resize(m_at + std::max(size, m_lines.size())); }

LineCursor& LineCursor::number(std::size_t value) {
    constexpr std::size_t kMostDigits = std::numeric_limits<std::size_t>::digits10 + 1;
    makeRoom(kMostDigits);
    char* const at = &m_lines[m_at];
    m_at += static_cast<std::size_t>(std::to_chars(at, at + kMostDigits, value).ptr - at);
    return *this;
}

LineCursor& LineCursor::hex(const char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    makeRoom(3 * size);
    char* at = &m_lines[m_at];
    for (std::size_t i = 0; i < size; ++i) {
        // Unsigned, since a negative char would index outside kDigits.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        *at++ = kDigits[byte >> 4];
        *at++ = kDigits[byte & 0x0F];
        *at++ = ' ';
    }
    m_at += 3 * size;
    return *this;
}

LineCursor& LineCursor::start(std::string_view channel) {
    return text("[").text(Timestamp()).text("] [").text(channel).text("] ");
}

void FlushPeriodically(asio::io_context& io) {
    auto timer = std::make_shared<asio::steady_timer>(io, kFlushPeriod);
    // The handler's copy of the pointer keeps the timer alive until it fires; an error ends the
    // chain.
    timer->async_wait([&io, timer](const asio::error_code& ec) {
        if (ec) return;
        std::fflush(stdout);
        FlushPeriodically(io);
    });
}

void BufferStandardOutput() {
    // Static because stdout goes on using the block after this function returns.
    static char block[kOutputBlock];
    if (!::isatty(STDOUT_FILENO)) std::setvbuf(stdout, block, _IOFBF, sizeof block);
}

}  // namespace AccessLog
