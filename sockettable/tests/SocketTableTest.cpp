// Lookups in the kernel's socket table, over connections of this process.
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "OwnAddresses.h"
#include "SocketTable.h"

namespace {

using namespace sockettable;

// Owns one descriptor and closes it at the end of its scope. Copying is ruled out because two
// owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {
        if (fd < 0) throw std::runtime_error("no socket");
    }
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        // Makes a second close do nothing, such as the destructor's after a test closed the
        // descriptor early. Otherwise the number might by then belong to another open file, which
        // would be closed instead.
        m_fd = -1;
    }

private:
    int m_fd;
};

TcpEnd EndOf(int fd, int (*name)(int, sockaddr*, socklen_t*)) {
    // Large enough for either family; TcpEndOf then reads the family the kernel filled in.
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (name(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) throw std::runtime_error("no address");
    return TcpEndOf(reinterpret_cast<sockaddr*>(&address));
}

TcpEnd LocalEnd(int fd) { return EndOf(fd, ::getsockname); }

sockaddr_storage LoopbackAddress(int family) {
    // The zeroed port makes bind choose a free one, so tests do not compete for a fixed port.
    sockaddr_storage address{};
    if (family == AF_INET) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
    }
    return address;
}

// A listener on a free loopback port, a client connected to it and the
// accepted socket, all of this process.
struct LoopbackPair {
    explicit LoopbackPair(int family)
        : listener(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)),
          client(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)),
          server(connect(family)) {}

    int connect(int family) {
        sockaddr_storage address = LoopbackAddress(family);
        const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        auto* any = reinterpret_cast<sockaddr*>(&address);
        socklen_t bound = size;
        // The order matters: getsockname writes the port chosen by bind back into `address`, and
        // connect then uses it. The connect completes before accept is called because the kernel
        // finishes the handshake for a listening socket by itself, so one thread can play both
        // sides.
        if (::bind(listener.get(), any, size) != 0 || ::listen(listener.get(), 1) != 0 ||
            ::getsockname(listener.get(), any, &bound) != 0 || ::connect(client.get(), any, size) != 0)
            throw std::runtime_error("no loopback connection");
        // A failed accept returns -1, which the Fd constructor of `server` turns into an
        // exception.
        return ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    }

    // Members are initialized in this order, and the initializer of `server` calls connect(),
    // which uses the other two. `server` must therefore stay last.
    Fd listener;
    Fd client;
    Fd server;
};

// The parameter is the address family, so each TEST_P below runs once over IPv4 and once over
// IPv6.
class SocketTableTest : public ::testing::TestWithParam<int> {};

TEST_P(SocketTableTest, OwnConnectionIsFoundFromEitherEnd) {
    LoopbackPair pair(GetParam());
    const TcpEnd client = LocalEnd(pair.client.get());
    const TcpEnd server = LocalEnd(pair.server.get());
    // The first argument is the end whose owner is wanted. Both ends were created by this process,
    // so both lookups give its effective uid.
    EXPECT_EQ(ConnectedSocketOwner(client, server), ::geteuid());
    EXPECT_EQ(ConnectedSocketOwner(server, client), ::geteuid());
    EXPECT_TRUE(PeerIsOfThisUser(server, client));
    EXPECT_TRUE(PeerIsOfThisUser(client, server));
}

// A peer that closed or half-closed its end leaves nobody to compare.
TEST_P(SocketTableTest, ClosedOrHalfClosedPeerIsNotFound) {
    for (const bool halfClosed : {false, true}) {
        SCOPED_TRACE(halfClosed ? "half-closed" : "closed");
        LoopbackPair pair(GetParam());
        const TcpEnd client = LocalEnd(pair.client.get());
        const TcpEnd server = LocalEnd(pair.server.get());
        if (halfClosed) {
            // The descriptor stays open and the socket still has an owner, but its FIN takes it
            // out of the established state. The lookup has to reject it by state.
            ASSERT_EQ(::shutdown(pair.client.get(), SHUT_WR), 0);
        } else {
            pair.client.close();
        }
        EXPECT_FALSE(ConnectedSocketOwner(client, server));
        EXPECT_FALSE(PeerIsOfThisUser(server, client));
    }
}

TEST_P(SocketTableTest, ListenerIsFoundByItsPort) {
    LoopbackPair pair(GetParam());
    const uint16_t port = LocalEnd(pair.listener.get()).port;
    const auto owners = ListenerOwners(port);
    // Stops the test here if the lookup failed, since the next line dereferences the result.
    ASSERT_TRUE(owners);
    EXPECT_EQ(*owners, std::vector<uid_t>{::geteuid()});
    pair.listener.close();
    // No listener is a successful lookup with an empty list, not a missing result. The accepted
    // socket still uses this port, so connected sockets must not be counted as listeners.
    EXPECT_EQ(ListenerOwners(port), std::vector<uid_t>{});
}

INSTANTIATE_TEST_SUITE_P(Families, SocketTableTest, ::testing::Values(AF_INET, AF_INET6));

TEST(OwnAddresses, LoopbackIsOwnAndADocumentationAddressIsNot) {
    EXPECT_TRUE(IsAddressOfThisMachine(TcpEndOfV4(inet_addr("127.0.0.1"), 1)));
    EXPECT_TRUE(IsAddressOfThisMachine(TcpEndOfV4(inet_addr("127.0.0.2"), 1)));
    EXPECT_TRUE(IsAddressOfThisMachine(TcpEndOfV6(in6addr_loopback.s6_addr, 1)));
    EXPECT_FALSE(IsAddressOfThisMachine(TcpEndOfV4(inet_addr("192.0.2.7"), 1)));
}

}  // namespace
