#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <websocketpp/config/asio.hpp>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "jsonrpc/FormattedData.h"

#include "ByteArray.h"
#include "AccessLog.h"
#include "AccessLogTransport.h"
#include "DialogBacklog.h"
#include "ReceivedMessages.h"

// The library's endpoint configurations with the service's access logger,
// and every connection keeping account of the messages it is receiving.
template <typename Base>
struct LoggedConfig : Base {
    using type = LoggedConfig;
    using message_type = websocketpp::message_buffer::message<CountingMessageManager>;
    using con_msg_manager_type = CountingMessageManager<message_type>;
    using endpoint_msg_manager_type = websocketpp::message_buffer::alloc::endpoint_msg_manager<con_msg_manager_type>;
    using connection_base = ReceivedMessages<message_type>;
    using alog_type = AccessLogger<typename Base::concurrency_type, websocketpp::log::alevel>;
    struct transport_config : Base::transport_config {
        using alog_type = LoggedConfig::alog_type;
    };
    using transport_type = AccessLogTransport<transport_config>;
};

// What a connection holds that the kernel has not taken yet, whoever queued
// it: replies, pushes, pongs and close frames, queued or being written.
template <typename Connection>
size_t unsent_bytes(const Connection& connection) {
    return connection.get_buffered_amount() + connection.bytes_held_for_sending();
}

// The service's WebSocket front: a plain and a TLS endpoint on one I/O
// context, one JSON-RPC request per message, and the pushed messages that go
// to every open connection. One instance per process.
class WebSocketServer {
public:
    using PlainEndpoint = websocketpp::server<LoggedConfig<websocketpp::config::asio>>;
    using TlsEndpoint = websocketpp::server<LoggedConfig<websocketpp::config::asio_tls>>;
    // How a connection frames messages: as RFC 6455 does (protocol versions
    // 7, 8 and 13), or as the protocol's draft 76 did.
    enum class Framing { Rfc6455, Draft76 };
    // The open connections of an endpoint, each with its framing.
    using ConnectionSet = std::map<websocketpp::connection_hdl, Framing, std::owner_less<websocketpp::connection_hdl>>;
    using ConnectionEntries = std::vector<std::pair<websocketpp::connection_hdl, Framing>>;
    using TlsContextPtr = std::shared_ptr<asio::ssl::context>;
    // The TLS profile bound into the endpoint: broad client compatibility.
    enum tls_mode { TLS_INTERMEDIATE = 1 };

    // Built on first use, from main or from an early device event.
    static WebSocketServer* Instance();

    WebSocketServer(const WebSocketServer&) = delete;
    WebSocketServer& operator=(const WebSocketServer&) = delete;
    virtual ~WebSocketServer() = default;

    // Listens on the first of `ports` that can be listened on and serves on
    // the calling thread; returns when the I/O context runs out of work.
    // False at once when no port can be listened on, and when an exception
    // escaped a handler of the I/O loop (logged as an error).
    bool run(const std::vector<int>& ports);

    // Called once at exit, after `run`: later refresh steps do nothing and
    // the refresh threads are joined. A download under way is not waited
    // for: false then.
    bool stop_tls_cert_refreshes();

    // A set's entries as they are now. A walk whose step may drop or close a
    // connection walks these: a dropped connection leaves its set at once,
    // its close handler running inside the drop.
    static ConnectionEntries entries_now(const ConnectionSet& connections);

    // Hands `text` to the I/O thread, which sends it to every open
    // connection of both endpoints; a connection that cannot take it is
    // skipped. Callable from any thread.
    void broadcast_custom_message(const char* text) noexcept;

private:
    WebSocketServer();

    template <typename Endpoint>
    void on_message(Endpoint* endpoint, const ConnectionSet* connections, websocketpp::connection_hdl hdl,
                    typename Endpoint::message_ptr msg);
    void on_open(websocketpp::connection_hdl hdl);
    void on_close(websocketpp::connection_hdl hdl);
    void on_tls_open(websocketpp::connection_hdl hdl);
    void on_tls_close(websocketpp::connection_hdl hdl);

    // TLS context and certificate refresh (WebSocketServerTls.cpp).
    TlsContextPtr on_tls_init(tls_mode mode, websocketpp::connection_hdl hdl);
    void update_tls_certificate();
    bool download_tls_cert();
    void restart();
    // Reaches `server` only while exit has not begun: it may be gone after.
    static void tls_cert_refresh_thread(WebSocketServer* server);
    bool download_tls_cert_alone();
    void end_tls_cert_refresh(bool downloaded);
    void start_tls_cert_refresh_unless_one_waits();

    bool listen_plain(const std::vector<int>& ports);
    void listen_tls();

    // The steps both endpoints share. All run on the I/O thread, the only
    // thread that touches connections and the connection sets.
    template <typename Endpoint>
    void limit_endpoint(Endpoint& endpoint);
    template <typename Endpoint>
    void accept_next(Endpoint& endpoint);
    template <typename Endpoint>
    void on_accept(Endpoint& endpoint, typename Endpoint::connection_ptr con, const websocketpp::lib::error_code& ec);
    template <typename Endpoint>
    void admit(Endpoint& endpoint, ConnectionSet& connections, websocketpp::connection_hdl hdl);
    template <typename Endpoint, typename Send>
    websocketpp::lib::error_code deliver(Endpoint& endpoint, websocketpp::connection_hdl hdl, size_t size,
                                         Send send) noexcept;
    template <typename Connection>
    static websocketpp::lib::error_code send_framed(Connection& connection, const PlainEndpoint::message_ptr& frame,
                                                    bool rfc6455, const char* data, size_t size,
                                                    websocketpp::frame::opcode::value opcode);
    template <typename Endpoint>
    void send_to_each(Endpoint& endpoint, const ConnectionSet& connections, const std::string& text,
                      const PlainEndpoint::message_ptr& frame) noexcept;
    void send_to_all(const std::string& text) noexcept;

    // Answers one request of the connection whose socket is `socket`; one
    // that reached the service while a PIN dialog was open opens no dialog
    // (WebSocketServerDialogs.cpp).
    std::shared_ptr<jsonrpc::FormattedData> answer_request(const websocketpp::connection_hdl& hdl, int socket,
                                                           const std::string& request);
    void note_what_each_connection_received();

    // Limits over all connections together (WebSocketServerLimits.cpp).
    size_t held_by_all();
    void enforce_memory_budget() noexcept;
    void enforce_memory_budget_after_adding(size_t bytes) noexcept;
    void close_unfinished_messages() noexcept;
    // Marks the writes still under way since the previous round as stalled.
    void look_at_writes() noexcept;
    void check_limits_periodically();
    template <typename Connection>
    void watch_what_it_receives(Connection& connection);
    template <typename Connection>
    void close_oversized(Connection& connection);
    // Drops a connection that would hold more than maxQueuedBytes unsent
    // with `adding` more; true when dropped.
    template <typename Connection>
    static bool dropped_past_queue_cap(Connection& connection, size_t adding);

    ConnectionSet m_plain_connections;
    ConnectionSet m_tls_connections;
    DialogBacklog m_dialog_backlog;
    // Declared before the endpoints: their acceptors must go before the
    // context they are registered with.
    asio::io_context m_io;
    PlainEndpoint m_server;
    TlsEndpoint m_tls_server;
    ByteArray m_tls_certificate;
    std::mutex m_cert_mutex;        // one download at a time
    std::mutex m_certificate_lock;  // only while m_tls_certificate is copied or replaced
    // Refresh threads started and not yet ended: one running, at most one
    // waiting behind it, however many connections find the certificate stale.
    std::atomic<int> m_tls_cert_refreshes{0};
    // What all connections held at the last walk, plus all added since: never
    // less than what they hold now.
    size_t m_held_at_most = 0;
};

// A pushed message: {"jsonrpc":"2.0","result":R} with no "id", where R is
// the compact JSON text of the result object, inserted unchanged.
std::string PushedMessage(const std::string& result);

// The pushed "doriStatusChanged" text for one token insertion (status
// non-zero) or removal (status 0).
std::string DevStatusMessage(int status, const std::string& deviceId);

// Device-event callback of the key-access library; runs on its thread.
void HandleDevStatusChange(int status, const std::string& deviceId);
