#include "DiagQueries.h"

#include <cstring>

#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace sockettable {

namespace {

DiagRequest request_of(uint32_t sequence, int family, uint16_t flags) {
    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | flags;
    request.header.nlmsg_seq = sequence;
    request.body.sdiag_family = static_cast<uint8_t>(family);
    request.body.sdiag_protocol = IPPROTO_TCP;
    return request;
}

// Hands each message of `sequence` in the datagram to `take` until it says
// the answer is complete; whether it did.
template <typename Take>
bool take_messages_of(uint32_t sequence, const void* datagram, size_t size, Take take) {
    int left = static_cast<int>(size);
// NLMSG_OK compares the header's unsigned length with the int it is given.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    for (auto* message = static_cast<const nlmsghdr*>(datagram); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
        if (message->nlmsg_seq == sequence && take(*message)) return true;
    }
#pragma GCC diagnostic pop
    return false;
}

// The socket's information, or null when the message is too short to hold it.
const inet_diag_msg* diag_message(const nlmsghdr& message) {
    if (message.nlmsg_type != SOCK_DIAG_BY_FAMILY || message.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return nullptr;
    return static_cast<const inet_diag_msg*>(NLMSG_DATA(&message));
}

TcpEnd end_of(uint8_t family, const __be32 (&address)[4], __be16 port) {
    if (family == AF_INET) return TcpEndOfV4(address[0], ntohs(port));
    uint8_t bytes[16];
    std::memcpy(bytes, address, sizeof bytes);
    return TcpEndOfV6(bytes, ntohs(port));
}

void copy_address(const TcpEnd& end, __be32 (&out)[4]) {
    std::memcpy(out, end.address.data(), end.family == AF_INET ? 4 : 16);
}

}  // namespace

SocketOwnerQuery::SocketOwnerQuery(uint32_t sequence, const TcpEnd& end, const TcpEnd& farEnd)
    : m_request(request_of(sequence, end.family, 0)), m_end(end), m_farEnd(farEnd) {
    auto& id = m_request.body.id;
    m_request.body.idiag_states = ~0U;
    id.idiag_sport = htons(end.port);
    id.idiag_dport = htons(farEnd.port);
    copy_address(end, id.idiag_src);
    copy_address(farEnd, id.idiag_dst);
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
}

bool SocketOwnerQuery::read(const void* datagram, size_t size) {
    return take_messages_of(m_request.header.nlmsg_seq, datagram, size,
                            [this](const nlmsghdr& message) { return take(message); });
}

// Any message of this sequence ends the query; only one that names the
// socket asked for gives an owner.
bool SocketOwnerQuery::take(const nlmsghdr& message) {
    const inet_diag_msg* found = diag_message(message);
    if (!found) return true;
    const auto& id = found->id;
    if (end_of(found->idiag_family, id.idiag_src, id.idiag_sport) != m_end ||
        end_of(found->idiag_family, id.idiag_dst, id.idiag_dport) != m_farEnd)
        return true;
    // A socket without an inode is no longer held by any process: its uid
    // says nothing about who is talking.
    if (found->idiag_state == TCP_ESTABLISHED && found->idiag_inode != 0) m_owner = found->idiag_uid;
    return true;
}

ListenerOwnersQuery::ListenerOwnersQuery(uint32_t sequence, int family, uint16_t port)
    : m_request(request_of(sequence, family, NLM_F_DUMP)), m_port(port) {
    m_request.body.idiag_states = 1U << TCP_LISTEN;
}

bool ListenerOwnersQuery::read(const void* datagram, size_t size) {
    return take_messages_of(m_request.header.nlmsg_seq, datagram, size,
                            [this](const nlmsghdr& message) { return take(message); });
}

bool ListenerOwnersQuery::take(const nlmsghdr& message) {
    if (message.nlmsg_type == NLMSG_DONE) return true;
    const inet_diag_msg* found = diag_message(message);
    if (!found) {
        m_failed = true;
        return true;
    }
    if (ntohs(found->id.idiag_sport) == m_port) m_owners.push_back(found->idiag_uid);
    return false;
}

std::optional<std::vector<uid_t>> ListenerOwnersQuery::owners() const {
    if (m_failed) return std::nullopt;
    return m_owners;
}

}  // namespace sockettable
