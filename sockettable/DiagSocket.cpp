#include "DiagSocket.h"

#include <atomic>
#include <cerrno>

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace sockettable {

namespace {

// The kernel queues its answer while the request is being sent; an answer
// that is not there within this time was lost, and the lookup fails rather
// than hold its caller.
constexpr timeval kAnswerWait{1, 0};
// Larger than any datagram of the socket table; a longer one is refused.
constexpr size_t kDatagramRoom = 64 * 1024;

}  // namespace

DiagSocket& DiagSocket::shared() {
    static DiagSocket socket;
    return socket;
}

uint32_t DiagSocket::NextSequence() {
    static std::atomic<uint32_t> next{1};
    return next++;
}

DiagSocket::~DiagSocket() {
    if (m_fd >= 0) ::close(m_fd);
}

bool DiagSocket::open() {
    if (m_fd >= 0) return true;
    m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (m_fd < 0) return false;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &kAnswerWait, sizeof kAnswerWait);
    return true;
}

bool DiagSocket::exchange(const void* request, size_t size, const std::function<bool(const void*, size_t)>& read) {
    const std::lock_guard<std::mutex> turn(m_turn);
    if (!open() || ::send(m_fd, request, size, 0) != static_cast<ssize_t>(size)) return false;
    m_datagram.resize(kDatagramRoom);
    for (;;) {
        const ssize_t got = receive(m_datagram.data(), m_datagram.size());
        if (got < 0) return false;
        if (read(m_datagram.data(), static_cast<size_t>(got))) return true;
    }
}

// Only the kernel (port 0) answers; a signal does not end the wait.
ssize_t DiagSocket::receive(void* buffer, size_t room) {
    for (;;) {
        sockaddr_nl sender{};
        socklen_t senderSize = sizeof sender;
        const ssize_t got =
            ::recvfrom(m_fd, buffer, room, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || static_cast<size_t>(got) > room) return -1;
        if (sender.nl_family == AF_NETLINK && sender.nl_pid == 0) return got;
    }
}

}  // namespace sockettable
