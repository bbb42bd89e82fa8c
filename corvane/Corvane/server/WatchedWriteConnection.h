#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "OutgoingRoom.h"
#include "WatchedReadConnection.h"

// The transport's connection keeping account of what the connection holds
// on its way to the socket besides the payloads it has queued (which the
// WebSocket connection counts itself, as its buffered amount): the write
// handed to the socket, held until the kernel has taken its last byte; the
// room of every message the connection made itself, pongs and close frames
// included, from the moment it is made; and the lists the connection keeps
// for its writes. Only the I/O thread touches it; the WebSocket connection
// has at most one write under way.
template <typename Config>
class WatchedWriteConnection : public WatchedReadConnection<Config> {
public:
    using base = WatchedReadConnection<Config>;
    using base::base;

    // What it holds for sending besides the queued payloads.
    size_t bytes_held_for_sending() const { return m_writing + m_outgoing.bytes() + m_write_lists; }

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
        // The connection keeps the room of its longest write's lists: the
        // buffers, and the messages, one for each two buffers.
        m_write_lists = bufs.capacity() * sizeof(websocketpp::transport::buffer) +
                        bufs.capacity() / 2 * sizeof(std::shared_ptr<void>);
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
    OutgoingRoom m_outgoing;
    size_t m_writing = 0;
    size_t m_write_lists = 0;
    unsigned long m_writes = 0;
    unsigned long m_writes_at_last_look = 0;
    bool m_stalled = false;
    websocketpp::transport::write_handler m_written;
};
