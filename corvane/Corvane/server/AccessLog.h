#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>
#include <websocketpp/logger/basic.hpp>

namespace AccessLog {

// "YYYY-MM-DD hh:mm:ss" in local time, formatted once a second per thread.
const std::string& Timestamp();

// The calling thread's buffer for the lines being written, emptied; it
// keeps its room from line to line.
std::string& LineBuffer();

// Writes the pieces of log lines at the end of a buffer through a cursor:
// room is made in advance, so that each piece is a copy rather than a
// checked append. The buffer ends where the cursor stands when it goes.
class LineCursor {
public:
    LineCursor(std::string& lines, std::size_t room);
    ~LineCursor();
    LineCursor(const LineCursor&) = delete;
    LineCursor& operator=(const LineCursor&) = delete;

    // Inline: the pieces are many and mostly short literals.
    LineCursor& text(std::string_view piece) {
        makeRoom(piece.size());
        std::memcpy(&m_lines[m_at], piece.data(), piece.size());
        m_at += piece.size();
        return *this;
    }
    LineCursor& number(std::size_t value);
    // Each byte as two upper-case digits and a space.
    LineCursor& hex(const char* bytes, std::size_t size);
    // "[time] [channel] ", as the WebSocket library begins its lines.
    LineCursor& start(std::string_view channel);

private:
    // At least `size` free bytes after the cursor.
    void makeRoom(std::size_t size) {
        if (m_lines.size() - m_at < size) grow(size);
    }
    void grow(std::size_t size);

    std::string& m_lines;
    std::size_t m_at;
};

// Flushes standard output at least once a second while `io` runs, so that
// a quiet service still shows its last lines.
void FlushPeriodically(asio::io_context& io);

// Standard output that is not a terminal goes out in blocks of 64 KiB
// rather than the C library's 4 KiB: the access log writes a few hundred
// bytes per message, and the periodic flush still bounds how long a line
// waits. Called before anything is printed.
void BufferStandardOutput();

}  // namespace AccessLog

// The endpoints' access log: the same "[time] [channel] text" lines as the
// WebSocket library's own logger, on standard output, each written whole
// into its buffer without a flush per line. The buffer goes out when it is
// full, with the service's other printed lines, and once a second.
template <typename Concurrency, typename Names>
class AccessLogger : public websocketpp::log::basic<Concurrency, Names> {
    using base = websocketpp::log::basic<Concurrency, Names>;

public:
    using base::base;

    // The connection asks before building a line. Its frame_header lines
    // are written by the transport instead (AccessLogTransport.h), from the
    // same figures and with the same text, without the string streams.
    bool dynamic_test(websocketpp::log::level channel) {
        return channel != websocketpp::log::alevel::frame_header && base::dynamic_test(channel);
    }

    bool writes_frame_headers() { return base::dynamic_test(websocketpp::log::alevel::frame_header); }

    void write(websocketpp::log::level channel, const std::string& text) { write(channel, text.c_str()); }

    void write(websocketpp::log::level channel, const char* text) {
        if (!this->dynamic_test(channel)) return;
        std::string& lines = AccessLog::LineBuffer();
        start_line(lines, channel);
        lines.append(text).append("\n");
        std::fwrite(lines.data(), 1, lines.size(), stdout);
    }

    // `fill` appends the frame_header lines, each begun by start_line, to
    // the buffer it is given; they are written in one go.
    template <typename Fill>
    void write_frame_headers(Fill fill) {
        if (!writes_frame_headers()) return;
        std::string& lines = AccessLog::LineBuffer();
        fill(lines);
        std::fwrite(lines.data(), 1, lines.size(), stdout);
    }

    // "[time] [channel] ", after what `lines` holds.
    static void start_line(std::string& lines, websocketpp::log::level channel) {
        AccessLog::LineCursor(lines, kLineStartRoom).start(Names::channel_name(channel));
    }

    // Enough for the time and the longest channel name.
    static constexpr std::size_t kLineStartRoom = 64;
};
