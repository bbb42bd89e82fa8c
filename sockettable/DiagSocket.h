#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace sockettable {

// A netlink socket of the socket-diagnostics family. Exchanges take turns
// on it, one request at a time.
class DiagSocket {
public:
    // Opened at its first exchange and kept: a connection accepted at the
    // descriptor limit must still be looked up.
    static DiagSocket& shared();
    // A sequence number no other request of this process carries.
    static uint32_t NextSequence();

    DiagSocket() = default;
    ~DiagSocket();
    DiagSocket(const DiagSocket&) = delete;
    DiagSocket& operator=(const DiagSocket&) = delete;

    // Sends `request`, then hands each datagram the kernel sends back to
    // `read` until it returns true. False when the socket cannot be opened
    // or used, or no answer comes: what a given-up exchange leaves unread
    // is passed to the next one's `read`, which passes over it.
    bool exchange(const void* request, size_t size, const std::function<bool(const void*, size_t)>& read);

private:
    bool open();
    // One datagram from the kernel into `buffer`; its length, or -1.
    ssize_t receive(void* buffer, size_t room);

    std::mutex m_turn;
    int m_fd = -1;
    std::vector<char> m_datagram;  // room for one datagram, made at the first exchange
};

}  // namespace sockettable
