/*
 * Drives a websocketpp client from blocking test code. The endpoint runs on its own thread, where
 * handlers record state and queue messages under m_mutex and signal m_changed; the test's thread
 * waits on that condition in the constructor, Receive and the destructor. One template serves
 * plain and TLS connections, differing in the URI, the TLS context and the recorded certificate
 * chain.
 */
#include "WsClient.h"

#include <stdexcept>
#include <thread>

#include <openssl/ssl.h>

#include "TestCa.h"

namespace e2e {

namespace {

// Every certificate the peer sent, leaf first.
std::vector<std::string> PeerChain(SSL* ssl) {
    // The stack belongs to the SSL object and is not freed here; it is null when the peer sent
    // none, which gives an empty list.
    std::vector<std::string> chain;
    STACK_OF(X509)* sent = SSL_get_peer_cert_chain(ssl);
    for (int i = 0; sent != nullptr && i < sk_X509_num(sent); ++i)
        chain.push_back(fakes::pemOf(sk_X509_value(sent, i)));
    return chain;
}

}  // namespace

HandshakeRefused::HandshakeRefused(int code)
    : std::runtime_error("handshake refused with HTTP status " + std::to_string(code)), status(code) {}

template <class Config>
BasicWsClient<Config>::BasicWsClient(int port, std::chrono::milliseconds timeout, const std::string& origin) {
    m_endpoint.clear_access_channels(websocketpp::log::alevel::all);
    m_endpoint.clear_error_channels(websocketpp::log::elevel::all);
    m_endpoint.init_asio();
    if constexpr (kSecure) {
        // Any certificate is accepted here, so that a test can connect first and examine the chain
        // OnOpen stored.
        m_endpoint.set_tls_init_handler([](websocketpp::connection_hdl) {
            auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
            context->set_verify_mode(asio::ssl::verify_none);
            return context;
        });
    }
    m_endpoint.set_message_handler(
        [this](websocketpp::connection_hdl hdl, typename Endpoint::message_ptr message) { OnMessage(hdl, message); });
    m_endpoint.set_open_handler([this](websocketpp::connection_hdl hdl) { OnOpen(hdl); });
    m_endpoint.set_fail_handler([this](websocketpp::connection_hdl hdl) { OnFail(hdl); });
    m_endpoint.set_close_handler([this](websocketpp::connection_hdl) { OnState(false, false); });

    websocketpp::lib::error_code ec;
    const std::string uri = std::string(kSecure ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port);
    auto connection = m_endpoint.get_connection(uri, ec);
    if (ec) throw std::runtime_error("cannot make a connection: " + ec.message());
    if (!origin.empty()) connection->replace_header("Origin", origin);
    m_hdl = connection->get_handle();
    // This only queues the connection; nothing happens on the network until run() starts on the
    // thread below, after all handlers are set.
    m_endpoint.connect(connection);
    m_io = std::thread([this] { m_endpoint.run(); });

    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [this] { return m_open || m_failed; }) || m_failed) {
        // Handlers on the I/O thread take this mutex, so joining while holding it could deadlock.
        // The join cannot be left to the destructor, which does not run when a constructor throws;
        // destroying a joinable std::thread would end the program.
        lock.unlock();
        m_endpoint.stop();
        m_io.join();
        // A refusal of 0 means no HTTP status was recorded, as after a timeout or a refused TCP
        // connection.
        if (m_refusal != 0) throw Refused(m_refusal);
        throw std::runtime_error("cannot connect to " + uri);
    }
}

template <class Config>
BasicWsClient<Config>::~BasicWsClient() {
    websocketpp::lib::error_code ignored;
    // The overload with an error code does not throw when the connection is already closed, which
    // matters in a destructor.
    m_endpoint.close(m_hdl, websocketpp::close::status::going_away, "", ignored);
    {
        // A clean close lets the service forget the connection before the next test step.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return !m_open; });
    }
    // Handlers use this object's members, so the thread must be finished before they are
    // destroyed.
    m_endpoint.stop();
    m_io.join();
}

template <class Config>
void BasicWsClient<Config>::OnMessage(websocketpp::connection_hdl, typename Endpoint::message_ptr message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back({message->get_payload(), message->get_opcode()});
    m_changed.notify_all();
}

template <class Config>
void BasicWsClient<Config>::OnOpen(websocketpp::connection_hdl hdl) {
    if constexpr (kSecure) {
        auto chain = PeerChain(m_endpoint.get_con_from_hdl(hdl)->get_socket().native_handle());
        // The chain is stored before OnState announces the open connection, so it is there once
        // the constructor returns. This lock must end with the block, because OnState locks the
        // same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_peerCertificates = std::move(chain);
    }
    OnState(true, false);
}

template <class Config>
void BasicWsClient<Config>::OnState(bool open, bool failed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = open;
    m_failed = failed;
    m_changed.notify_all();
}

// The status and the failure flag are set under one lock, so a constructor woken by m_failed also
// sees m_refusal. OnState could not be called here with the lock held.
template <class Config>
void BasicWsClient<Config>::OnFail(websocketpp::connection_hdl hdl) {
    websocketpp::lib::error_code ec;
    const auto connection = m_endpoint.get_con_from_hdl(hdl, ec);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (connection) m_refusal = connection->get_response_code();
    m_open = false;
    m_failed = true;
    m_changed.notify_all();
}

template <class Config>
void BasicWsClient<Config>::Send(const std::string& payload, Opcode opcode) {
    m_endpoint.send(m_hdl, payload, opcode);
}

// Messages come out in order of arrival, and those queued before the connection closed can still
// be taken. A close does not cut the wait short: with an empty queue it lasts the full timeout.
template <class Config>
std::optional<typename BasicWsClient<Config>::Message> BasicWsClient<Config>::Receive(
    std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [this] { return !m_messages.empty(); })) return std::nullopt;
    Message message = std::move(m_messages.front());
    m_messages.pop_front();
    return message;
}

template <class Config>
std::string BasicWsClient<Config>::Call(const std::string& request, std::chrono::milliseconds timeout) {
    Send(request);
    // Takes the oldest queued message without matching ids, so earlier replies must have been
    // received first.
    auto reply = Receive(timeout);
    if (!reply) throw std::runtime_error("no reply to " + request);
    return reply->payload;
}

template <class Config>
void BasicWsClient<Config>::Close() {
    // Starts the closing handshake and returns; m_open turns false later, in the close handler.
    m_endpoint.close(m_hdl, websocketpp::close::status::normal, "");
}

// The member templates are defined in this source file, so both variants must be instantiated here
// for other sources to link.
template class BasicWsClient<websocketpp::config::asio_client>;
template class BasicWsClient<websocketpp::config::asio_tls_client>;

// An accepted connection is not enough: an attempt counts only when a request is answered. The
// pauses alone add up to 10 seconds (100 times 100 ms), and attempts that hang add their own
// timeouts.
bool ServedSoon(int port) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        try {
            WsClient client(port, std::chrono::seconds(2));
            client.Send(R"({"jsonrpc":"2.0","method":"getVersion","id":1})");
            if (client.Receive(std::chrono::seconds(2))) return true;
        } catch (const std::exception&) {
            // Not served yet.
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace e2e
