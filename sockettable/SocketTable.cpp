/*
 * Answers who owns a TCP socket by putting queries to the kernel over a netlink socket. Each
 * lookup makes a query with a fresh sequence number, and ask() feeds it datagrams until it reports
 * its answer complete.
 */
#include "SocketTable.h"

#include <unistd.h>

#include "DiagQueries.h"
#include "DiagSocket.h"

namespace sockettable {

namespace {

template <typename Query>
bool ask(DiagSocket& socket, Query& query) {
    return socket.exchange(&query.request(), sizeof query.request(),
                           [&query](const void* datagram, size_t size) { return query.read(datagram, size); });
}

}  // namespace

std::optional<uid_t> ConnectedSocketOwner(const TcpEnd& end, const TcpEnd& farEnd) {
    SocketOwnerQuery query(DiagSocket::NextSequence(), end, farEnd);
    // A failed exchange and a socket not found both give none.
    if (!ask(DiagSocket::shared(), query)) return std::nullopt;
    return query.owner();
}

bool PeerIsOfThisUser(const TcpEnd& local, const TcpEnd& remote) {
    // The ends are swapped because the peer's own end is remote. An empty result equals no uid, so
    // failure gives false.
    return ConnectedSocketOwner(remote, local) == ::geteuid();
}

// A socket of its own: the dumps are read once, at start.
std::optional<std::vector<uid_t>> ListenerOwners(uint16_t port) {
    DiagSocket socket;
    std::vector<uid_t> owners;
    for (const int family : {AF_INET, AF_INET6}) {
        ListenerOwnersQuery query(DiagSocket::NextSequence(), family, port);
        const auto found = ask(socket, query) ? query.owners() : std::nullopt;
        // One family failing discards both, so a partial list is never returned.
        if (!found) return std::nullopt;
        owners.insert(owners.end(), found->begin(), found->end());
    }
    return owners;
}

}  // namespace sockettable
