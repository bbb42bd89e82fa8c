#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "HttplibPeer.h"

namespace fakes {

// The download server over TLS: serves one file at one path, to HEAD and GET.
class FakeDownloadServer {
public:
    enum class Mode {
        WithLength,  // Content-Length sent
        NoLength,    // chunked, no Content-Length
        CutShort,    // Content-Length sent, the connection drops half-way
        Oversized,   // HEAD announces the content; GET sends 200 MB, the content first
    };

    FakeDownloadServer(const ServerCert& tls, std::string path, std::string content);
    ~FakeDownloadServer();

    int port() const { return m_peer.port(); }
    void setMode(Mode mode) { m_mode = mode; }
    // What later requests are served.
    void setContent(std::string content);
    std::vector<RecordedRequest> requests() const { return m_peer.requests(); }
    // Requests wait, recorded but unanswered, from hold() until release().
    void hold();
    void release();

private:
    void serve(const httplib::Request& req, httplib::Response& res);
    void waitWhileHeld();

    std::string content();

    std::string m_content;
    std::atomic<Mode> m_mode{Mode::WithLength};
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    HttplibPeer m_peer;  // last: its thread reads the members above
};

}  // namespace fakes
