// Token insertions and removals pushed to every open connection.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "LogScan.h"
#include "RawClient.h"
#include "Rpc.h"
#include "TestBed.h"
#include "WsClient.h"

namespace {

std::string Event(int status, const std::string& id) {
    return R"({"jsonrpc":"2.0","result":{"status":)" + std::to_string(status) +
           R"(,"method":"doriStatusChanged","deviceId":")" + id + R"(","code":0}})";
}

// Waits generously: the library notices the store's change on its own time.
void ExpectEvent(e2e::WsClient& client, const std::string& event) {
    const auto message = client.Receive(std::chrono::seconds(20));
    ASSERT_TRUE(message) << "no event";
    EXPECT_EQ(message->payload, event);
    EXPECT_EQ(message->opcode, websocketpp::frame::opcode::text);
}

// A cap for messages and queues at least twice the largest send buffer the
// kernel lets a socket grow to: of one reply near the cap, the kernel takes
// only a part from a client that does not read, and the rest stays held.
size_t QueueCap() {
    std::istringstream sendBuffers(e2e::FileText("/proc/sys/net/ipv4/tcp_wmem"));
    size_t least = 0, initial = 0, most = 0;
    sendBuffers >> least >> initial >> most;
    return std::max<size_t>(8U << 20, 2 * most);
}

class BroadcastTest : public ::testing::Test {
protected:
    static e2e::TestBed& Prepared(e2e::TestBed& bed) {
        bed.tokens().Run({"create", "--id", "TOKENA", "--pin", "123456", "--alg", "rsa", "--cert"});
        // The signing platform of the job test is on loopback: no proxy in between.
        ::setenv("no_proxy", "*", 1);
        return bed;
    }

    // Freed memory is filled with a byte no pointer holds: a walk over the
    // connections that stepped on from one its own step had dropped would
    // crash there, rather than read links left behind.
    static e2e::ServiceConfig Config() {
        e2e::ServiceConfig config;
        const std::string cap = std::to_string(QueueCap());
        config.extraSettings = R"("maxMessageBytes":)" + cap + R"(,"maxQueuedBytes":)" + cap;
        config.sanitizerOptions = "max_free_fill_size=4096:free_fill_byte=190";
        return config;
    }

    void ExpectPushToDropTheUnreadClient(e2e::WsClient& watcher, size_t pushBytes,
                                         const std::function<void(int)>& push);

    size_t QueueCapDrops() const {
        return e2e::Occurrences(e2e::FileText(service->appDir() + "/Logs/Corvane.log"), " bytes unread");
    }

    e2e::TestBed bed;
    std::unique_ptr<e2e::Service> service = Prepared(bed).Start(Config());
};

TEST_F(BroadcastTest, InsertionAndRemovalReachEveryConnection) {
    std::vector<std::unique_ptr<e2e::WsClient>> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<e2e::WsClient>(service->port()));

    bed.tokens().Insert("TOKENA");
    for (auto& client : clients) ExpectEvent(*client, Event(1, "TOKENA"));
    // The library's state already shows the token when the event arrives.
    EXPECT_EQ(clients[0]->Call(e2e::Request("getDeviceId")),
              e2e::Reply(R"({"code":0,"deviceId":["TOKENA"],"message":"成功","method":"getDeviceId"})"));

    bed.tokens().Remove("TOKENA");
    for (auto& client : clients) ExpectEvent(*client, Event(0, "TOKENA"));
}

// Every current client shares one ready frame; a client of the protocol's
// older draft still gets the event, in that draft's framing.
TEST_F(BroadcastTest, ClientOfTheOlderDraftGetsTheEventInItsOwnFraming) {
    e2e::RawClient older(service->port(), false);
    ASSERT_TRUE(older.HandshakeAsDraft76());
    e2e::WsClient current(service->port());
    // A round trip: the service has seen both connections open.
    EXPECT_EQ(current.Call(e2e::Request("resetPinStatus")), e2e::Reply(e2e::Success("resetPinStatus")));

    bed.tokens().Insert("TOKENA");
    ExpectEvent(current, Event(1, "TOKENA"));
    EXPECT_EQ(older.ReadDraft76Message(std::chrono::seconds(20)), Event(1, "TOKENA"));
}

TEST_F(BroadcastTest, ClosingConnectionDoesNotStopTheOthers) {
    e2e::WsClient first(service->port());
    e2e::WsClient second(service->port());
    auto closing = std::make_unique<e2e::WsClient>(service->port());

    closing->Close();
    bed.tokens().Insert("TOKENA");
    ExpectEvent(first, Event(1, "TOKENA"));
    ExpectEvent(second, Event(1, "TOKENA"));

    closing.reset();
    bed.tokens().Remove("TOKENA");
    ExpectEvent(first, Event(0, "TOKENA"));
    ExpectEvent(second, Event(0, "TOKENA"));
}

// A client leaves a reply unread that holds it just below its queue cap,
// with room for about twenty pushes of `pushBytes`; `push(count)` makes
// the count-th push and waits for it on `watcher`. The push that takes the
// client past its cap drops it during the walk over the connections, and
// still reaches the others, as do the pushes after it.
void BroadcastTest::ExpectPushToDropTheUnreadClient(e2e::WsClient& watcher, size_t pushBytes,
                                                    const std::function<void(int)>& push) {
    const size_t replyOfEmptyId = watcher.Call(e2e::VersionRequestOfSize(0)).size();
    e2e::RawClient unread(service->port());
    ASSERT_TRUE(unread.SendText(e2e::VersionRequestOfSize(QueueCap() - replyOfEmptyId - 20 * pushBytes)));
    // Its reply has begun to come: the request was handled, and the reply
    // stays held, the kernel taking only a part of it.
    ASSERT_TRUE(unread.WaitForUnread(std::chrono::seconds(60)));
    ASSERT_EQ(QueueCapDrops(), 0U);

    int pushes = 0;
    while (QueueCapDrops() == 0 && pushes < 60) ASSERT_NO_FATAL_FAILURE(push(pushes++)) << service->Output();
    EXPECT_EQ(QueueCapDrops(), 1U) << pushes << " pushes";
    EXPECT_TRUE(unread.WaitClosedByService(std::chrono::seconds(30)));
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(push(pushes++));
    EXPECT_NE(watcher.Call(e2e::Request("getVersion")).find(R"("method":"getVersion")"), std::string::npos);
}

TEST_F(BroadcastTest, TokenEventThatDropsAClientAtItsQueueCapGoesOnToTheOthers) {
    e2e::WsClient watcher(service->port());
    ExpectPushToDropTheUnreadClient(watcher, Event(1, "TOKENA").size(), [&](int count) {
        const int status = count % 2 == 0 ? 1 : 0;
        if (status == 1)
            bed.tokens().Insert("TOKENA");
        else
            bed.tokens().Remove("TOKENA");
        ExpectEvent(watcher, Event(status, "TOKENA"));
    });
}

// The next message on `client` other than a token event.
std::string NextNonEvent(e2e::WsClient& client) {
    for (;;) {
        const auto message = client.Receive(std::chrono::seconds(30));
        if (!message) return "";
        if (message->payload.find("doriStatusChanged") == std::string::npos) return message->payload;
    }
}

// A signing job's outcome, pushed from its own thread, takes the same road.
TEST_F(BroadcastTest, JobOutcomeThatDropsAClientAtItsQueueCapGoesOnToTheOthers) {
    // A token that signs without a PIN, and a platform that hands out one digest a job.
    bed.tokens().Run({"create", "--id", "TOKENB", "--type", "3", "--alg", "rsa", "--cert", "--insert"});
    fakes::FakePlatform platform(1);
    platform.checkSignatures();
    e2e::WsClient watcher(service->port());
    watcher.Send(e2e::Request("matchDeviceId", e2e::NamedParams({{"deviceId", "TOKENB"}})));
    ASSERT_EQ(NextNonEvent(watcher), e2e::Reply(e2e::Success("matchDeviceId")));
    const std::string job =
        e2e::Request("sign", e2e::NamedParams({{"signBean", R"({"contractId":"c-1","pages":[1]})"},
                                               {"service", "http://127.0.0.1:" + std::to_string(platform.port())}}));
    const std::string started = e2e::Reply(e2e::Answer("sign", 666, "成功"));
    const std::string outcome = R"({"jsonrpc":"2.0","result":{"method":"sign","code":0,"message":""}})";
    // The push may come before or after the job's answer.
    std::vector<std::string> expected{started, outcome};
    std::sort(expected.begin(), expected.end());
    const auto runJob = [&](int) {
        watcher.Send(job);
        std::vector<std::string> messages{NextNonEvent(watcher), NextNonEvent(watcher)};
        std::sort(messages.begin(), messages.end());
        ASSERT_EQ(messages, expected);
    };
    ASSERT_NO_FATAL_FAILURE(runJob(0));
    ExpectPushToDropTheUnreadClient(watcher, outcome.size(), runJob);
}

TEST_F(BroadcastTest, EventWithoutConnectionsLeavesTheServiceServing) {
    bed.tokens().Insert("TOKENA");
    const std::string inserted =
        e2e::Reply(R"({"code":0,"deviceId":["TOKENA"],"message":"成功","method":"getDeviceId"})");
    e2e::WsClient client(service->port());
    std::string reply;
    for (int i = 0; i < 200 && reply != inserted; ++i) {
        client.Send(e2e::Request("getDeviceId"));
        // The insertion may still be pushed to this late client; only replies count here.
        do {
            auto message = client.Receive();
            ASSERT_TRUE(message);
            reply = message->payload;
        } while (reply == Event(1, "TOKENA"));
        if (reply != inserted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(reply, inserted);

    bed.tokens().Remove("TOKENA");
    auto message = client.Receive(std::chrono::seconds(20));
    if (message && message->payload == Event(1, "TOKENA")) message = client.Receive(std::chrono::seconds(20));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->payload, Event(0, "TOKENA"));
}

}  // namespace
