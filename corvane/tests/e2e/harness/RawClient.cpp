/*
 * Speaks WebSocket by hand over a TCP socket, so that tests can send unfinished frames, floods of
 * pings or raw bytes. The constructor connects and, if asked, does the handshake; otherwise the
 * caller drives it step by step. Outgoing frames are built by Frame and sent by WriteAll, while
 * the timed reads poll against a fixed deadline. All calls share one stream position, so a read
 * that gives up halfway leaves the next one in the middle of a message.
 */
#include "RawClient.h"

#include <linux/sockios.h>
#include <poll.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace e2e {

namespace {

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test. A send may take only part of the data, so the loop goes on from
        // there.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The handshake answer up to its blank line; empty when it does not come.
std::string ReadAnswerHead(int fd) {
    std::string head;
    char c;
    // One byte is read at a time so that nothing behind the blank line is consumed: it belongs to
    // the first message. The limit stops an endless head.
    while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos) {
        if (::recv(fd, &c, 1, 0) != 1) return {};
        head.push_back(c);
    }
    return head;
}

// Searching backwards from position 0 tests the prefix alone.
bool ReadHandshake(int fd) { return ReadAnswerHead(fd).rfind("HTTP/1.1 101", 0) == 0; }

// A masked frame: `first` is its first byte, the final flag and the opcode.
std::string Frame(const std::string& payload, unsigned char first = 0x81) {
    std::string frame(1, static_cast<char>(first));
    const uint64_t n = payload.size();
    // The high bit says that the frame is masked, as a client's frames must be. A length below 126
    // fits beside it; 126 and 127 announce two or eight length bytes, high byte first. A payload
    // of 300 bytes gives 0xFE, 0x01, 0x2C.
    if (n < 126) {
        frame.push_back(static_cast<char>(0x80 | n));
    } else if (n <= 0xFFFF) {
        frame.push_back(static_cast<char>(0x80 | 126));
        for (int shift = 8; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((n >> shift) & 0xFF));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((n >> shift) & 0xFF));
    }
    // The mask travels in the frame, so the receiver can undo even a constant one.
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(reinterpret_cast<const char*>(mask), 4);
    // Masked through plain pointers: the tests send frames of megabytes,
    // which byte-wise appends make slow in an unoptimised build.
    const size_t start = frame.size();
    frame.resize(start + payload.size());
    const char* in = payload.data();
    char* out = frame.data() + start;
    for (size_t i = 0; i < payload.size(); ++i) out[i] = static_cast<char>(in[i] ^ mask[i % 4]);
    return frame;
}

}  // namespace

RawClient::RawClient(int port, bool handshake, const std::string& address)
    : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (m_fd < 0 || ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // A constructor that throws gets no destructor call, so the socket is closed here.
        if (m_fd >= 0) ::close(m_fd);
        throw std::runtime_error("cannot connect to " + address + ":" + std::to_string(port));
    }
    if (!handshake) return;
    if (!SendHandshakeRequest() || !HandshakeAnswered()) {
        ::close(m_fd);
        throw std::runtime_error("no WebSocket handshake on port " + std::to_string(port));
    }
}

bool RawClient::SendHandshakeRequest() {
    return WriteAll(m_fd,
                    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
}

bool RawClient::HandshakeAnswered() { return ReadHandshake(m_fd); }

// Ends only the sending side; answers can still be read.
void RawClient::HalfClose() { ::shutdown(m_fd, SHUT_WR); }

// Each header line passed in must end with CRLF, because only the blank line is added here. The
// WebSocket version is not sent unless the caller gives it. The result is the number behind the
// first space, 400 for "HTTP/1.1 400 Bad Request", and 0 when no answer comes.
int RawClient::HandshakeStatus(const std::string& headerLines) {
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
        headerLines + "\r\n";
    if (!WriteAll(m_fd, request)) return 0;
    const std::string head = ReadAnswerHead(m_fd);
    const size_t code = head.find(' ');
    return code == std::string::npos ? 0 : std::atoi(head.c_str() + code + 1);
}

RawClient::~RawClient() {
    if (m_fd >= 0) ::close(m_fd);
}

// The example keys of the draft; the service's 16-byte answer is read, not
// checked: the framing is what the tests look at.
bool RawClient::HandshakeAsDraft76() {
    // The eight bytes behind the blank line are the draft's third key and belong to the handshake.
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key1: 4 @1  46546xW%0l 1 5\r\nSec-WebSocket-Key2: 12998 5 Y3 1  .P00\r\n\r\n^n:ds[4U";
    if (!WriteAll(m_fd, request) || !ReadHandshake(m_fd)) return false;
    char answer[16];
    // The whole answer has to be taken off the stream, or ReadDraft76Message would start inside
    // it.
    for (size_t got = 0; got < sizeof answer;) {
        const ssize_t n = ::recv(m_fd, answer + got, sizeof answer - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string> RawClient::ReadDraft76Message(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string received;
    // A draft 76 text lies between the bytes 0x00 and 0xFF, and 0xFF cannot occur in UTF-8, so it
    // surely marks the end.
    while (received.empty() || received.back() != '\xFF') {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{m_fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to give up.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        if (::recv(m_fd, &c, 1, 0) != 1) return std::nullopt;
        received.push_back(c);
    }
    if (received.front() != '\0') return std::nullopt;
    // Both marker bytes are cut off: 0x00 "hi" 0xFF has four bytes, of which two are kept from
    // index 1.
    return received.substr(1, received.size() - 2);
}

bool RawClient::SendDraft76Text(const std::string& text) {
    // The zero byte is built by count, because a "\0" literal would convert to an empty string.
    return WriteAll(m_fd, std::string(1, '\0') + text + '\xFF');
}

bool RawClient::SendText(const std::string& payload) { return WriteAll(m_fd, Frame(payload)); }

bool RawClient::WaitTakenByService(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int unacknowledged = 0;
        // For TCP this counts bytes sent or queued that the other end has not acknowledged. Zero
        // shows that its kernel has them, not that the program has read them.
        if (::ioctl(m_fd, SIOCOUTQ, &unacknowledged) != 0) return false;
        if (unacknowledged == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool RawClient::SendUnfinishedText(const std::string& payload, size_t sentBytes) {
    const std::string frame = Frame(payload);
    // The header announces the full payload, so the receiver keeps waiting for the rest. With 10
    // payload bytes and 3 to send, the frame has 16 bytes and 16 - 10 + 3 = 9 go out: two of
    // header, four of mask, three of payload.
    return WriteAll(m_fd, frame.substr(0, frame.size() - payload.size() + sentBytes));
}

bool RawClient::SendUnfinishedContinuation(const std::string& start, const std::string& payload, size_t sentBytes) {
    const std::string frame = Frame(payload, 0x80);  // final continuation frame
    // 0x01 is a text frame without the final flag, so the message stays open for the continuation,
    // which is then cut short.
    return WriteAll(m_fd, Frame(start, 0x01) + frame.substr(0, frame.size() - payload.size() + sentBytes));
}

bool RawClient::SendPings(const std::string& payload, size_t count) {
    // 0x89 is the final flag with the ping opcode. The protocol allows a ping at most 125 payload
    // bytes, which is not checked here.
    const std::string ping = Frame(payload, 0x89);
    std::string pings;
    pings.reserve(ping.size() * count);
    for (size_t i = 0; i < count; ++i) pings += ping;
    return WriteAll(m_fd, pings);
}

bool RawClient::SendBytes(const std::string& bytes) { return WriteAll(m_fd, bytes); }

// The deadline is a point in time, so several calls can share one limit. A size of 0 succeeds at
// once, which ReadFrame needs for short frames.
bool RawClient::ReadExactly(char* data, size_t size, std::chrono::steady_clock::time_point deadline) {
    for (size_t got = 0; got < size;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::recv(m_fd, data + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Gives the payload of the next frame whatever its opcode, so a ping or close frame is returned
// like a text.
std::optional<std::string> RawClient::ReadFrame(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    unsigned char head[2];
    if (!ReadExactly(reinterpret_cast<char*>(head), sizeof head, deadline)) return std::nullopt;
    uint64_t size = head[1] & 0x7F;
    const size_t lengthBytes = size == 126 ? 2 : size == 127 ? 8 : 0;
    unsigned char length[8];
    if (!ReadExactly(reinterpret_cast<char*>(length), lengthBytes, deadline)) return std::nullopt;
    if (lengthBytes > 0) size = 0;
    // The bytes 0x01 and 0x2C give 1 * 256 + 44 = 300.
    for (size_t i = 0; i < lengthBytes; ++i) size = (size << 8) | length[i];
    std::string payload(size, '\0');
    if (!ReadExactly(payload.data(), payload.size(), deadline)) return std::nullopt;
    return payload;
}

bool RawClient::WaitForUnread(std::chrono::milliseconds timeout) {
    pollfd p{m_fd, POLLIN, 0};
    // Nothing is consumed. A closed connection also counts as readable, so true does not prove
    // that data came.
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0 && (p.revents & POLLIN) != 0;
}

bool RawClient::WaitClosedByService(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        // Data still arriving is thrown away; 0 is an orderly close and a negative result an error
        // such as a reset.
        if (::recv(m_fd, buf, sizeof buf, 0) <= 0) return true;
    }
}

void RawClient::Abort() {
    // Lingering for zero seconds makes close drop unsent data and send a reset instead of the
    // normal ending.
    const linger reset{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(m_fd);
    // Keeps the destructor from closing the same number again, which might be another file by
    // then.
    m_fd = -1;
}

}  // namespace e2e
