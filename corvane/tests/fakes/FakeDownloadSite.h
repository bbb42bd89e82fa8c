#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HttplibPeer.h"

namespace fakes {

// The download server over TLS on loopback: answers GET (and HEAD, through
// the same route) for the files it was given and 404 for others, each
// delivered the way the test asks. Held requests and stalled bodies wait,
// recorded, until release(): nothing is timed.
class FakeDownloadSite {
public:
    enum class Delivery {
        WithLength,         // Content-Length, the whole body
        NoLength,           // chunked, no Content-Length
        CutShort,           // Content-Length, the connection drops half-way
        StallAfterHeaders,  // Content-Length sent, the body waits for release()
        StallHalfWay,       // half the body, the rest waits for release()
        NoLengthHalfWay,    // chunked, half the body, the rest waits for release()
        Oversized,          // HEAD announces the file; GET sends 200 MB, the file first
    };

    // Serves `files` (path to content) with their lengths.
    explicit FakeDownloadSite(const ServerCert& tls, const std::map<std::string, std::string>& files = {});
    ~FakeDownloadSite();
    FakeDownloadSite(const FakeDownloadSite&) = delete;
    FakeDownloadSite& operator=(const FakeDownloadSite&) = delete;

    int port() const { return m_peer.port(); }

    // What later requests for `path` get, and how.
    void setFile(const std::string& path, std::string content, Delivery delivery = Delivery::WithLength);
    void removeFile(const std::string& path);
    // Requests wait, recorded but unanswered, from hold() until release();
    // release() also lets every stalled body go on.
    void hold();
    void release();

    std::vector<RecordedRequest> requests() const { return m_peer.requests(); }
    // Whether a request for `path` has come in.
    bool asked(const std::string& path) const;

private:
    struct File {
        std::string content;
        Delivery delivery;
    };
    struct Answer {
        bool found;
        File file;
        std::uint64_t releases;  // release() calls so far: a stall waits for the next
    };

    void serve(const httplib::Request& req, httplib::Response& res);
    // Waits while held, then takes what the request gets.
    Answer answerFor(const std::string& path);
    // Waits until release() is called after `releases` calls.
    void waitForRelease(std::uint64_t releases);
    void deliver(const httplib::Request& req, httplib::Response& res, const Answer& answer);

    std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<std::string, File> m_files;
    bool m_held = false;
    std::uint64_t m_releases = 0;
    HttplibPeer m_peer;  // last: its threads read the members above
};

}  // namespace fakes
