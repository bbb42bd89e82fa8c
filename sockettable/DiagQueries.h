#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <sys/types.h>

#include "TcpEnd.h"

namespace sockettable {

// One request to the kernel's socket table (sock_diag).
struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// The datagrams a netlink socket receives can still hold answers to earlier
// requests that were given up (an interrupted or failed read): a query takes
// only the messages of its own sequence number and passes over the others.

// Which process user owns the socket whose own end is `end` and whose far
// end is `farEnd`, held as an open connection.
class SocketOwnerQuery {
public:
    SocketOwnerQuery(uint32_t sequence, const TcpEnd& end, const TcpEnd& farEnd);

    const DiagRequest& request() const { return m_request; }
    // Reads one received datagram; true once it held this query's answer.
    bool read(const void* datagram, size_t size);
    // None when the answer said no such socket, named another socket, or
    // found it closed, half-closed or no longer held by any process.
    std::optional<uid_t> owner() const { return m_owner; }

private:
    bool take(const nlmsghdr& message);

    DiagRequest m_request;
    TcpEnd m_end;
    TcpEnd m_farEnd;
    std::optional<uid_t> m_owner;
};

// The owners of the sockets of one family that listen on `port`.
class ListenerOwnersQuery {
public:
    ListenerOwnersQuery(uint32_t sequence, int family, uint16_t port);

    const DiagRequest& request() const { return m_request; }
    // Reads one received datagram; true once the whole answer has come.
    bool read(const void* datagram, size_t size);
    // None when the kernel answered with an error.
    std::optional<std::vector<uid_t>> owners() const;

private:
    bool take(const nlmsghdr& message);

    DiagRequest m_request;
    uint16_t m_port;
    std::vector<uid_t> m_owners;
    bool m_failed = false;
};

}  // namespace sockettable
