#pragma once

#include <optional>

#include <sys/types.h>

#include <asio/ip/tcp.hpp>

// The user that owns the far end of the TCP connection from `remote` to
// `local`, read from the kernel's socket table. None when no socket of this
// machine holds that end as an open connection: a peer on another machine,
// or one whose owner has already closed or half-closed it.
std::optional<uid_t> LocalPeerOwner(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote);

// Whether the service may serve the connection from `remote` to `local`.
// A peer on this machine must belong to the service's own user; a loopback
// peer that cannot be found is refused. A peer on another machine has no
// user here to compare and is served as before.
bool PeerMayConnect(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote);
