/*
 * Serves scripted replies over raw sockets from a single thread. serve() polls the listening
 * socket and passes each connection to handle(), which reads head and body, records the request,
 * calls the handler and sends its reply, so connections are served one after another. The request
 * list is shared with the test thread under m_mutex, while the stop and silent flags are atomics.
 * The handler runs on the serve thread.
 */
#include "ScriptedHttpServer.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fakes {
namespace {

constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 16 * 1024 * 1024;

bool readMore(int fd, std::string& into) {
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    into.append(chunk, static_cast<size_t>(n));
    return true;
}

// False when the peer stopped taking it.
bool sendAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        // send() may take only part of the text, hence the loop; MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::vector<std::string> splitLines(const std::string& head) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < head.size()) {
        const size_t end = head.find("\r\n", pos);
        // On the last line end is npos, and substr cuts the oversized count to what is left.
        lines.push_back(head.substr(pos, end - pos));
        if (end == std::string::npos) break;
        pos = end + 2;
    }
    return lines;
}

// Parses the request line and header lines; false when malformed.
bool parseHead(const std::string& head, RecordedRequest& req) {
    auto lines = splitLines(head);
    if (lines.empty()) return false;
    const auto sp1 = lines[0].find(' ');
    const auto sp2 = lines[0].rfind(' ');
    // Equal positions mean the line holds just one space, so a method, target and version cannot
    // be told apart.
    if (sp1 == std::string::npos || sp2 == sp1) return false;
    req.method = lines[0].substr(0, sp1);
    req.target = lines[0].substr(sp1 + 1, sp2 - sp1 - 1);
    req.headerLines.assign(lines.begin() + 1, lines.end());
    return true;
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

std::string renderReply(const ScriptedReply& reply) {
    const std::string length = reply.streamedBytes ? "" : "\r\nContent-Length: " + std::to_string(reply.body.size());
    return "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
           "\r\nContent-Type: " + reply.contentType + length + "\r\nConnection: close\r\n\r\n" + reply.body;
}

void sendReply(int fd, const ScriptedReply& reply) {
    if (!sendAll(fd, renderReply(reply))) return;
    const std::string filler(64 * 1024, ' ');
    // For 150000 bytes this sends 65536, 65536 and 18928, and gives up early once the client has
    // closed.
    for (size_t left = reply.streamedBytes; left > 0;) {
        const size_t n = std::min(left, filler.size());
        if (!sendAll(fd, filler.substr(0, n))) return;
        left -= n;
    }
}

}  // namespace

ScriptedHttpServer::ScriptedHttpServer(Handler handler) : m_handler(std::move(handler)) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) throw std::runtime_error("fake server: socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(m_listenFd);
        throw std::runtime_error("fake server: bind on 127.0.0.1");
    }
    m_port = ntohs(addr.sin_port);
    // Started last, because serve() uses the listening socket and the other members at once.
    m_thread = std::thread([this] { serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    m_stop = true;
    // serve() sees the flag within about 50 ms when idle. Joining first keeps the descriptors
    // below from being closed while the thread still uses them.
    m_thread.join();
    ::close(m_listenFd);
    for (int fd : m_heldFds) ::close(fd);
}

std::string ScriptedHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::vector<RecordedRequest> ScriptedHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void ScriptedHttpServer::serve() {
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        // The short time-out lets the loop look at m_stop even when no client connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (m_silent) {
            // Kept open, since closing it would show the client an end of connection instead of
            // silence.
            m_heldFds.push_back(fd);
            continue;
        }
        // Each recv waits at most five seconds, so a stalled client cannot block the only thread
        // for good.
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        handle(fd);
    }
}

void ScriptedHttpServer::handle(int fd) {
    std::string data;
    size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kMaxHead || !readMore(fd, data)) {
            ::close(fd);
            return;
        }
    }
    RecordedRequest req;
    const bool ok = parseHead(data.substr(0, headEnd), req);
    const size_t length = ok ? std::strtoul(req.header("Content-Length").c_str(), nullptr, 10) : 0;
    if (ok && length > 0 && ::strcasecmp(req.header("Expect").c_str(), "100-continue") == 0)
        sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    // The reads above may already have taken in the start of the body.
    req.body = data.substr(headEnd + 4);
    // A length above kMaxBody reads nothing more, and the check below then closes the connection
    // without a reply.
    while (ok && length <= kMaxBody && req.body.size() < length && readMore(fd, req.body)) {
    }
    if (!ok || req.body.size() < length) {
        ::close(fd);
        return;
    }
    {
        // Recorded before the reply goes out, so a client holding its answer finds the request in
        // requests(). The lock ends before the handler runs, which may therefore call requests()
        // itself.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(req);
    }
    sendReply(fd, m_handler(req));
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace fakes
