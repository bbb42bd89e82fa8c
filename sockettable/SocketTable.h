#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <sys/types.h>

#include "TcpEnd.h"

namespace sockettable {

// The user owning the socket of this machine whose own end is `end` and
// whose far end is `farEnd`, read from the kernel's socket table. None when
// no socket of this machine holds that end as an open connection (a socket
// on another machine, or one its owner has closed or half-closed) or when
// the table cannot be read.
std::optional<uid_t> ConnectedSocketOwner(const TcpEnd& end, const TcpEnd& farEnd);

// Whether the peer of the connection from `local` to `remote`, the socket
// at `remote`, belongs to the user this process runs as. False when it
// cannot be found.
bool PeerIsOfThisUser(const TcpEnd& local, const TcpEnd& remote);

// The users owning the sockets that listen on TCP `port`, on any address
// of either family; none when the table cannot be read.
std::optional<std::vector<uid_t>> ListenerOwners(uint16_t port);

}  // namespace sockettable
