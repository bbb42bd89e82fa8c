/*
 * Serves one changeable body over TLS, whole or spoiled in a chosen way. Each request is recorded
 * first, then waits while the server is held, and only then picks up the content and the mode, so
 * a test can change both under a waiting request. The mutex guards the content and the held flag
 * that the httplib threads share with the test; the mode is atomic instead.
 */
#include "FakeDownloadServer.h"

#include <algorithm>
#include <memory>

namespace fakes {

namespace {

// Far beyond any certificate, streamed without being held.
constexpr size_t kOversizedBytes = 200u << 20;
constexpr size_t kChunkBytes = 64u << 10;

}  // namespace

FakeDownloadServer::FakeDownloadServer(const ServerCert& tls, std::string path, std::string content)
    : m_content(std::move(content)), m_peer(&tls) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    m_peer.server().Get(path, handler);  // httplib answers HEAD through the GET route
    m_peer.start();
}

// The server's threads must not stay parked when it stops.
FakeDownloadServer::~FakeDownloadServer() { release(); }

void FakeDownloadServer::hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
}

void FakeDownloadServer::release() {
    // Clearing the flag under the mutex keeps a request from missing the wake-up between its check
    // and its wait.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = false;
    m_released.notify_all();
}

void FakeDownloadServer::setContent(std::string content) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_content = std::move(content);
}

std::string FakeDownloadServer::content() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_content;
}

void FakeDownloadServer::waitWhileHeld() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_released.wait(lock, [this] { return !m_held; });
}

void FakeDownloadServer::serve(const httplib::Request& req, httplib::Response& res) {
    m_peer.record(req);
    waitWhileHeld();
    // A shared copy, since the providers run after this call has returned and a later setContent()
    // must not alter a body under way.
    const auto content = std::make_shared<const std::string>(this->content());
    switch (m_mode.load()) {
        case Mode::WithLength:
            res.set_content(*content, "application/x-pem-file");
            break;
        case Mode::NoLength:
            res.set_chunked_content_provider("application/x-pem-file", [content](size_t, httplib::DataSink& sink) {
                sink.write(content->data(), content->size());
                sink.done();
                return true;
            });
            break;
        case Mode::CutShort:
            res.set_content_provider(content->size(), "application/x-pem-file",
                                     [content](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call sends half, say 5 of 10 bytes; the
                                         // second comes with offset 5, and false makes httplib
                                         // drop the connection short of the promised length.
                                         if (offset > 0) return false;
                                         sink.write(content->data(), content->size() / 2);
                                         return true;
                                     });
            break;
        case Mode::Oversized:
            if (req.method == "HEAD") {
                res.set_content(*content, "application/x-pem-file");
                break;
            }
            res.set_content_provider(kOversizedBytes, "application/x-pem-file",
                                     [content](size_t offset, size_t length, httplib::DataSink& sink) {
                                         std::string chunk = offset == 0 ? *content : std::string();
                                         // Pads the content to a full chunk, or cuts it at 64 KiB;
                                         // 3200 such chunks make up the announced length.
                                         chunk.resize(std::min(length, kChunkBytes), 'A');
                                         return sink.write(chunk.data(), chunk.size());
                                     });
            break;
    }
}

}  // namespace fakes
