/*
 * Builds TcpEnd values that compare equal whenever they name the same end. TcpEndOf picks the
 * family and turns the port into host order, then hands over to TcpEndOfV4 or TcpEndOfV6, and the
 * latter passes mapped addresses on to TcpEndOfV4. Address bytes stay in network order throughout.
 */
#include "TcpEnd.h"

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace sockettable {

namespace {

constexpr uint8_t kV4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

}  // namespace

TcpEnd TcpEndOfV4(uint32_t address, uint16_t port) {
    TcpEnd end;
    end.family = AF_INET;
    // The other 12 bytes stay zero from the initializer; operator== compares all 16.
    std::memcpy(end.address.data(), &address, sizeof address);
    end.port = port;
    return end;
}

TcpEnd TcpEndOfV6(const uint8_t (&address)[16], uint16_t port) {
    if (std::memcmp(address, kV4MappedPrefix, sizeof kV4MappedPrefix) == 0) {
        uint32_t v4;
        std::memcpy(&v4, address + sizeof kV4MappedPrefix, sizeof v4);
        return TcpEndOfV4(v4, port);
    }
    TcpEnd end;
    end.family = AF_INET6;
    std::memcpy(end.address.data(), address, sizeof address);
    end.port = port;
    return end;
}

TcpEnd TcpEndOf(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return TcpEndOfV4(v4->sin_addr.s_addr, ntohs(v4->sin_port));
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return TcpEndOfV6(v6->sin6_addr.s6_addr, ntohs(v6->sin6_port));
    }
    TcpEnd none;
    none.family = 0;
    return none;
}

bool IsLoopback(const TcpEnd& end) {
    if (end.family == AF_INET) return end.address[0] == 127;
    static constexpr std::array<uint8_t, 16> kV6Loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return end.family == AF_INET6 && end.address == kV6Loopback;
}

}  // namespace sockettable
