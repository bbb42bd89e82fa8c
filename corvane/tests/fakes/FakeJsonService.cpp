/*
 * Records each POST, on whatever path, before answering it with the current scripted body, which
 * the mutex guards because setReply() may change it between requests.
 */
#include "FakeJsonService.h"

namespace fakes {

FakeJsonService::FakeJsonService(const ServerCert* tls) : m_reply(R"({"code":"0"})"), m_peer(tls) {
    m_peer.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
        m_peer.record(req);
        std::lock_guard<std::mutex> lock(m_mutex);
        res.set_content(m_reply, "application/json");
    });
    m_peer.start();
}

void FakeJsonService::setReply(const std::string& body) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reply = body;
}

}  // namespace fakes
