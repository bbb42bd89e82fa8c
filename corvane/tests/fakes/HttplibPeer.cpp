/*
 * Runs a cpp-httplib server on its own thread so tests can reach it over a real socket. The
 * constructor chooses plain or TLS, start() binds, launches the thread and waits until it listens,
 * and the destructor stops and joins it. Handlers run on the library's threads, so record() and
 * requests() share the list under m_mutex.
 */
#include "HttplibPeer.h"

#include <chrono>
#include <stdexcept>

namespace fakes {
namespace {

std::unique_ptr<httplib::Server> makeServer(const ServerCert* tls) {
    if (!tls) return std::make_unique<httplib::Server>();
    auto server = std::make_unique<httplib::SSLServer>(tls->certFile.c_str(), tls->keyFile.c_str());
    if (!server->is_valid()) throw std::runtime_error("fake peer: TLS set-up failed");
    return server;
}

}  // namespace

HttplibPeer::HttplibPeer(const ServerCert* tls) : m_server(makeServer(tls)) {
    m_server->set_keep_alive_max_count(1);
    m_server->set_read_timeout(5, 0);
}

HttplibPeer::~HttplibPeer() {
    // Not joinable when start() was never called or its bind failed; then there is nothing to
    // stop.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

void HttplibPeer::start() {
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("fake peer: bind on 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Polls about once a millisecond, up to 5000 times, so callers can connect once start()
    // returns.
    for (int tries = 0; !m_server->is_running(); ++tries) {
        if (tries == 5000) throw std::runtime_error("fake peer: server does not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void HttplibPeer::record(const httplib::Request& req) {
    RecordedRequest r{req.method, req.target, {}, req.body};
    for (const auto& [name, value] : req.headers) r.headerLines.push_back(name + ": " + value);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(std::move(r));
}

std::vector<RecordedRequest> HttplibPeer::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

}  // namespace fakes
