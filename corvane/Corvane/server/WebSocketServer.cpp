#include "WebSocketServer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <stdexcept>

#ifdef CORVANE_FAULT_SEAM
#include <csignal>

#include <asio/signal_set.hpp>
#endif
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "LocalPeer.h"
#include "LogLineStream.h"
#include "ServiceLog.h"
#include "Settings.h"
#include "WebSocketHandler.h"
#include "jsonrpc/Utf8.h"
#include "utils.h"

namespace {

using websocketpp::lib::bind;
using websocketpp::lib::placeholders::_1;
using websocketpp::lib::placeholders::_2;

template <typename Endpoint>
void configure_logging(Endpoint& endpoint) {
    endpoint.set_access_channels(websocketpp::log::alevel::all);
    // Payloads may hold PINs: they never reach the access log.
    endpoint.clear_access_channels(websocketpp::log::alevel::frame_payload);
    // A stream of its own for each of the two endpoint types (this static),
    // which the endpoint's logger writes under its own lock; never destroyed,
    // as the endpoint may still write while the process exits.
    static auto* const errors = new LogLineStream;
    endpoint.get_elog().set_ostream(errors);
}

// The address of the connection object, or a null pointer once it is gone.
const void* connection_address(const websocketpp::connection_hdl& hdl) { return hdl.lock().get(); }

// How long accepting rests after a failed accept: at the descriptor limit
// every attempt fails at once, and retrying without a rest spins.
constexpr std::chrono::milliseconds kAcceptPause(500);

// Browsers let any page open a loopback WebSocket, so a page is served only
// from a listed origin. A handshake without an origin comes from a native
// client (the assistant, a test tool) and is served. Versions 7 and 8 of the
// protocol name the origin in a header of their own, and the endpoint reads
// only the one of the handshake's version: both are checked in every version.
template <typename Connection>
bool origin_allowed(Connection& connection) {
    const auto& allowed = Settings::current().allowedOrigins;
    for (const char* header : {"Origin", "Sec-WebSocket-Origin"}) {
        const std::string& origin = connection.get_request_header(header);
        if (origin.empty() || std::find(allowed.begin(), allowed.end(), origin) != allowed.end()) continue;
        CORVANE_LOG_ERROR("========== 拒绝来源不在允许列表中的连接: " << LogExcerpt(origin) << " ==========");
        connection.set_status(websocketpp::http::status_code::forbidden);
        return false;
    }
    return true;
}

// Most bytes a handshake's request line and headers may take; the library
// itself reads up to 16,000, more than any client of the service sends.
constexpr size_t kMaxHandshakeHeadBytes = 8192;

template <typename Connection>
size_t handshake_head_bytes(const Connection& connection) {
    const auto& request = connection.get_request();
    size_t bytes = request.get_method().size() + request.get_uri().size() + request.get_version().size() + 4;
    for (const auto& [name, value] : request.get_headers()) bytes += name.size() + value.size() + 4;
    return bytes;
}

// A handshake carries no body: one announced by its length is refused by
// the library before it is read (the endpoints allow none), one sent in
// chunks here. Nor may its headers hold more than a few KiB for as long as
// the connection stays.
template <typename Connection>
bool handshake_request_fits(Connection& connection) {
    if (!connection.get_request_header("Transfer-Encoding").empty()) {
        CORVANE_LOG_ERROR("========== connection refused: the handshake carries a body");
        connection.set_status(websocketpp::http::status_code::request_entity_too_large);
        return false;
    }
    const size_t head = handshake_head_bytes(connection);
    if (head <= kMaxHandshakeHeadBytes) return true;
    CORVANE_LOG_ERROR("========== connection refused: " << head << " bytes of handshake headers");
    connection.set_status(websocketpp::http::status_code::request_header_fields_too_large);
    return false;
}

template <typename Endpoint>
bool handshake_allowed(Endpoint* endpoint, websocketpp::connection_hdl hdl) {
    const auto connection = endpoint->get_con_from_hdl(hdl);
    return handshake_request_fits(*connection) && origin_allowed(*connection);
}

// An unmasked final frame holding `size` bytes of `data`, ready to write: a
// server's frames carry no mask, so every connection can be sent the same
// one, and the endpoint has nothing left to check or frame. None for a text
// that is not valid UTF-8, which a text frame must be.
WebSocketServer::PlainEndpoint::message_ptr server_frame(websocketpp::frame::opcode::value opcode, const char* data,
                                                         size_t size) {
    if (opcode == websocketpp::frame::opcode::text && !jsonrpc::IsValidUtf8(data, size)) return nullptr;
    using Message = WebSocketServer::PlainEndpoint::message_ptr::element_type;
    auto frame = std::make_shared<Message>(nullptr, opcode, size);
    const websocketpp::frame::basic_header header(opcode, size, true, false);
    frame->set_header(websocketpp::frame::prepare_header(header, websocketpp::frame::extended_header(size)));
    frame->get_raw_payload().assign(data, size);
    frame->set_prepared(true);
    return frame;
}

// Whether the connection was admitted and frames messages as RFC 6455
// does; one never admitted (beyond the cap) is framed by its endpoint.
bool admitted_as_rfc6455(const WebSocketServer::ConnectionSet& connections, const websocketpp::connection_hdl& hdl) {
    const auto found = connections.find(hdl);
    return found != connections.end() && found->second == WebSocketServer::Framing::Rfc6455;
}

// Another user of this machine must not reach the token that its owner
// unlocked: such a peer is dropped before it is read. True when dropped.
template <typename Connection>
bool drop_other_users_peer(Connection& connection) {
    asio::error_code ec;
    auto& socket = connection.get_raw_socket();
    const auto local = socket.local_endpoint(ec);
    const auto remote = ec ? asio::ip::tcp::endpoint() : socket.remote_endpoint(ec);
    if (!ec && PeerMayConnect(local, remote)) return false;
    CORVANE_LOG_ERROR("========== connection refused: peer " << remote << " is not of this user ==========");
    socket.close(ec);
    connection.terminate(websocketpp::error::make_error_code(websocketpp::error::rejected));
    return true;
}

// Clients try the configured ports in their order: another user listening
// on a port before the one taken would receive them, PINs included. Each
// such port is logged with the users listening on it (all configured ports
// when `taken` is none of them).
void log_earlier_ports_held_by_other_users(int taken) {
    for (const int port : Settings::current().plainPorts) {
        if (port == taken) return;
        for (const uid_t uid : OtherUsersListeningOn(port))
            CORVANE_LOG_ERROR("========== port " << port << " is held by a listener of another user, uid " << uid
                                                 << " ==========");
    }
}

#ifdef CORVANE_FAULT_SEAM
// Built into the tests' copy of the service only: SIGUSR2 throws inside a
// handler of the I/O loop, as a fault of the loop would.
void throw_on_fault_signal(asio::io_context& io) {
    auto signals = std::make_shared<asio::signal_set>(io, SIGUSR2);
    signals->async_wait(
        [signals](const asio::error_code&, int) { throw std::runtime_error("fault thrown on SIGUSR2"); });
}
#endif

// In the error log, and on standard error, which the service manager's
// journal keeps (standard output does not reach it).
void report_end_on_failure(const std::string& reason) {
    CORVANE_PRINT_ERROR("========== the service ends on a failure: " << reason << " ==========");
    std::cerr << "Corvane: the service ends on a failure: " << reason << std::endl;
}

std::string port_list(const std::vector<int>& ports) {
    std::string list;
    for (const int port : ports) list += (list.empty() ? "" : ", ") + std::to_string(port);
    return list;
}

asio::ip::tcp::endpoint listen_endpoint(int port) {
    return asio::ip::tcp::endpoint(asio::ip::make_address(Settings::current().listenAddress),
                                   static_cast<unsigned short>(port));
}

}  // namespace

WebSocketServer* WebSocketServer::Instance() {
    static WebSocketServer server;
    return &server;
}

WebSocketServer::WebSocketServer() {
    WebSocketHandler::SetPushToAll(
        [](const std::string& result) { Instance()->broadcast_custom_message(PushedMessage(result).c_str()); });
    configure_logging(m_server);
    m_server.init_asio(&m_io);
    m_server.set_reuse_addr(true);
    m_server.set_message_handler(
        bind(&WebSocketServer::on_message<PlainEndpoint>, this, &m_server, &m_plain_connections, _1, _2));
    m_server.set_open_handler(bind(&WebSocketServer::on_open, this, _1));
    m_server.set_close_handler(bind(&WebSocketServer::on_close, this, _1));
    m_server.set_validate_handler(bind(&handshake_allowed<PlainEndpoint>, &m_server, _1));
    limit_endpoint(m_server);

    // Without its key the TLS endpoint does not listen, and has no use for a certificate.
    if (!Settings::current().tlsKeyPem.empty()) update_tls_certificate();

    configure_logging(m_tls_server);
    m_tls_server.init_asio(&m_io);
    m_tls_server.set_reuse_addr(true);
    m_tls_server.set_message_handler(
        bind(&WebSocketServer::on_message<TlsEndpoint>, this, &m_tls_server, &m_tls_connections, _1, _2));
    m_tls_server.set_tls_init_handler(bind(&WebSocketServer::on_tls_init, this, TLS_INTERMEDIATE, _1));
    m_tls_server.set_open_handler(bind(&WebSocketServer::on_tls_open, this, _1));
    m_tls_server.set_close_handler(bind(&WebSocketServer::on_tls_close, this, _1));
    m_tls_server.set_validate_handler(bind(&handshake_allowed<TlsEndpoint>, &m_tls_server, _1));
    limit_endpoint(m_tls_server);
}

// What escapes a handler of the I/O loop ends the service with a failure,
// which its service manager answers by starting it again.
bool WebSocketServer::run(const std::vector<int>& ports) {
    try {
#ifdef CORVANE_FAULT_SEAM
        throw_on_fault_signal(m_io);
#endif
        if (!listen_plain(ports)) return false;
        accept_next(m_server);
        // The endpoint cannot serve a handshake without its private key.
        if (!Settings::current().tlsKeyPem.empty()) listen_tls();
        AccessLog::FlushPeriodically(m_io);
        check_limits_periodically();
        m_io.run();
        return true;
    } catch (const std::exception& e) {
        report_end_on_failure(e.what());
    } catch (...) {
        report_end_on_failure("other exception");
    }
    return false;
}

// A port can be taken after the free-port test looked at it, or the test
// could not read the socket table: the next one is tried then.
bool WebSocketServer::listen_plain(const std::vector<int>& ports) {
    for (const int port : ports) {
        websocketpp::lib::error_code ec;
        m_server.listen(listen_endpoint(port), ec);
        if (!ec) {
            CORVANE_LOG_DEBUG("*********** 驱动程序启动端口为: " << port << " ***********");
            log_earlier_ports_held_by_other_users(port);
            return true;
        }
        CORVANE_LOG_ERROR("========== --> " << port << " <--端口监听失败: " << ec.message() << " ==========");
    }
    log_earlier_ports_held_by_other_users(0);
    CORVANE_LOG_ERROR("========== no port of plainPorts can be listened on ==========");
    // On standard error too, which the service manager's journal keeps: the
    // user whose service ends here looks there first.
    std::cerr << "Corvane: no port of plainPorts can be listened on (" << port_list(Settings::current().plainPorts)
              << "): each is taken, by the services of other users or by other programs" << std::endl;
    return false;
}

// A TLS port that cannot be taken leaves the plain endpoint serving alone.
void WebSocketServer::listen_tls() {
    const int port = Settings::current().tlsPort;
    if (portIsInUse(port)) {
        CORVANE_LOG_ERROR("========== --> " << port << " <--端口已被占用 ==========");
        return;
    }
    CORVANE_LOG_DEBUG("========== 驱动程序启动--> " << port << " <--端口 ==========");
    try {
        m_tls_server.listen(listen_endpoint(port));
        accept_next(m_tls_server);
    } catch (const websocketpp::exception& e) {
        std::cout << e.what() << std::endl;
        CORVANE_LOG_ERROR("========== --> " << port << " <--端口监听失败: " << e.what() << " ==========");
    }
}

template <typename Endpoint>
void WebSocketServer::on_message(Endpoint* endpoint, const ConnectionSet* connections, websocketpp::connection_hdl hdl,
                                 typename Endpoint::message_ptr msg) {
    try {
        if (msg->get_payload().size() > static_cast<size_t>(Settings::current().maxMessageBytes)) {
            close_oversized(*endpoint->get_con_from_hdl(hdl));
            return;
        }
        const auto connection = endpoint->get_con_from_hdl(hdl);
        const auto reply = answer_request(hdl, connection->get_raw_socket().native_handle(), msg->get_payload());
        // Read whole and handled: its room goes now and no longer counts as
        // a message being received.
        std::string().swap(msg->get_raw_payload());
        // A notification gets no answer at all, not even an empty message.
        if (reply->GetSize() == 0) return;
        const auto opcode = msg->get_opcode();
        const bool rfc6455 = admitted_as_rfc6455(*connections, hdl);
        const auto frame = rfc6455 ? server_frame(opcode, reply->GetData(), reply->GetSize()) : nullptr;
        const auto ec = deliver(*endpoint, hdl, reply->GetSize(), [&](auto& connection) {
            return send_framed(connection, frame, rfc6455, reply->GetData(), reply->GetSize(), opcode);
        });
        if (ec) CORVANE_PRINT_ERROR(ec.message());
        enforce_memory_budget_after_adding(reply->GetSize() + websocketpp::frame::limits::max_header_length);
    } catch (const websocketpp::exception& e) {
        CORVANE_PRINT_ERROR(e.what());
    } catch (...) {
        CORVANE_PRINT_ERROR("other exception");
    }
}

void WebSocketServer::on_open(websocketpp::connection_hdl hdl) {
    CORVANE_TRACE_SCOPE("========== on_open() ==========");
    CORVANE_LOG_DEBUG("========== Plain connections hdl:" << connection_address(hdl));
    admit(m_server, m_plain_connections, hdl);
}

void WebSocketServer::on_close(websocketpp::connection_hdl hdl) { m_plain_connections.erase(hdl); }

void WebSocketServer::on_tls_open(websocketpp::connection_hdl hdl) {
    CORVANE_TRACE_SCOPE("========== on_tls_open() ==========");
    CORVANE_LOG_DEBUG("========== TLS connections hdl:" << connection_address(hdl));
    admit(m_tls_server, m_tls_connections, hdl);
}

void WebSocketServer::on_tls_close(websocketpp::connection_hdl hdl) { m_tls_connections.erase(hdl); }

template <typename Endpoint>
void WebSocketServer::limit_endpoint(Endpoint& endpoint) {
    endpoint.set_max_message_size(static_cast<size_t>(Settings::current().maxMessageBytes));
    endpoint.set_open_handshake_timeout(Settings::current().incompleteTimeout * 1000L);
    endpoint.set_max_http_body_size(0);
}

// The endpoint's own accept loop retries a failed accept at once; this one
// rests first, so that running out of descriptors does not spin.
template <typename Endpoint>
void WebSocketServer::accept_next(Endpoint& endpoint) {
    typename Endpoint::connection_ptr con = endpoint.get_connection();
    if (!con) return;
    websocketpp::lib::error_code ec;
    endpoint.async_accept(
        con, [this, &endpoint, con](const websocketpp::lib::error_code& result) { on_accept(endpoint, con, result); },
        ec);
    if (ec) con->terminate(ec);
}

template <typename Endpoint>
void WebSocketServer::on_accept(Endpoint& endpoint, typename Endpoint::connection_ptr con,
                                const websocketpp::lib::error_code& ec) {
    if (!ec) {
        if (!drop_other_users_peer(*con)) {
            watch_what_it_receives(*con);
            con->start();
        }
        accept_next(endpoint);
        return;
    }
    con->terminate(ec);
    if (ec == websocketpp::error::operation_canceled || !endpoint.is_listening()) return;
    CORVANE_LOG_ERROR("========== accept failed, paused for " << kAcceptPause.count() << " ms: " << ec.message());
    auto timer = std::make_shared<asio::steady_timer>(m_io, kAcceptPause);
    timer->async_wait([this, &endpoint, timer](const asio::error_code&) { accept_next(endpoint); });
}

// A connection beyond the cap is closed as it opens and never joins a set.
template <typename Endpoint>
void WebSocketServer::admit(Endpoint& endpoint, ConnectionSet& connections, websocketpp::connection_hdl hdl) {
    const size_t open = m_plain_connections.size() + m_tls_connections.size();
    if (open < static_cast<size_t>(Settings::current().maxConnections)) {
        // Only the draft's handshake goes without a version.
        static const std::string kVersion = "Sec-WebSocket-Version";
        websocketpp::lib::error_code ec;
        const auto con = endpoint.get_con_from_hdl(hdl, ec);
        const bool draft = !ec && con->get_request_header(kVersion).empty();
        connections.emplace(hdl, draft ? Framing::Draft76 : Framing::Rfc6455);
        return;
    }
    CORVANE_LOG_ERROR("========== connection refused: " << open << " connections open");
    websocketpp::lib::error_code ec;
    endpoint.close(hdl, websocketpp::close::status::try_again_later, "too many connections", ec);
}

// Queues `size` bytes on the connection through `send`. One that leaves
// more than its share unread is dropped instead: what it does not read
// would pile up here.
template <typename Endpoint, typename Send>
websocketpp::lib::error_code WebSocketServer::deliver(Endpoint& endpoint, websocketpp::connection_hdl hdl, size_t size,
                                                      Send send) noexcept {
    websocketpp::lib::error_code ec;
    try {
        const auto con = endpoint.get_con_from_hdl(hdl, ec);
        if (ec) return ec;
        if (dropped_past_queue_cap(*con, size))
            return websocketpp::error::make_error_code(websocketpp::error::invalid_state);
        return send(*con);
    } catch (const std::exception&) {
        return websocketpp::error::make_error_code(websocketpp::error::general);
    }
}

WebSocketServer::ConnectionEntries WebSocketServer::entries_now(const ConnectionSet& connections) {
    return ConnectionEntries(connections.begin(), connections.end());
}

void WebSocketServer::broadcast_custom_message(const char* text) noexcept {
    try {
        asio::post(m_io, [this, message = std::string(text)] { send_to_all(message); });
    } catch (...) {
        CORVANE_PRINT_ERROR("other exception");
    }
}

// A connection that cannot take the message misses it; the others do not.
// One that the message takes past its queue cap is dropped inside its send
// and leaves its set there and then: each set is walked as it was before
// the first send.
void WebSocketServer::send_to_all(const std::string& text) noexcept {
    try {
        const auto frame = server_frame(websocketpp::frame::opcode::text, text.data(), text.size());
        send_to_each(m_server, m_plain_connections, text, frame);
        send_to_each(m_tls_server, m_tls_connections, text, frame);
        const size_t connections = m_plain_connections.size() + m_tls_connections.size();
        enforce_memory_budget_after_adding((text.size() + websocketpp::frame::limits::max_header_length) * connections);
    } catch (...) {
        CORVANE_PRINT_ERROR("other exception");
    }
}

// A ready frame is written as it is to a connection that frames messages
// as RFC 6455 does; one on the older draft, or without a frame, gets the
// bytes framed by its endpoint.
template <typename Connection>
websocketpp::lib::error_code WebSocketServer::send_framed(Connection& connection,
                                                          const PlainEndpoint::message_ptr& frame, bool rfc6455,
                                                          const char* data, size_t size,
                                                          websocketpp::frame::opcode::value opcode) {
    if (frame && rfc6455) return connection.send(frame);
    return connection.send(data, size, opcode);
}

template <typename Endpoint>
void WebSocketServer::send_to_each(Endpoint& endpoint, const ConnectionSet& connections, const std::string& text,
                                   const PlainEndpoint::message_ptr& frame) noexcept {
    for (const auto& [hdl, framing] : entries_now(connections)) {
        const bool rfc6455 = framing == Framing::Rfc6455;
        deliver(endpoint, hdl, text.size(), [&](auto& connection) {
            return send_framed(connection, frame, rfc6455, text.data(), text.size(), websocketpp::frame::opcode::text);
        });
    }
}

// Invalid bytes can only stand inside the result's strings (a platform's
// message, a device id): repairing the whole text repairs them.
std::string PushedMessage(const std::string& result) {
    const std::string valid = jsonrpc::ValidUtf8(result.data(), result.size());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> message(buffer);
    message.StartObject();
    message.Key("jsonrpc");
    message.String("2.0");
    message.Key("result");
    message.RawValue(valid.c_str(), valid.size(), rapidjson::kObjectType);
    message.EndObject();
    return buffer.GetString();
}

std::string DevStatusMessage(int status, const std::string& deviceId) {
    rapidjson::StringBuffer inner;
    rapidjson::Writer<rapidjson::StringBuffer> result(inner);
    result.StartObject();
    result.Key("status");
    result.Uint(static_cast<uint32_t>(status));
    result.Key("method");
    result.String("doriStatusChanged");
    result.Key("deviceId");
    result.String(deviceId.c_str());
    result.Key("code");
    result.Int(0);
    result.EndObject();

    return PushedMessage(inner.GetString());
}

void HandleDevStatusChange(int status, const std::string& deviceId) {
    WebSocketServer::Instance()->broadcast_custom_message(DevStatusMessage(status, deviceId).c_str());
}
