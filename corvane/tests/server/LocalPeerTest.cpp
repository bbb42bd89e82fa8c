// Who owns the client's end of a connection, from the kernel's socket table.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <unistd.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "LocalPeer.h"

namespace {

using asio::ip::tcp;

// A connection over the loopback address of one family, both ends in this process.
struct LoopbackPair {
    explicit LoopbackPair(const asio::ip::address& loopback)
        : acceptor(io, tcp::endpoint(loopback, 0)), client(io), server(io) {
        client.connect(acceptor.local_endpoint());
        acceptor.accept(server);
    }

    asio::io_context io;
    tcp::acceptor acceptor;
    tcp::socket client;
    tcp::socket server;
};

class LocalPeerTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LocalPeerTest, OwnClientIsFoundAndServed) {
    LoopbackPair pair(asio::ip::make_address(GetParam()));
    const auto owner = LocalPeerOwner(pair.server.local_endpoint(), pair.server.remote_endpoint());
    ASSERT_TRUE(owner);
    EXPECT_EQ(*owner, ::geteuid());
    EXPECT_TRUE(PeerMayConnect(pair.server.local_endpoint(), pair.server.remote_endpoint()));
}

// A client that has closed its end leaves nobody to compare: refused.
TEST_P(LocalPeerTest, ClosedClientIsNotFoundAndRefused) {
    LoopbackPair pair(asio::ip::make_address(GetParam()));
    const auto local = pair.server.local_endpoint();
    const auto remote = pair.server.remote_endpoint();
    pair.client.close();
    EXPECT_FALSE(LocalPeerOwner(local, remote));
    EXPECT_FALSE(PeerMayConnect(local, remote));
}

// Only a listening socket takes a port: one merely bound, or a listener
// closed again, leaves it free.
TEST_P(LocalPeerTest, PortIsInUseWhileASocketListensOnIt) {
    asio::io_context io;
    const tcp::endpoint any(asio::ip::make_address(GetParam()), 0);
    tcp::acceptor listening(io, any);
    const int listened = listening.local_endpoint().port();
    EXPECT_TRUE(portIsInUse(listened));
    listening.close();
    EXPECT_FALSE(portIsInUse(listened));

    tcp::socket bound(io, any.protocol());
    bound.bind(any);
    EXPECT_FALSE(portIsInUse(bound.local_endpoint().port()));
}

INSTANTIATE_TEST_SUITE_P(Families, LocalPeerTest, ::testing::Values("127.0.0.1", "::1"));

// No socket of this machine holds these ends: a peer on another machine is
// served, one claiming a loopback address is not.
TEST(LocalPeer, UnknownPeerIsServedOnlyFromAnotherMachine) {
    const tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 9);
    EXPECT_TRUE(PeerMayConnect(local, tcp::endpoint(asio::ip::make_address("192.0.2.7"), 40000)));
    EXPECT_FALSE(PeerMayConnect(local, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 40000)));
    EXPECT_FALSE(PeerMayConnect(local, tcp::endpoint(asio::ip::make_address("::ffff:127.0.0.1"), 40000)));
}

}  // namespace
