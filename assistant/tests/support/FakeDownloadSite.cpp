/*
 * Serves files from an in-memory map and records each request before answering it. The server's
 * threads end up in serve, which shares the map and the held flag with the test's thread under one
 * mutex. The handler is registered before the server starts, so no request can find it missing.
 */
#include "FakeDownloadSite.h"

#include <memory>

FakeDownloadSite::FakeDownloadSite(const fakes::ServerCert& tls) : m_peer(&tls) {
    m_peer.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    m_peer.start();
}

// A held answer must not keep the server's threads from ending.
FakeDownloadSite::~FakeDownloadSite() { release(); }

void FakeDownloadSite::hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
}

void FakeDownloadSite::release() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    m_released.notify_all();
}

void FakeDownloadSite::setFile(const std::string& path, std::string content, bool cutShort) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[path] = File{std::move(content), cutShort};
}

void FakeDownloadSite::removeFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.erase(path);
}

bool FakeDownloadSite::asked(const std::string& path) const {
    for (const auto& request : m_peer.requests())
        if (request.target == path) return true;
    return false;
}

void FakeDownloadSite::serve(const httplib::Request& req, httplib::Response& res) {
    // Recorded before the wait below, so a test can see that a request has come in while its
    // answer is still held.
    m_peer.record(req);
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waiting gives up the mutex, so files can be changed while the site is held. The lookup comes
    // afterwards and finds the map as it is on release.
    m_released.wait(lock, [this] { return !m_held; });
    const auto file = m_files.find(req.path);
    if (file == m_files.end()) {
        res.status = 404;
        return;
    }
    if (!file->second.cutShort) {
        res.set_content(file->second.content, "application/octet-stream");
        return;
    }
    auto content = std::make_shared<std::string>(file->second.content);
    // The full size is announced but only half is written: of 10 bytes, 5 go out, and the next
    // call, at offset 5, returns false and breaks off the answer. The provider runs after serve
    // has returned, so it shares ownership of its own copy.
    res.set_content_provider(content->size(), "application/octet-stream",
                             [content](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 sink.write(content->data(), content->size() / 2);
                                 return true;
                             });
}
