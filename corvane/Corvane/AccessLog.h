#pragma once

#include <cstdio>
#include <string>

#include <asio/io_context.hpp>
#include <websocketpp/logger/basic.hpp>

namespace AccessLog {

// "YYYY-MM-DD hh:mm:ss" in local time, formatted once a second per thread.
const std::string& Timestamp();

// Flushes standard output at least once a second while `io` runs, so that
// a quiet service still shows its last lines.
void FlushPeriodically(asio::io_context& io);

}  // namespace AccessLog

// The endpoints' access log: the same "[time] [channel] text" lines as the
// WebSocket library's own logger, on standard output, each written whole
// into its buffer without a flush per line. The buffer goes out when it is
// full, with the service's other printed lines, and once a second.
template <typename Concurrency, typename Names>
class AccessLogger : public websocketpp::log::basic<Concurrency, Names> {
public:
    using websocketpp::log::basic<Concurrency, Names>::basic;

    void write(websocketpp::log::level channel, const std::string& text) { write(channel, text.c_str()); }

    void write(websocketpp::log::level channel, const char* text) {
        if (!this->dynamic_test(channel)) return;
        std::string line;
        line.append("[").append(AccessLog::Timestamp()).append("] [");
        line.append(Names::channel_name(channel)).append("] ").append(text).append("\n");
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
};
