#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include <websocketpp/transport/asio/connection.hpp>

// The asio transport's connection with a step of the service's own after
// each read has been handled by the WebSocket connection: what the read
// made the connection hold is looked at there, as it grows. The connection
// asks for its next read once it has handled the last one, so the step runs
// then, after the next read is asked for: wrapping every read's handler
// instead cost a copy and an allocation per read.
template <typename Config>
class WatchedReadConnection : public websocketpp::transport::asio::connection<Config> {
public:
    using base = websocketpp::transport::asio::connection<Config>;
    using base::base;

    // Called on the I/O thread after each handled read while the connection lives.
    void watch_reads(std::function<void()> after_read) { m_after_read = std::move(after_read); }

    void async_read_at_least(size_t num_bytes, char* buf, size_t len, websocketpp::transport::read_handler handler) {
        base::async_read_at_least(num_bytes, buf, len, std::move(handler));
        if (m_after_read) m_after_read();
    }

private:
    std::function<void()> m_after_read;
};
