#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

namespace e2e {

// A WebSocket client of the service on a loopback port, with its own I/O
// thread. Received messages queue up until the test takes them.
class WsClient {
public:
    using Opcode = websocketpp::frame::opcode::value;
    struct Message {
        std::string payload;
        Opcode opcode;
    };

    // A handshake the service answered with another HTTP status than 101.
    struct Refused : std::runtime_error {
        explicit Refused(int status);
        int status;
    };

    // Throws when the connection is not open within the time (Refused when
    // the service answered the handshake with an HTTP status). A non-empty
    // `origin` is sent as the handshake's Origin header, as a browser does.
    explicit WsClient(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                      const std::string& origin = "");
    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    void Send(const std::string& payload, Opcode opcode = websocketpp::frame::opcode::text);
    // The next message, or nullopt when none comes in time.
    std::optional<Message> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends a request and returns the next message's text; throws when none comes.
    std::string Call(const std::string& request);
    // Starts the closing handshake without waiting for it.
    void Close();

private:
    using Endpoint = websocketpp::client<websocketpp::config::asio_client>;

    void OnMessage(websocketpp::connection_hdl, Endpoint::message_ptr message);
    void OnState(bool open, bool failed);
    void OnFail(websocketpp::connection_hdl hdl);

    Endpoint m_endpoint;
    websocketpp::connection_hdl m_hdl;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Message> m_messages;
    bool m_open = false;
    bool m_failed = false;
    int m_refusal = 0;  // HTTP status of a refused handshake
    std::thread m_io;
};

// True once a fresh connection on the port gets an answer to a request;
// tries for a bounded time.
bool ServedSoon(int port);

}  // namespace e2e
