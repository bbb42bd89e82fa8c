#pragma once

#include <mutex>
#include <string>

#include "HttplibPeer.h"

namespace fakes {

// A JSON peer that answers every POST with one scripted body: the platform's
// gateway (over TLS) or the local USB-sharing agent (plain HTTP).
class FakeJsonService {
public:
    explicit FakeJsonService(const ServerCert* tls = nullptr);

    int port() const { return m_peer.port(); }
    void setReply(const std::string& body);
    std::vector<RecordedRequest> requests() const { return m_peer.requests(); }

private:
    std::mutex m_mutex;
    std::string m_reply;
    HttplibPeer m_peer;  // last: its thread reads the members above
};

}  // namespace fakes
