#include "LocalPeer.h"

#include <cstring>
#include <mutex>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The netlink socket of the socket-diagnostics family, opened at the first
// lookup and kept: a connection accepted at the descriptor limit must still
// be looked up. Lookups take turns on it, one request and one answer each.
class DiagSocket {
public:
    static DiagSocket& shared() {
        static DiagSocket socket;
        return socket;
    }
    ~DiagSocket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    DiagSocket(const DiagSocket&) = delete;
    DiagSocket& operator=(const DiagSocket&) = delete;

    // The answer's length, or -1 when the socket cannot be opened or used.
    ssize_t ask(const void* request, size_t size, void* answer, size_t room) {
        const std::lock_guard<std::mutex> turn(m_turn);
        if (m_fd < 0) m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (m_fd < 0 || ::send(m_fd, request, size, 0) != static_cast<ssize_t>(size)) return -1;
        return ::recv(m_fd, answer, room, 0);
    }

private:
    DiagSocket() = default;

    std::mutex m_turn;
    int m_fd = -1;
};

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// IPv4 peers reach a dual-stack listener as mapped addresses; the kernel
// files their sockets under the IPv4 pair.
asio::ip::address plain(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

void copy_address(const asio::ip::address& address, __be32 (&out)[4]) {
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        std::memcpy(out, bytes.data(), bytes.size());
    } else {
        const auto bytes = address.to_v6().to_bytes();
        std::memcpy(out, bytes.data(), bytes.size());
    }
}

// An exact lookup of the socket whose own end is `remote` and whose far end
// is `local`: the peer's side of the connection.
DiagRequest peer_lookup(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote) {
    const auto peer = plain(remote.address());
    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = peer.is_v4() ? AF_INET : AF_INET6;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0U;
    request.body.id.idiag_sport = htons(remote.port());
    request.body.id.idiag_dport = htons(local.port());
    copy_address(peer, request.body.id.idiag_src);
    copy_address(plain(local.address()), request.body.id.idiag_dst);
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return request;
}

}  // namespace

std::optional<uid_t> LocalPeerOwner(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote) {
    const DiagRequest request = peer_lookup(local, remote);
    alignas(nlmsghdr) char answer[1024];
    const ssize_t got = DiagSocket::shared().ask(&request, sizeof request, answer, sizeof answer);
    if (got < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg)))) return std::nullopt;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len > static_cast<size_t>(got)) return std::nullopt;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // A socket without an inode is no longer held by any process: its uid
    // says nothing about who is talking.
    if (found->idiag_state != TCP_ESTABLISHED || found->idiag_inode == 0) return std::nullopt;
    return static_cast<uid_t>(found->idiag_uid);
}

bool PeerMayConnect(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote) {
    const auto owner = LocalPeerOwner(local, remote);
    if (owner) return *owner == ::geteuid();
    return !plain(remote.address()).is_loopback();
}
