#pragma once

#include <map>
#include <mutex>
#include <string>

#include "HttplibPeer.h"

// The download server over TLS: answers GET for the files it was given, 404
// for others; a file may be cut short half-way through its body.
class FakeDownloadSite {
public:
    explicit FakeDownloadSite(const fakes::ServerCert& tls);

    int port() const { return m_peer.port(); }
    void setFile(const std::string& path, std::string content, bool cutShort = false);
    void removeFile(const std::string& path);
    std::vector<fakes::RecordedRequest> requests() const { return m_peer.requests(); }

private:
    struct File {
        std::string content;
        bool cutShort;
    };
    void serve(const httplib::Request& req, httplib::Response& res);

    std::mutex m_mutex;
    std::map<std::string, File> m_files;
    fakes::HttplibPeer m_peer;  // last: its thread reads the members above
};
