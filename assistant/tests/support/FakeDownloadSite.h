#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "HttplibPeer.h"

// The download server over TLS: answers GET for the files it was given, 404
// for others; a file may be cut short half-way through its body. A held
// site takes requests but answers none until it is released.
class FakeDownloadSite {
public:
    explicit FakeDownloadSite(const fakes::ServerCert& tls);
    ~FakeDownloadSite();
    FakeDownloadSite(const FakeDownloadSite&) = delete;
    FakeDownloadSite& operator=(const FakeDownloadSite&) = delete;

    int port() const { return m_peer.port(); }
    void setFile(const std::string& path, std::string content, bool cutShort = false);
    void removeFile(const std::string& path);
    void hold();
    void release();
    std::vector<fakes::RecordedRequest> requests() const { return m_peer.requests(); }
    // Whether a request for `path` has come in.
    bool asked(const std::string& path) const;

private:
    struct File {
        std::string content;
        bool cutShort;
    };
    void serve(const httplib::Request& req, httplib::Response& res);

    std::mutex m_mutex;
    std::map<std::string, File> m_files;
    bool m_held = false;
    std::condition_variable m_released;
    fakes::HttplibPeer m_peer;  // last: its thread reads the members above
};
