// The service under the load that threads meet in: token events and job
// pushes while connections open and drop, and a process with no
// descriptors left. Run in the thread-sanitizer build too.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "FakePlatform.h"
#include "LogScan.h"
#include "RawClient.h"
#include "Rpc.h"
#include "TestBed.h"
#include "WsClient.h"
#include "support/WaitUntil.h"

// GCC names the address sanitizer with a macro, clang as a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_E2E_ADDRESS_SANITIZER
#endif
#endif

namespace {

using namespace std::chrono_literals;

// Pushes of signing jobs that a connection receives within the time.
int JobPushes(e2e::WsClient& client, int expected) {
    int pushes = 0;
    while (pushes < expected) {
        const auto message = client.Receive(60s);
        if (!message) break;
        if (message->payload == R"({"jsonrpc":"2.0","result":{"method":"sign","code":0,"message":""}})") ++pushes;
    }
    return pushes;
}

// True when the connection answers a request; pushes before the reply are passed over.
bool StillAnswers(e2e::WsClient& client) {
    client.Send(e2e::Request("getVersion"));
    while (const auto message = client.Receive(30s)) {
        if (message->payload.find(R"("method":"getVersion")") != std::string::npos) return true;
    }
    return false;
}

TEST(ConcurrencyTest, PushesReachTheOpenConnectionsWhileOthersComeAndGo) {
    ::setenv("no_proxy", "*", 1);
    e2e::TestBed bed;
    bed.tokens().Run({"create", "--id", "SIGNER", "--type", "3", "--cert", "--insert"});
    bed.tokens().Run({"create", "--id", "VISITOR"});
    fakes::FakePlatform platform(2);
    platform.checkSignatures();
    const auto service = bed.Start();
    e2e::WsClient observer(service->port());
    e2e::WsClient requester(service->port());

    std::atomic<bool> running{true};
    std::vector<std::thread> churn;
    for (int t = 0; t < 6; ++t) {
        churn.emplace_back([&, t] {
            while (running) {
                try {
                    e2e::RawClient client(service->port());
                    client.SendText(e2e::Request("getDeviceId"));
                    if (t % 2 == 0) client.Abort();
                } catch (const std::exception&) {
                    // Refused while the service is busy: try again.
                }
            }
        });
    }
    // Rounds of jobs at once, each ending in a push to every open connection.
    constexpr int kRounds = 4;
    constexpr int kJobs = 10;
    const std::string params =
        e2e::NamedParams({{"signBean", "{}"}, {"service", "http://127.0.0.1:" + std::to_string(platform.port())}});
    int pushes = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kJobs; ++i) requester.Send(e2e::Request("sign", params));
        bed.tokens().Insert("VISITOR");
        bed.tokens().Remove("VISITOR");
        pushes += JobPushes(observer, kJobs);
    }
    running = false;
    for (auto& th : churn) th.join();
    EXPECT_EQ(pushes, kRounds * kJobs);
    EXPECT_TRUE(StillAnswers(observer));
}

// With every descriptor taken, accepting rests between attempts: the error
// is logged a few times, not thousands, and the service serves again once
// descriptors are free.
TEST(ConcurrencyTest, DescriptorLimitPausesAcceptingWithoutSpinning) {
#if defined(__SANITIZE_ADDRESS__) || defined(CORVANE_E2E_ADDRESS_SANITIZER)
    // The undefined-behaviour checks need descriptors of their own to judge
    // an object, so without any they report faults that are not there.
    GTEST_SKIP() << "run in the thread-sanitizer build";
#endif
    e2e::TestBed bed;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 48;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::unique_ptr<e2e::Service> service;
    try {
        service = bed.Start();
    } catch (...) {
        ::setrlimit(RLIMIT_NOFILE, &saved);
        throw;
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    {
        // They never shake hands, so each holds a descriptor until the
        // service's handshake time-out.
        std::vector<std::unique_ptr<e2e::RawClient>> idle;
        for (int i = 0; i < 80; ++i) idle.push_back(std::make_unique<e2e::RawClient>(service->port(), false));
        // The WebSocket library's error lines go to the service's log.
        const auto failures = [&] {
            return e2e::Occurrences(e2e::FileText(service->appDir() + "/Logs/Corvane.log"), "handle_accept");
        };
        ASSERT_TRUE(pellix::test::WaitUntil([&] { return failures() > 0; })) << "the limit was not reached";
        // Counted over a span from the first failure: resting between
        // attempts, it fails at most once a rest in it; spinning, thousands.
        const size_t first = failures();
        std::this_thread::sleep_for(2s);
        EXPECT_LT(failures() - first, 40u);
    }
    EXPECT_TRUE(e2e::ServedSoon(service->port()));
}

}  // namespace
