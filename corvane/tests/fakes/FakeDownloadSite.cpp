/*
 * Serves a changeable set of files over TLS, each with its own way of delivery, and lets the test
 * stop answers and bodies at known points. A request is recorded, waits while the site is held,
 * takes a copy of its file with the current release count, and is then delivered from that copy.
 * Stalled bodies wait for the count to move on, held requests for the flag to clear; both sleep on
 * one condition variable that release() wakes. One mutex guards the files, the flag and the count.
 */
#include "FakeDownloadSite.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace fakes {

namespace {

// Far beyond any file a client should take, streamed without being held.
constexpr size_t kOversizedBytes = 200u << 20;
constexpr size_t kChunkBytes = 64u << 10;
const char* const kContentType = "application/octet-stream";

}  // namespace

FakeDownloadSite::FakeDownloadSite(const ServerCert& tls, const std::map<std::string, std::string>& files)
    : m_peer(&tls) {
    for (const auto& [path, content] : files) m_files[path] = File{content, Delivery::WithLength};
    // One route takes every path, so files added or removed after the start need no routes of
    // their own.
    m_peer.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    m_peer.start();
}

// Held answers and stalled bodies must not keep the server's threads from ending.
FakeDownloadSite::~FakeDownloadSite() { release(); }

void FakeDownloadSite::setFile(const std::string& path, std::string content, Delivery delivery) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[path] = File{std::move(content), delivery};
}

// A path that is not there is ignored. A held request for a removed path gets 404 once released,
// as the lookup follows the wait.
void FakeDownloadSite::removeFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.erase(path);
}

void FakeDownloadSite::hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
}

void FakeDownloadSite::release() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        // Counts even when nothing is held, since a stalled body watches this number and not the
        // flag.
        ++m_releases;
    }
    m_released.notify_all();
}

bool FakeDownloadSite::asked(const std::string& path) const {
    // Requests are recorded before they wait, so a held one counts already.
    const auto requests = m_peer.requests();
    return std::any_of(requests.begin(), requests.end(), [&path](const auto& r) { return r.target == path; });
}

FakeDownloadSite::Answer FakeDownloadSite::answerFor(const std::string& path) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_released.wait(lock, [this] { return !m_held; });
    const auto file = m_files.find(path);
    // The count is read under the same lock as the file, so a release() from here on is seen by a
    // stall, even one that begins later.
    if (file == m_files.end()) return {false, {}, m_releases};
    return {true, file->second, m_releases};
}

void FakeDownloadSite::waitForRelease(std::uint64_t releases) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // An answer taken at count 2 goes on as soon as the count is 3. The held flag would not do: a
    // hold() right after the release() could set it again before this thread wakes.
    m_released.wait(lock, [this, releases] { return m_releases != releases; });
}

void FakeDownloadSite::serve(const httplib::Request& req, httplib::Response& res) {
    m_peer.record(req);
    const Answer answer = answerFor(req.path);
    if (!answer.found) {
        res.status = 404;
        return;
    }
    deliver(req, res, answer);
}

void FakeDownloadSite::deliver(const httplib::Request& req, httplib::Response& res, const Answer& answer) {
    const auto content = std::make_shared<const std::string>(answer.file.content);
    const size_t half = content->size() / 2;
    const std::uint64_t releases = answer.releases;
    switch (answer.file.delivery) {
        case Delivery::WithLength:
            res.set_content(*content, kContentType);
            break;
        case Delivery::NoLength:
            res.set_chunked_content_provider(kContentType, [content](size_t, httplib::DataSink& sink) {
                sink.write(content->data(), content->size());
                sink.done();
                return true;
            });
            break;
        case Delivery::NoLengthHalfWay:
            res.set_chunked_content_provider(kContentType,
                                             [this, content, half, releases](size_t offset, httplib::DataSink& sink) {
                                                 // With 10 bytes, the first call has offset 0 and
                                                 // sends 5; the next has offset 5, waits, and sends
                                                 // the other 5.
                                                 if (offset < half) return sink.write(content->data(), half);
                                                 waitForRelease(releases);
                                                 sink.write(content->data() + offset, content->size() - offset);
                                                 sink.done();
                                                 return true;
                                             });
            break;
        case Delivery::CutShort:
            res.set_content_provider(content->size(), kContentType,
                                     [content, half](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         sink.write(content->data(), half);
                                         return true;
                                     });
            break;
        case Delivery::StallAfterHeaders:
        case Delivery::StallHalfWay: {
            // The headers are on their way before the provider first runs.
            const size_t stallAt = answer.file.delivery == Delivery::StallHalfWay ? half : 0;
            res.set_content_provider(
                content->size(), kContentType,
                [this, content, stallAt, releases](size_t offset, size_t, httplib::DataSink& sink) {
                    // For StallAfterHeaders stallAt is 0, so the first call already waits and then
                    // sends the whole body.
                    if (offset < stallAt) return sink.write(content->data(), stallAt);
                    waitForRelease(releases);
                    return sink.write(content->data() + offset, content->size() - offset);
                });
            break;
        }
        case Delivery::Oversized:
            if (req.method == "HEAD") {
                res.set_content(*content, kContentType);
                break;
            }
            res.set_content_provider(kOversizedBytes, kContentType,
                                     [content](size_t offset, size_t length, httplib::DataSink& sink) {
                                         std::string chunk = offset == 0 ? *content : std::string();
                                         // The provider is offered all the bytes still due; the
                                         // limit keeps each piece at 64 KiB, and a longer file is
                                         // cut there.
                                         chunk.resize(std::min(length, kChunkBytes), 'A');
                                         return sink.write(chunk.data(), chunk.size());
                                     });
            break;
    }
}

}  // namespace fakes
