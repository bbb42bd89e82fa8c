#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "RecordedRequest.h"
#include "TestCa.h"

namespace fakes {

// A cpp-httplib server on 127.0.0.1 and a free port, over TLS when given a
// certificate. Routes are added through server() before start(); every
// handler should call record() so tests can see what arrived. Header lines
// are recorded in name order (the library does not keep arrival order).
class HttplibPeer {
public:
    explicit HttplibPeer(const ServerCert* tls = nullptr);
    ~HttplibPeer();
    HttplibPeer(const HttplibPeer&) = delete;
    HttplibPeer& operator=(const HttplibPeer&) = delete;

    httplib::Server& server() { return *m_server; }
    void start();
    int port() const { return m_port; }
    void record(const httplib::Request& req);
    std::vector<RecordedRequest> requests() const;

private:
    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::thread m_thread;
};

}  // namespace fakes
