#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

namespace e2e {

// How long a message is awaited unless a test says otherwise.
inline constexpr std::chrono::seconds kReplyTimeout{60};

// A handshake the service answered with another HTTP status than 101.
struct HandshakeRefused : std::runtime_error {
    explicit HandshakeRefused(int status);
    int status;
};

// A WebSocket client of the service on a loopback port, with its own I/O
// thread, over plain TCP (WsClient) or TLS (WssClient). Received messages
// queue up until the test takes them. The default deadlines are far beyond
// the usual waits: on a loaded machine the service's PIN work under the
// sanitizers runs many times slower, and a passing test never waits them out.
template <class Config>
class BasicWsClient {
public:
    using Opcode = websocketpp::frame::opcode::value;
    struct Message {
        std::string payload;
        Opcode opcode;
    };

    using Refused = HandshakeRefused;

    // Throws when the connection is not open within the time (over TLS: also
    // when the TLS handshake fails; Refused when the service answered the
    // WebSocket handshake with an HTTP status). A non-empty `origin` is sent
    // as the handshake's Origin header, as a browser does.
    explicit BasicWsClient(int port, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                           const std::string& origin = "");
    ~BasicWsClient();
    BasicWsClient(const BasicWsClient&) = delete;
    BasicWsClient& operator=(const BasicWsClient&) = delete;

    void Send(const std::string& payload, Opcode opcode = websocketpp::frame::opcode::text);
    // The next message, or nullopt when none comes in time.
    std::optional<Message> Receive(std::chrono::milliseconds timeout = kReplyTimeout);
    // Sends a request and returns the next message's text; throws when none comes in time.
    std::string Call(const std::string& request, std::chrono::milliseconds timeout = kReplyTimeout);
    // Starts the closing handshake without waiting for it.
    void Close();

    // Over TLS: the certificates the service presented, leaf first, as PEM
    // text. The client trusts whatever it is shown; tests compare these.
    const std::vector<std::string>& PeerCertificates() const { return m_peerCertificates; }

private:
    using Endpoint = websocketpp::client<Config>;
    static constexpr bool kSecure = std::is_same_v<Config, websocketpp::config::asio_tls_client>;

    void OnMessage(websocketpp::connection_hdl, typename Endpoint::message_ptr message);
    void OnOpen(websocketpp::connection_hdl hdl);
    void OnState(bool open, bool failed);
    void OnFail(websocketpp::connection_hdl hdl);

    Endpoint m_endpoint;
    websocketpp::connection_hdl m_hdl;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Message> m_messages;
    std::vector<std::string> m_peerCertificates;
    bool m_open = false;
    bool m_failed = false;
    int m_refusal = 0;  // HTTP status of a refused handshake
    std::thread m_io;
};

using WsClient = BasicWsClient<websocketpp::config::asio_client>;
using WssClient = BasicWsClient<websocketpp::config::asio_tls_client>;

extern template class BasicWsClient<websocketpp::config::asio_client>;
extern template class BasicWsClient<websocketpp::config::asio_tls_client>;

// True once a fresh connection on the port gets an answer to a request;
// tries for a bounded time.
bool ServedSoon(int port);

}  // namespace e2e
