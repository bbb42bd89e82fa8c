#include "WsClient.h"

#include <stdexcept>
#include <thread>

namespace e2e {

WsClient::Refused::Refused(int code)
    : std::runtime_error("handshake refused with HTTP status " + std::to_string(code)), status(code) {}

WsClient::WsClient(int port, std::chrono::milliseconds timeout, const std::string& origin) {
    m_endpoint.clear_access_channels(websocketpp::log::alevel::all);
    m_endpoint.clear_error_channels(websocketpp::log::elevel::all);
    m_endpoint.init_asio();
    m_endpoint.set_message_handler([this](websocketpp::connection_hdl hdl, Endpoint::message_ptr message) {
        OnMessage(hdl, message);
    });
    m_endpoint.set_open_handler([this](websocketpp::connection_hdl) { OnState(true, false); });
    m_endpoint.set_fail_handler([this](websocketpp::connection_hdl hdl) { OnFail(hdl); });
    m_endpoint.set_close_handler([this](websocketpp::connection_hdl) { OnState(false, false); });

    websocketpp::lib::error_code ec;
    auto connection = m_endpoint.get_connection("ws://127.0.0.1:" + std::to_string(port), ec);
    if (ec) throw std::runtime_error("cannot make a connection: " + ec.message());
    if (!origin.empty()) connection->replace_header("Origin", origin);
    m_hdl = connection->get_handle();
    m_endpoint.connect(connection);
    m_io = std::thread([this] { m_endpoint.run(); });

    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [this] { return m_open || m_failed; }) || m_failed) {
        lock.unlock();
        m_endpoint.stop();
        m_io.join();
        if (m_refusal != 0) throw Refused(m_refusal);
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
}

WsClient::~WsClient() {
    websocketpp::lib::error_code ignored;
    m_endpoint.close(m_hdl, websocketpp::close::status::going_away, "", ignored);
    {
        // A clean close lets the service forget the connection before the next test step.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return !m_open; });
    }
    m_endpoint.stop();
    m_io.join();
}

void WsClient::OnMessage(websocketpp::connection_hdl, Endpoint::message_ptr message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back({message->get_payload(), message->get_opcode()});
    m_changed.notify_all();
}

void WsClient::OnState(bool open, bool failed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = open;
    m_failed = failed;
    m_changed.notify_all();
}

void WsClient::OnFail(websocketpp::connection_hdl hdl) {
    websocketpp::lib::error_code ec;
    const auto connection = m_endpoint.get_con_from_hdl(hdl, ec);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (connection) m_refusal = connection->get_response_code();
    m_open = false;
    m_failed = true;
    m_changed.notify_all();
}

void WsClient::Send(const std::string& payload, Opcode opcode) { m_endpoint.send(m_hdl, payload, opcode); }

std::optional<WsClient::Message> WsClient::Receive(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [this] { return !m_messages.empty(); })) return std::nullopt;
    Message message = std::move(m_messages.front());
    m_messages.pop_front();
    return message;
}

std::string WsClient::Call(const std::string& request) {
    Send(request);
    auto reply = Receive();
    if (!reply) throw std::runtime_error("no reply to " + request);
    return reply->payload;
}

void WsClient::Close() { m_endpoint.close(m_hdl, websocketpp::close::status::normal, ""); }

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
