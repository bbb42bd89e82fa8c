/*
 * Decides from the kernel's socket table who is at the other end of a connection and who listens
 * on a port. Endpoints are first turned into the table's own form; the answers are then compared
 * with the service's effective user.
 */
#include "LocalPeer.h"

#include <algorithm>

#include <unistd.h>

#include "OwnAddresses.h"
#include "SocketTable.h"

namespace {

sockettable::TcpEnd end_of(const asio::ip::tcp::endpoint& endpoint) { return sockettable::TcpEndOf(endpoint.data()); }

}  // namespace

std::optional<uid_t> LocalPeerOwner(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote) {
    // The ends are swapped: the peer's socket has our remote address as its local one.
    return sockettable::ConnectedSocketOwner(end_of(remote), end_of(local));
}

bool PeerMayConnect(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote) {
    const auto owner = LocalPeerOwner(local, remote);
    if (owner) return *owner == ::geteuid();
    // No owner was found: a local address means refusal, a foreign one is let through.
    return !sockettable::IsAddressOfThisMachine(end_of(remote));
}

std::vector<uid_t> OtherUsersListeningOn(int port) {
    auto owners = sockettable::ListenerOwners(static_cast<uint16_t>(port)).value_or(std::vector<uid_t>{});
    owners.erase(std::remove(owners.begin(), owners.end(), ::geteuid()), owners.end());
    // std::unique drops only neighbouring duplicates, so equal users must be brought together
    // first: 1001, 1000, 1001 becomes 1000, 1001.
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    return owners;
}

bool portIsInUse(int port) {
    const auto owners = sockettable::ListenerOwners(static_cast<uint16_t>(port));
    return owners && !owners->empty();
}
