// Reading the socket table's answers: a query takes only the answer to its
// own request, whatever earlier requests left behind.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include "DiagQueries.h"

namespace {

using namespace sockettable;

// Answers numbered 6 or 12 below belong to other requests; the queries under test accept 7.
constexpr uint32_t kSequence = 7;

TcpEnd V4(const char* address, uint16_t port) { return TcpEndOfV4(inet_addr(address), port); }

const TcpEnd kPeer = V4("127.0.0.1", 41000);
const TcpEnd kService = V4("127.0.0.1", 10086);

// The kernel's description of one socket, as it comes in an answer.
struct Described {
    // The defaults describe a live connection from kPeer to kService, held by a process. Each case
    // changes just the fields it is about, so a rejected answer can be put down to those.
    uint32_t sequence = kSequence;
    TcpEnd end = kPeer;
    TcpEnd farEnd = kService;
    uid_t uid = 1000;
    uint8_t state = TCP_ESTABLISHED;
    uint32_t inode = 99;
};

// For IPv4 just the first of the four words is written. The others keep what the caller put there,
// which is zero in AppendSocket.
void put_address(const TcpEnd& end, __be32 (&out)[4]) {
    std::memcpy(out, end.address.data(), end.family == AF_INET ? 4 : 16);
}

// The IPv4 end as a dual-stack socket describes it.
TcpEnd MappedIntoV6(const TcpEnd& v4) {
    TcpEnd mapped;
    mapped.family = AF_INET6;
    mapped.address[10] = mapped.address[11] = 0xFF;
    std::memcpy(mapped.address.data() + 12, v4.address.data(), 4);
    mapped.port = v4.port;
    return mapped;
}

using Datagram = std::vector<char>;

// Adds one netlink message to the end, so several calls give a datagram of several messages. The
// header's nlmsg_len must already cover the body, since it alone decides how much room is made.
void Append(Datagram& datagram, const nlmsghdr& header, const void* body, size_t size) {
    const size_t at = datagram.size();
    // Growing by the aligned length puts the next header on a 4-byte boundary, where NLMSG_NEXT
    // looks for it; resize fills any padding with zeros.
    datagram.resize(at + NLMSG_ALIGN(header.nlmsg_len));
    std::memcpy(datagram.data() + at, &header, sizeof header);
    std::memcpy(datagram.data() + at + NLMSG_HDRLEN, body, size);
}

// `mapped`: the ends are written as IPv4 addresses mapped into IPv6.
void AppendSocket(Datagram& datagram, const Described& socket, bool mapped = false) {
    inet_diag_msg body{};
    const TcpEnd end = mapped ? MappedIntoV6(socket.end) : socket.end;
    const TcpEnd farEnd = mapped ? MappedIntoV6(socket.farEnd) : socket.farEnd;
    // Taken from the end after mapping, so a mapped socket is announced as AF_INET6 although the
    // test describes it with IPv4 ends.
    body.idiag_family = static_cast<uint8_t>(end.family);
    body.idiag_state = socket.state;
    body.id.idiag_sport = htons(end.port);
    body.id.idiag_dport = htons(farEnd.port);
    put_address(end, body.id.idiag_src);
    put_address(farEnd, body.id.idiag_dst);
    body.idiag_uid = socket.uid;
    body.idiag_inode = socket.inode;
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_LENGTH(sizeof body);
    header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    header.nlmsg_seq = socket.sequence;
    Append(datagram, header, &body, sizeof body);
}

void AppendControl(Datagram& datagram, uint16_t type, uint32_t sequence) {
    nlmsgerr error{};
    // Netlink reports errors as negative errno values, and zero in an NLMSG_ERROR message would
    // mean success. NLMSG_DONE gets the same body with a zero in it.
    error.error = type == NLMSG_ERROR ? -ENOENT : 0;
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_LENGTH(sizeof error);
    header.nlmsg_type = type;
    header.nlmsg_seq = sequence;
    Append(datagram, header, &error, sizeof error);
}

Datagram SocketAnswer(const Described& socket) {
    Datagram datagram;
    AppendSocket(datagram, socket);
    return datagram;
}

struct OwnerCase {
    const char* name;
    std::vector<Datagram> datagrams;  // as they arrive
    size_t readUntilAnswered;         // datagrams read when the query has its answer; 0: never
    std::optional<uid_t> owner;
};

// Apart from the sequence number, 6 instead of 7, this matches the queried connection in full. Its
// uid differs from the expected owner, so taking the stale answer shows up as a wrong result.
Described Stale(uid_t uid) {
    Described stale;
    stale.sequence = kSequence - 1;
    stale.uid = uid;
    return stale;
}

Described WithUid(uid_t uid) {
    Described socket;
    socket.uid = uid;
    return socket;
}

std::vector<OwnerCase> OwnerCases() {
    Described other = WithUid(65534);
    // The sequence is right but the source port is 41001, where the query asks for 41000, so the
    // ends must be compared as well.
    other.end.port = 41001;
    Described closing = WithUid(1000);
    closing.state = TCP_FIN_WAIT2;
    Described orphan = WithUid(1000);
    // The kernel reports inode 0 for a socket that is no longer attached to a file, which is how
    // an orphan is told from one a process holds.
    orphan.inode = 0;
    Described foreign = WithUid(0);
    foreign.sequence = kSequence + 5;

    Datagram staleThenOwn = SocketAnswer(Stale(0));
    AppendSocket(staleThenOwn, WithUid(65534));
    Datagram mapped;
    AppendSocket(mapped, WithUid(1000), true);
    Datagram error;
    AppendControl(error, NLMSG_ERROR, kSequence);
    Datagram short_answer = SocketAnswer(WithUid(1000));
    // Only the length in the header shrinks, to 16 + 8 = 24 bytes; the buffer keeps its full size.
    // The message is well formed for netlink but cannot hold an inet_diag_msg.
    reinterpret_cast<nlmsghdr*>(short_answer.data())->nlmsg_len = NLMSG_LENGTH(8);

    // A count of 1 with no owner means the answer ended the query without naming anyone. A count
    // of 0 means nothing in the datagrams belonged to the query, so a caller would go on reading.
    return {
        {"its own answer", {SocketAnswer(WithUid(1000))}, 1, 1000},
        {"a stale answer before it in one datagram", {staleThenOwn}, 1, 65534},
        {"a stale answer in a datagram of its own", {SocketAnswer(Stale(0)), SocketAnswer(WithUid(65534))}, 2, 65534},
        {"an answer of another sequence", {SocketAnswer(foreign), SocketAnswer(WithUid(1000))}, 2, 1000},
        {"only stale answers", {SocketAnswer(Stale(0)), SocketAnswer(foreign)}, 0, std::nullopt},
        {"its sequence naming another socket", {SocketAnswer(other)}, 1, std::nullopt},
        {"an error: no such socket", {error}, 1, std::nullopt},
        {"a half-closed socket", {SocketAnswer(closing)}, 1, std::nullopt},
        {"a socket no process holds", {SocketAnswer(orphan)}, 1, std::nullopt},
        {"an answer too short", {short_answer}, 1, std::nullopt},
        {"IPv4 ends written as mapped IPv6", {mapped}, 1, 1000},
    };
}

TEST(SocketOwnerQuery, TakesOnlyTheAnswerToItsOwnRequest) {
    for (const OwnerCase& c : OwnerCases()) {
        SCOPED_TRACE(c.name);
        SocketOwnerQuery query(kSequence, kPeer, kService);
        size_t read = 0;
        bool answered = false;
        for (const Datagram& datagram : c.datagrams) {
            ++read;
            answered = query.read(datagram.data(), datagram.size());
            // Stopping at the first true leaves later datagrams unread, so `read` tells which one
            // completed the query.
            if (answered) break;
        }
        EXPECT_EQ(answered ? read : 0, c.readUntilAnswered);
        EXPECT_EQ(query.owner(), c.owner);
    }
}

TEST(SocketOwnerQuery, AsksForExactlyThatSocket) {
    const TcpEnd v6 = TcpEndOfV6(in6addr_loopback.s6_addr, 41000);
    SocketOwnerQuery query(kSequence, v6, kService);
    const DiagRequest& request = query.request();
    EXPECT_EQ(request.header.nlmsg_seq, kSequence);
    // Without NLM_F_DUMP the request is for one socket, not for a listing.
    EXPECT_EQ(request.header.nlmsg_flags, NLM_F_REQUEST);
    // The family follows the first end, here IPv6, even though kService is an IPv4 end.
    EXPECT_EQ(request.body.sdiag_family, AF_INET6);
    EXPECT_EQ(ntohs(request.body.id.idiag_sport), 41000);
    EXPECT_EQ(ntohs(request.body.id.idiag_dport), 10086);
    EXPECT_EQ(std::memcmp(request.body.id.idiag_src, in6addr_loopback.s6_addr, 16), 0);
    EXPECT_EQ(request.body.id.idiag_dst[0], inet_addr("127.0.0.1"));
}

// A listener on the wildcard address has no far end, hence address and port zero there.
Described Listener(uint32_t sequence, uint16_t port, uid_t uid) {
    Described listener;
    listener.sequence = sequence;
    listener.end = V4("0.0.0.0", port);
    listener.farEnd = V4("0.0.0.0", 0);
    listener.state = TCP_LISTEN;
    listener.uid = uid;
    return listener;
}

TEST(ListenerOwnersQuery, CollectsTheOwnersOfItsPortUntilTheDumpEnds) {
    ListenerOwnersQuery query(kSequence, AF_INET, 10086);
    EXPECT_EQ(query.request().header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
    // idiag_states is a bit mask indexed by TCP state: TCP_LISTEN is 10, so the value is 1 << 10 =
    // 1024.
    EXPECT_EQ(query.request().body.idiag_states, 1U << TCP_LISTEN);

    Datagram first;
    AppendSocket(first, Listener(kSequence - 1, 10086, 0));  // left by an earlier dump
    AppendSocket(first, Listener(kSequence, 10086, 65534));
    AppendSocket(first, Listener(kSequence, 10096, 1000));
    // The end of an earlier dump must not end this one. If it did, read would return true here and
    // the owner in the second datagram would be lost.
    AppendControl(first, NLMSG_DONE, kSequence - 1);
    EXPECT_FALSE(query.read(first.data(), first.size()));
    Datagram second;
    AppendSocket(second, Listener(kSequence, 10086, 1000));
    AppendControl(second, NLMSG_DONE, kSequence);
    EXPECT_TRUE(query.read(second.data(), second.size()));
    // Owners from both datagrams are kept in order of arrival. The listener on 10096 is left out,
    // as is the stale one with uid 0.
    EXPECT_EQ(query.owners(), std::vector<uid_t>({65534, 1000}));
}

TEST(ListenerOwnersQuery, AnErrorGivesNoOwners) {
    ListenerOwnersQuery query(kSequence, AF_INET6, 10086);
    Datagram answer;
    // A matching listener comes first, so the test shows that an error also discards owners
    // already collected. The result is then absent, which differs from an empty list.
    AppendSocket(answer, Listener(kSequence, 10086, 65534));
    AppendControl(answer, NLMSG_ERROR, kSequence);
    EXPECT_TRUE(query.read(answer.data(), answer.size()));
    EXPECT_FALSE(query.owners());
}

}  // namespace
