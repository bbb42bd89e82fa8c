#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordedRequest.h"

namespace fakes {

struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Non-zero: after the body this many more bytes follow (spaces), with no
    // Content-Length, until the client stops reading; the reply's end is the
    // end of the connection.
    std::size_t streamedBytes = 0;
};

// A bare HTTP/1.1 server on 127.0.0.1 that keeps each request's header lines
// in the order they arrived (what general-purpose servers do not). One
// request per connection. In silent mode it accepts connections and never
// reads or answers, so clients (plain or TLS) run into their time-outs.
class ScriptedHttpServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    explicit ScriptedHttpServer(Handler handler);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    int port() const { return m_port; }
    std::string baseUrl() const;  // "http://127.0.0.1:PORT"
    void setSilent(bool silent) { m_silent = silent; }
    std::vector<RecordedRequest> requests() const;

private:
    void serve();
    void handle(int fd);

    Handler m_handler;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_silent{false};
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::vector<int> m_heldFds;  // silent connections, closed at the end; serve thread only
    std::thread m_thread;
};

}  // namespace fakes
