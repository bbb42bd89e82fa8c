/*
 * Forks a child that changes to another user, listens on a loopback port and answers WebSocket
 * handshakes, while the parent follows it through a pipe of text lines. The constructor blocks
 * until the port line arrives or the pipe ends, then makes the pipe non-blocking so that the
 * counters can be polled. Each counter call drains the pipe first, so it knows only what has been
 * reported by then. The child serves one client at a time: the next handshake waits until the
 * current client has closed.
 */
#include "OtherUsersWsService.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child reports one line per event: "P<port>", "H" for a handshake
// answered, "B<count>" for bytes received after one.
void report(int fd, const std::string& line) {
    const std::string text = line + "\n";
    // _exit skips the exit handlers that the child inherited from the test program.
    if (::write(fd, text.data(), text.size()) < 0) ::_exit(102);
}

// The Sec-WebSocket-Accept value: the client's key joined to the protocol's fixed GUID, hashed
// with SHA-1 and encoded in base64. The 20-byte digest becomes 28 characters, well within the
// 64-byte buffer. The header name is matched with exactly this capitalisation; without it the
// result is empty.
std::string acceptKey(const std::string& request) {
    static const std::string kHeader = "Sec-WebSocket-Key: ";
    const size_t at = request.find(kHeader);
    if (at == std::string::npos) return "";
    const size_t end = request.find("\r\n", at);
    const std::string text =
        request.substr(at + kHeader.size(), end - at - kHeader.size()) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
    unsigned char encoded[64];
    const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
    return std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(length));
}

// Answers the handshake on `client`, then counts what arrives until it closes.
void serve(int client, int reports) {
    // Read byte by byte to stop right after the blank line, as anything beyond it belongs to the
    // count below.
    std::string request;
    char c;
    while (request.find("\r\n\r\n") == std::string::npos && ::read(client, &c, 1) == 1) request.push_back(c);
    const std::string answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        acceptKey(request) + "\r\n\r\n";
    if (::write(client, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return;
    report(reports, "H");
    // Counts raw bytes, frame headers and masks included: a masked 5-character text message adds 2
    // + 4 + 5 = 11.
    long bytes = 0;
    char buffer[4096];
    for (ssize_t got; (got = ::read(client, buffer, sizeof buffer)) > 0;) bytes += got;
    report(reports, "B" + std::to_string(bytes));
}

[[noreturn]] void runAs(uid_t uid, int reports) {
    // The group must change first, because after setuid the process may no longer have the right
    // to do it. The uid serves as the group id too.
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(100);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        ::_exit(101);
    report(reports, "P" + std::to_string(ntohs(address.sin_port)));
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        serve(client, reports);
        ::close(client);
    }
}

}  // namespace

OtherUsersWsService::OtherUsersWsService(uid_t uid) {
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    // If fork fails, m_pid is -1, the read below meets the end of the pipe at once and the port
    // stays 0.
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(pipe[0]);
        runAs(uid, pipe[1]);
    }
    ::close(pipe[1]);
    m_reports = pipe[0];
    char line[32] = {};
    // With the parent's write end closed, a child that exits early ends this loop instead of
    // blocking it. A line "P40123" gives port 40123.
    for (size_t at = 0; at + 1 < sizeof line && ::read(m_reports, line + at, 1) == 1 && line[at] != '\n';) ++at;
    if (line[0] == 'P') m_port = std::atoi(line + 1);
    ::fcntl(m_reports, F_SETFL, O_NONBLOCK);
}

OtherUsersWsService::~OtherUsersWsService() {
    // The check matters: kill with a pid of -1 would signal every process this one may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_reports >= 0) ::close(m_reports);
}

QString OtherUsersWsService::url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_port); }

int OtherUsersWsService::handshakes() {
    readReports();
    return m_handshakes;
}

int OtherUsersWsService::clientsGone() {
    readReports();
    return m_gone;
}

long OtherUsersWsService::bytesAfterHandshakes() {
    readReports();
    return m_bytes;
}

void OtherUsersWsService::readReports() {
    char buffer[256];
    for (ssize_t got; (got = ::read(m_reports, buffer, sizeof buffer)) > 0;) m_pending.append(buffer, got);
    // The erase in the loop header also runs on continue, so each whole line is consumed once.
    // From "H", "B11" and an unfinished "B" come one handshake, one client gone and 11 bytes; the
    // last "B" waits for its rest.
    for (size_t end; (end = m_pending.find('\n')) != std::string::npos; m_pending.erase(0, end + 1)) {
        if (m_pending[0] == 'H') ++m_handshakes;
        if (m_pending[0] != 'B') continue;
        ++m_gone;
        m_bytes += std::atol(m_pending.c_str() + 1);
    }
}
