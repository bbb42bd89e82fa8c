#pragma once

#include <optional>
#include <vector>

#include <sys/types.h>

#include <asio/ip/tcp.hpp>

// The user that owns the far end of the TCP connection from `remote` to
// `local`, read from the kernel's socket table. None when no socket of this
// machine holds that end as an open connection (a peer on another machine,
// or one whose owner has already closed or half-closed it) or when the
// table cannot be read.
std::optional<uid_t> LocalPeerOwner(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote);

// Whether the service may serve the connection from `remote` to `local`.
// A peer on this machine (an address of its own) must belong to the
// service's own user, and is refused when it cannot be found. A peer on
// another machine has no user here to compare and is served as before.
bool PeerMayConnect(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote);

// The users other than the service's own whose sockets listen on `port`;
// empty when none does or the socket table cannot be read.
std::vector<uid_t> OtherUsersListeningOn(int port);

// Whether a socket of this machine, of any user, listens on TCP `port` on
// any address, read from the kernel's socket table (no program is run);
// false when the table cannot be read, and listening then finds out.
bool portIsInUse(int port);
