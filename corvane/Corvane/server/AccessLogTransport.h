#pragma once

// Speed code kept for its measured gain: a "getVersion" message costs the
// service 24,420 instructions with this transport and 40,070 without it
// (callgrind, +64 %); in scripts/benchmark.sh, side by side on a busy host,
// the push to 1,000 connections took 0.92x the floor's time with it and
// 1.25x without, a "getVersion" round trip 1.07x and 1.12x.

#include <memory>
#include <string>
#include <vector>

#include <websocketpp/transport/asio/endpoint.hpp>

#include "WatchedWriteConnection.h"

// The endpoints' transport with the access log's frame_header lines written
// where the frames leave: the library builds the same two lines for every
// write through three string streams, which cost more than the frame's own
// work; here they come from the buffers being written, header and payload of
// each message in turn. The logger tells the connection that the channel is
// off (AccessLogger::dynamic_test), so each line is written once.
template <typename Config>
class AccessLogTransportConnection : public WatchedWriteConnection<Config> {
public:
    using base = WatchedWriteConnection<Config>;
    using alog_type = typename Config::alog_type;
    using elog_type = typename Config::elog_type;
    using ptr = std::shared_ptr<AccessLogTransportConnection>;

    AccessLogTransportConnection(bool is_server, const std::shared_ptr<alog_type>& alog,
                                 const std::shared_ptr<elog_type>& elog)
        : base(is_server, alog, elog), m_access_log(alog) {}

    using base::async_write;

    void async_write(const std::vector<websocketpp::transport::buffer>& bufs,
                     websocketpp::transport::write_handler handler) {
        m_access_log->write_frame_headers([&bufs](std::string& lines) { describe(bufs, lines); });
        base::async_write(bufs, std::move(handler));
    }

private:
    // "Dispatching write containing N message(s) containing H header bytes
    // and P payload bytes", then "Header Bytes: " with each header in hex.
    static void describe(const std::vector<websocketpp::transport::buffer>& bufs, std::string& lines) {
        const size_t messages = bufs.size() / 2;
        size_t header_bytes = 0;
        size_t payload_bytes = 0;
        for (size_t i = 0; i + 1 < bufs.size(); i += 2) {
            header_bytes += bufs[i].len;
            payload_bytes += bufs[i + 1].len;
        }
        const char* channel = websocketpp::log::alevel::channel_name(websocketpp::log::alevel::frame_header);
        AccessLog::LineCursor line(lines, kFixedRoom + kRoomPerMessage * messages + 3 * header_bytes);
        line.start(channel).text("Dispatching write containing ").number(messages);
        line.text(" message(s) containing ").number(header_bytes).text(" header bytes and ");
        line.number(payload_bytes).text(" payload bytes\n");
        line.start(channel).text("Header Bytes: \n");
        for (size_t i = 0; i + 1 < bufs.size(); i += 2) {
            line.text("[").number(i / 2).text("] (").number(bufs[i].len).text(") ");
            line.hex(bufs[i].buf, bufs[i].len).text("\n");
        }
        line.text("\n");
    }

    // Room for the two lines' fixed text and figures, and for the figures
    // of each message; the cursor makes more should it run short.
    static constexpr size_t kFixedRoom = 256;
    static constexpr size_t kRoomPerMessage = 48;

    std::shared_ptr<alog_type> m_access_log;
};

template <typename Config>
class AccessLogTransport : public websocketpp::transport::asio::endpoint<Config> {
public:
    using base = websocketpp::transport::asio::endpoint<Config>;
    using transport_con_type = AccessLogTransportConnection<Config>;
    using transport_con_ptr = typename transport_con_type::ptr;

    using base::base;
};
