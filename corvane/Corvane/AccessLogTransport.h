#pragma once

#include <memory>
#include <string>
#include <vector>

#include <websocketpp/transport/asio/endpoint.hpp>

// The endpoints' transport with the access log's frame_header lines written
// where the frames leave: the library builds the same two lines for every
// write through three string streams, which cost more than the frame's own
// work; here they come from the buffers being written, header and payload of
// each message in turn. The logger tells the connection that the channel is
// off (AccessLogger::dynamic_test), so each line is written once.
template <typename Config>
class AccessLogTransportConnection : public websocketpp::transport::asio::connection<Config> {
public:
    using base = websocketpp::transport::asio::connection<Config>;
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
        size_t header_bytes = 0;
        size_t payload_bytes = 0;
        for (size_t i = 0; i + 1 < bufs.size(); i += 2) {
            header_bytes += bufs[i].len;
            payload_bytes += bufs[i + 1].len;
        }
        alog_type::start_line(lines, websocketpp::log::alevel::frame_header);
        lines.append("Dispatching write containing ").append(std::to_string(bufs.size() / 2));
        lines.append(" message(s) containing ").append(std::to_string(header_bytes));
        lines.append(" header bytes and ").append(std::to_string(payload_bytes)).append(" payload bytes\n");
        alog_type::start_line(lines, websocketpp::log::alevel::frame_header);
        lines.append("Header Bytes: \n");
        for (size_t i = 0; i + 1 < bufs.size(); i += 2) {
            lines.append("[").append(std::to_string(i / 2)).append("] (");
            lines.append(std::to_string(bufs[i].len)).append(") ");
            append_hex(lines, bufs[i].buf, bufs[i].len);
            lines.append("\n");
        }
        lines.append("\n");
    }

    // Each byte as two upper-case digits and a space.
    static void append_hex(std::string& lines, const char* bytes, size_t len) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (size_t i = 0; i < len; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            lines.push_back(kDigits[byte >> 4]);
            lines.push_back(kDigits[byte & 0x0F]);
            lines.push_back(' ');
        }
    }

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
