#pragma once

#include <array>
#include <cstdint>

#include <sys/socket.h>

namespace sockettable {

// One end of a TCP connection on this machine or another. An IPv4 address
// mapped into IPv6 is held as the IPv4 address: the kernel files the
// sockets of such a connection under IPv4.
struct TcpEnd {
    int family = AF_INET;               // AF_INET or AF_INET6
    std::array<uint8_t, 16> address{};  // the first 4 bytes for AF_INET
    uint16_t port = 0;                  // host byte order

    bool operator==(const TcpEnd& other) const {
        return family == other.family && address == other.address && port == other.port;
    }
    bool operator!=(const TcpEnd& other) const { return !(*this == other); }
};

// `address` in network byte order.
TcpEnd TcpEndOfV4(uint32_t address, uint16_t port);
TcpEnd TcpEndOfV6(const uint8_t (&address)[16], uint16_t port);
// From a sockaddr_in or sockaddr_in6; an end of neither family has family 0.
TcpEnd TcpEndOf(const sockaddr* address);

bool IsLoopback(const TcpEnd& end);

}  // namespace sockettable
