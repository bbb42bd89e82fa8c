// What clients can make the service hold: message size, open connections
// and unread replies are capped, for each client and for all together, and
// unfinished messages and handshakes do not stay for ever.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogScan.h"
#include "RawClient.h"
#include "Rpc.h"
#include "TestBed.h"
#include "WsClient.h"

namespace {

using namespace std::chrono_literals;

const std::string kVersionRequest = e2e::Request("getVersion");

// A connection dropped for the budget, as its log line tells it.
struct Drop {
    size_t held;
    size_t total;
};

std::vector<Drop> Drops(const e2e::Service& service) {
    const std::string log = e2e::FileText(service.appDir() + "/Logs/Corvane.log");
    static const std::regex kLine("it holds ([0-9]+) of ([0-9]+) bytes held by all connections");
    std::vector<Drop> drops;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), kLine); it != std::sregex_iterator(); ++it)
        drops.push_back({std::stoul((*it)[1]), std::stoul((*it)[2])});
    return drops;
}

// Freed memory is kept back by the address sanitizer; keep that small.
void KeepSanitizerQuarantineSmall() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":quarantine_size_mb=16").c_str(), 1);
}

// Waits until the log tells of `count` connections dropped for the budget;
// false when it does not within `timeout`.
bool WaitForDrops(const e2e::Service& service, size_t count, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Drops(service).size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// What the service may hold beyond the budget at its peak: the message
// being handled with its reply in the making, the sanitizer's quarantine,
// the heap's slack.
constexpr long kMarginKib = 64 * 1024;

class LimitsTest : public ::testing::Test {
protected:
    std::unique_ptr<e2e::Service> Start(const std::string& limits) { return bed.Start(e2e::ServiceConfig{{}, limits}); }

    // A service started with `limits`, a client it has served once, and its
    // resident memory then.
    struct Measured {
        std::unique_ptr<e2e::Service> service;
        std::unique_ptr<e2e::WsClient> served;
        long before;
    };

    Measured StartMeasured(const std::string& limits) {
        KeepSanitizerQuarantineSmall();
        Measured measured{Start(limits), nullptr, 0};
        measured.served = std::make_unique<e2e::WsClient>(measured.service->port());
        measured.served->Call(kVersionRequest);
        measured.before = measured.service->ResidentKib();
        return measured;
    }

    e2e::TestBed bed;
};

TEST_F(LimitsTest, MessageOverTheCapClosesItsConnectionOnly) {
    const auto service = Start(R"("maxMessageBytes":2048)");
    e2e::WsClient other(service->port());
    e2e::RawClient big(service->port());
    ASSERT_TRUE(big.SendText(e2e::VersionRequestOfSize(4096)));
    EXPECT_TRUE(big.WaitClosedByService(20s));
    EXPECT_NE(other.Call(e2e::VersionRequestOfSize(1900)).find(R"("method":"getVersion")"), std::string::npos);
}

// Messages of the protocol's older draft carry no length: the cap holds for
// them too, whether the message ends or keeps growing.
TEST_F(LimitsTest, Draft76MessageOverTheCapClosesItsConnection) {
    const auto service = Start(R"("maxMessageBytes":2048)");
    e2e::WsClient other(service->port());
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "whole message" : "message that keeps growing");
        e2e::RawClient big(service->port(), false);
        ASSERT_TRUE(big.HandshakeAsDraft76());
        if (ends)
            ASSERT_TRUE(big.SendDraft76Text(e2e::VersionRequestOfSize(4096)));
        else  // the service closes before the megabyte is all sent, or soon after
            big.SendBytes(std::string(1, '\0') + std::string(1 << 20, 'i'));
        EXPECT_TRUE(big.WaitClosedByService(20s));
    }
    EXPECT_NE(other.Call(e2e::VersionRequestOfSize(1900)).find(R"("method":"getVersion")"), std::string::npos);
}

TEST_F(LimitsTest, ConnectionsBeyondTheCapAreClosedAsTheyOpen) {
    const auto service = Start(R"("maxConnections":2)");
    auto first = std::make_unique<e2e::WsClient>(service->port());
    e2e::WsClient second(service->port());
    e2e::RawClient third(service->port());
    EXPECT_TRUE(third.WaitClosedByService(20s));
    EXPECT_NE(first->Call(kVersionRequest).find("getVersion"), std::string::npos);
    EXPECT_NE(second.Call(kVersionRequest).find("getVersion"), std::string::npos);
    // A place that frees up is taken again.
    first.reset();
    EXPECT_TRUE(e2e::ServedSoon(service->port()));
}

// Replies of 1 MB to a client that never reads them: past the queue cap the
// service closes the connection instead of holding them all.
TEST_F(LimitsTest, ClientThatNeverReadsIsClosedAndMemoryStaysFlat) {
    KeepSanitizerQuarantineSmall();
    const auto service = Start(R"("maxQueuedBytes":4194304)");
    e2e::WsClient warmUp(service->port());
    warmUp.Call(e2e::VersionRequestOfSize(1 << 20));
    const long before = service->ResidentKib();

    constexpr int kRequests = 200;
    e2e::RawClient reader(service->port());
    int sent = 0;
    while (sent < kRequests && reader.SendText(e2e::VersionRequestOfSize(1 << 20))) ++sent;
    EXPECT_TRUE(reader.WaitClosedByService(60s)) << sent << " requests sent";
    const long grown = service->ResidentKib() - before;
    // Without the cap it holds every reply: 200 MB.
    EXPECT_LT(grown, 80 * 1024) << sent << " requests sent";
    EXPECT_NE(warmUp.Call(kVersionRequest).find("getVersion"), std::string::npos);
}

// Sends pings of `payload` in writes of about 1 MB, up to `megabytes` of
// them, and reads none of the pongs; stops once the connection is gone.
void FloodWithPings(e2e::RawClient& pinger, const std::string& payload, int megabytes) {
    const size_t perWrite = (1U << 20) / (payload.size() + 6);
    for (int i = 0; i < megabytes && pinger.SendPings(payload, perWrite); ++i) {
    }
}

// What each connection dropped at its queue cap held unsent then, as the
// log tells it.
std::vector<size_t> DroppedAtTheQueueCap(const e2e::Service& service) {
    const std::string log = e2e::FileText(service.appDir() + "/Logs/Corvane.log");
    static const std::regex kLine("connection dropped: ([0-9]+) bytes unread");
    std::vector<size_t> held;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), kLine); it != std::sregex_iterator(); ++it)
        held.push_back(std::stoul((*it)[1]));
    return held;
}

// The pongs the library queues by itself count like replies: a client that
// pings and never reads is dropped at its queue cap.
TEST_F(LimitsTest, UnreadPongsCountAgainstTheQueueCap) {
    constexpr size_t kQueueCap = 4U << 20;
    const auto measured = StartMeasured(R"("maxQueuedBytes":4194304)");
    const auto& service = *measured.service;

    // The longest payload a ping may carry. Held, the pongs of 64 MB of
    // pings would take over 150 MB.
    e2e::RawClient pinger(service.port());
    FloodWithPings(pinger, std::string(125, 'p'), 64);
    EXPECT_TRUE(pinger.WaitClosedByService(60s));
    const auto dropped = DroppedAtTheQueueCap(service);
    ASSERT_EQ(dropped.size(), 1U);
    // Checked after each read, which brings at most 16 KiB of pings.
    EXPECT_GT(dropped.front(), kQueueCap);
    EXPECT_LT(dropped.front(), kQueueCap + (1U << 20));
    EXPECT_LT(service.PeakMemoryKib() - measured.before, static_cast<long>(kQueueCap >> 10) + kMarginKib);
    EXPECT_NE(measured.served->Call(kVersionRequest).find("getVersion"), std::string::npos);
}

// Pongs count against the budget of all connections too, with the room
// each takes besides its payload.
TEST_F(LimitsTest, UnreadPongsCountAgainstTheBudget) {
    constexpr long kBudget = 8L << 20;
    const auto measured = StartMeasured(R"("maxBufferedBytes":8388608,"maxQueuedBytes":268435456)");
    const auto& service = *measured.service;

    // Empty pings: 350,000 of them. Held, their pongs would take over 100 MB.
    e2e::RawClient pinger(service.port());
    FloodWithPings(pinger, "", 2);
    EXPECT_TRUE(pinger.WaitClosedByService(60s));
    EXPECT_EQ(Drops(service).size(), 1U);
    EXPECT_LT(service.PeakMemoryKib() - measured.before, (kBudget >> 10) + kMarginKib);
    EXPECT_NE(measured.served->Call(kVersionRequest).find("getVersion"), std::string::npos);
}

// Clients that never read, together past the budget while each stays far
// below its own cap: the one holding the most is dropped, the others stay.
TEST_F(LimitsTest, BudgetOfAllConnectionsDropsTheBiggestHolder) {
    const auto service = Start(R"("maxBufferedBytes":12582912,"maxQueuedBytes":268435456)");
    std::vector<std::unique_ptr<e2e::RawClient>> small;
    for (int i = 0; i < 3; ++i) {
        small.push_back(std::make_unique<e2e::RawClient>(service->port()));
        ASSERT_TRUE(small.back()->SendText(e2e::VersionRequestOfSize(1 << 20)));
    }
    e2e::WsClient served(service->port());
    served.Call(kVersionRequest);

    e2e::RawClient big(service->port());
    for (int i = 0; i < 100 && big.SendText(e2e::VersionRequestOfSize(1 << 20)); ++i) {
    }
    EXPECT_TRUE(big.WaitClosedByService(60s));
    EXPECT_NE(served.Call(kVersionRequest).find("getVersion"), std::string::npos);

    const auto drops = Drops(*service);
    // The small holders stay open: only one connection was dropped, as soon
    // as all of them together held more than the budget by one reply.
    ASSERT_EQ(drops.size(), 1U);
    EXPECT_LE(drops.front().total, 12582912U + (2U << 20));
    EXPECT_GE(drops.front().held, 12582912U - (4U << 20));
}

// Unfinished messages count with what has arrived of them: the biggest goes
// when a new one brings all past the budget, long before their time limit.
TEST_F(LimitsTest, BudgetCountsUnfinishedMessages) {
    const auto service = Start(R"("maxBufferedBytes":8388608,"incompleteTimeout":600)");
    std::vector<std::unique_ptr<e2e::RawClient>> holders;
    for (const size_t declared : {4U << 20, 2U << 20, 1U << 20, 3U << 20}) {
        holders.push_back(std::make_unique<e2e::RawClient>(service->port()));
        ASSERT_TRUE(holders.back()->SendUnfinishedText(e2e::VersionRequestOfSize(declared - 64), declared - (1 << 16)));
    }
    EXPECT_TRUE(holders.front()->WaitClosedByService(30s));
    e2e::WsClient served(service->port());
    EXPECT_NE(served.Call(kVersionRequest).find("getVersion"), std::string::npos);
    EXPECT_EQ(Drops(*service).size(), 1U);
}

// Frames that announce a megabyte each and bring one byte of it, as the first
// frame of a message or as its continuation, together announcing twice the
// budget: they hold next to nothing, and a client's big request is answered.
TEST_F(LimitsTest, AnnouncedLengthsAreNotHeld) {
    constexpr size_t kAnnounced = 1070000;
    constexpr int kHolders = 16;
    const auto measured = StartMeasured(R"("maxBufferedBytes":8388608,"incompleteTimeout":600)");
    const auto& service = *measured.service;
    auto& served = *measured.served;

    std::vector<std::unique_ptr<e2e::RawClient>> holders;
    for (int i = 0; i < kHolders; ++i) {
        holders.push_back(std::make_unique<e2e::RawClient>(service.port()));
        auto& holder = *holders.back();
        const std::string announced = e2e::VersionRequestOfSize(kAnnounced);
        ASSERT_TRUE(i % 2 == 0 ? holder.SendUnfinishedText(announced, 1)
                               : holder.SendUnfinishedContinuation(R"({"jsonrpc")", announced, 1));
        ASSERT_TRUE(holder.WaitTakenByService(10s));
    }
    served.Call(kVersionRequest);
    // Held, the announced lengths would be 17 MB.
    EXPECT_LT(service.ResidentKib() - measured.before, static_cast<long>(kHolders * kAnnounced / 4 / 1024));

    served.Send(e2e::VersionRequestOfSize(2000000));
    const auto reply = served.Receive(30s);
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->payload.find(R"("method":"getVersion")"), std::string::npos);
    EXPECT_TRUE(Drops(service).empty());
}

// Clients that ask for replies bigger than the kernel takes and never read
// them: each reply stays in the socket's writer until the client leaves,
// and counts against the budget there.
TEST_F(LimitsTest, RepliesHandedToTheSocketCountAgainstTheBudget) {
    KeepSanitizerQuarantineSmall();
    constexpr long kBudget = 32L << 20;
    constexpr size_t kReply = 8U << 20;
    constexpr int kClients = 40;
    const auto service = Start(R"("maxBufferedBytes":33554432,"maxMessageBytes":9437184)");
    e2e::WsClient served(service->port());
    served.Call(kVersionRequest);
    const long before = service->ResidentKib();

    std::vector<std::unique_ptr<e2e::RawClient>> readers;
    for (int i = 0; i < kClients; ++i) {
        readers.push_back(std::make_unique<e2e::RawClient>(service->port()));
        readers.back()->SendText(e2e::VersionRequestOfSize(kReply));
    }
    // All but the replies that fit the budget are dropped: every message was handled.
    EXPECT_TRUE(WaitForDrops(*service, kClients - kBudget / kReply, 60s)) << Drops(*service).size() << " dropped";
    // Without counting them it holds every reply: 320 MiB.
    EXPECT_LT(service->PeakMemoryKib() - before, (kBudget >> 10) + kMarginKib);
    EXPECT_NE(served.Call(kVersionRequest).find("getVersion"), std::string::npos);
}

struct HandshakeCase {
    const char* what;
    std::string headers;
    int status;
};

// A handshake brings no body and only a few KiB of headers.
TEST_F(LimitsTest, HandshakeWithABodyOrLongHeadersIsRefused) {
    const auto service = Start("");
    const std::string version = "Sec-WebSocket-Version: 13\r\n";
    const std::vector<HandshakeCase> cases = {
        {"no body", version + "Content-Length: 0\r\n", 101},
        {"headers of 7 KiB", version + "X-Filler: " + std::string(7 << 10, 'f') + "\r\n", 101},
        {"a body of 31 MB announced", version + "Content-Length: 31000000\r\n", 413},
        {"a body of one byte announced", version + "Content-Length: 1\r\n", 413},
        {"a body in chunks", version + "Transfer-Encoding: chunked\r\n", 413},
        {"headers of 9 KiB", version + "X-Filler: " + std::string(9 << 10, 'f') + "\r\n", 431},
        {"many headers of 9 KiB together",
         version +
             [] {
                 std::string lines;
                 for (int i = 0; i < 90; ++i)
                     lines += "X-Filler-" + std::to_string(i) + ": " + std::string(90, 'f') + "\r\n";
                 return lines;
             }(),
         431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::RawClient raw(service->port(), false);
        EXPECT_EQ(raw.HandshakeStatus(c.headers), c.status);
    }
}

// Upgrade requests that send the body they announce: none of it is read.
TEST_F(LimitsTest, HandshakeBodiesAreNotHeld) {
    KeepSanitizerQuarantineSmall();
    constexpr long kBudget = 32L << 20;
    constexpr int kClients = 40;
    const auto service = Start(R"("maxBufferedBytes":33554432)");
    e2e::WsClient served(service->port());
    served.Call(kVersionRequest);
    const long before = service->ResidentKib();

    const std::string head =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nContent-Length: 31000000\r\n\r\n";
    const std::string body(8 << 20, 'b');
    std::vector<std::unique_ptr<e2e::RawClient>> senders;
    for (int i = 0; i < kClients; ++i) {
        senders.push_back(std::make_unique<e2e::RawClient>(service->port(), false));
        if (senders.back()->SendBytes(head)) senders.back()->SendBytes(body);
    }
    for (const auto& sender : senders) EXPECT_TRUE(sender->WaitClosedByService(30s));
    // Read, the bodies would be 320 MiB.
    EXPECT_LT(service->PeakMemoryKib() - before, (kBudget >> 10) + kMarginKib);
    EXPECT_NE(served.Call(kVersionRequest).find("getVersion"), std::string::npos);
}

// Senders of messages they leave unfinished bring all past the budget while
// a client's big reply waits for it: the senders go, the reply stays.
TEST_F(LimitsTest, BudgetDropsUnfinishedMessagesBeforeAWaitingReply) {
    const auto service = Start(R"("maxBufferedBytes":16777216,"maxMessageBytes":8388608,"incompleteTimeout":600)");
    // More than the kernel takes: most of the reply waits in the service.
    constexpr size_t kReply = 6U << 20;
    e2e::RawClient reader(service->port());
    ASSERT_TRUE(reader.SendText(e2e::VersionRequestOfSize(kReply)));
    // Its reply has begun to come: the request was handled whole. Still
    // arriving, it would count as a message being sent, the biggest of all.
    ASSERT_TRUE(reader.WaitForUnread(30s));
    e2e::WsClient served(service->port());
    served.Call(kVersionRequest);

    std::vector<std::unique_ptr<e2e::RawClient>> senders;
    while (Drops(*service).empty() && senders.size() < 40) {
        senders.push_back(std::make_unique<e2e::RawClient>(service->port()));
        ASSERT_TRUE(
            senders.back()->SendUnfinishedText(e2e::VersionRequestOfSize((1U << 20) - 64), (1U << 20) - (1 << 16)));
        served.Call(kVersionRequest);
    }
    ASSERT_FALSE(Drops(*service).empty());
    for (const auto& drop : Drops(*service)) EXPECT_LT(drop.held, 2U << 20);
    const auto reply = reader.ReadFrame(30s);
    ASSERT_TRUE(reply);
    EXPECT_GT(reply->size(), kReply);
    EXPECT_NE(reply->find(R"("method":"getVersion")"), std::string::npos);
}

TEST_F(LimitsTest, UnfinishedMessagesAndHandshakesAreClosedAfterTheTimeLimit) {
    const auto service = Start(R"("incompleteTimeout":2)");
    e2e::WsClient idle(service->port());
    idle.Call(kVersionRequest);

    std::vector<std::unique_ptr<e2e::RawClient>> holders;
    for (int i = 0; i < 4; ++i) {
        holders.push_back(std::make_unique<e2e::RawClient>(service->port()));
        ASSERT_TRUE(holders.back()->SendUnfinishedText(e2e::VersionRequestOfSize(1 << 20), 1 << 19));
    }
    e2e::RawClient handshake(service->port(), false);
    ASSERT_TRUE(handshake.SendBytes("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));

    for (const auto& holder : holders) EXPECT_TRUE(holder->WaitClosedByService(30s));
    EXPECT_TRUE(handshake.WaitClosedByService(30s));
    // Idle between whole messages since before the holders began, so for
    // longer than the limit that closed them: still served.
    EXPECT_NE(idle.Call(kVersionRequest).find("getVersion"), std::string::npos);
}

}  // namespace
