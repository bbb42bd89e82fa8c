#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "WatchedReadConnection.h"

// The transport's connection keeping account of the write it has handed to
// the socket: the WebSocket connection no longer counts those bytes as
// queued, yet they stay held until the kernel has taken the last of them.
// Only the I/O thread touches it; the WebSocket connection has at most one
// such write under way.
template <typename Config>
class WatchedWriteConnection : public WatchedReadConnection<Config> {
public:
    using base = WatchedReadConnection<Config>;
    using base::base;

    // Bytes of the write under way, headers included; 0 when none is.
    size_t bytes_being_written() const { return m_writing; }

    // Called once a round of the limits check: a write that was already
    // under way at the previous round and still is counts as stalled.
    void look_at_writes() {
        m_stalled = m_writing > 0 && m_writes == m_writes_at_last_look;
        m_writes_at_last_look = m_writes;
    }

    // Whether the peer has left the write under way untaken for a whole round.
    bool write_stalled() const { return m_stalled && m_writing > 0 && m_writes == m_writes_at_last_look; }

    using base::async_write;

    void async_write(const std::vector<websocketpp::transport::buffer>& bufs,
                     websocketpp::transport::write_handler handler) {
        size_t bytes = 0;
        for (const auto& buf : bufs) bytes += buf.len;
        m_writing = bytes;
        ++m_writes;
        // The library's handler waits here: a handler holding only `this`
        // is stored without an allocation, and the library's own completion
        // step keeps the connection alive until it has run.
        m_written = std::move(handler);
        base::async_write(bufs, [this](const websocketpp::lib::error_code& ec) {
            m_writing = 0;
            const auto written = std::move(m_written);
            written(ec);
        });
    }

private:
    size_t m_writing = 0;
    unsigned long m_writes = 0;
    unsigned long m_writes_at_last_look = 0;
    bool m_stalled = false;
    websocketpp::transport::write_handler m_written;
};
