// What a client can make the service hold: message size, open connections
// and unread replies are capped.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RawClient.h"
#include "Rpc.h"
#include "TestBed.h"
#include "WsClient.h"

namespace {

using namespace std::chrono_literals;

const std::string kVersionRequest = e2e::Request("getVersion");

// A getVersion request whose string id makes it, and its reply, about `bytes` long.
std::string RequestOfSize(size_t bytes) {
    return R"({"jsonrpc":"2.0","method":"getVersion","id":")" + std::string(bytes, 'i') + R"("})";
}

class LimitsTest : public ::testing::Test {
protected:
    std::unique_ptr<e2e::Service> Start(const std::string& limits) { return bed.Start(e2e::ServiceConfig{{}, limits}); }

    e2e::TestBed bed;
};

TEST_F(LimitsTest, MessageOverTheCapClosesItsConnectionOnly) {
    const auto service = Start(R"("maxMessageBytes":2048)");
    e2e::WsClient other(service->port());
    e2e::RawClient big(service->port());
    ASSERT_TRUE(big.SendText(RequestOfSize(4096)));
    EXPECT_TRUE(big.WaitClosedByService(20s));
    EXPECT_NE(other.Call(RequestOfSize(1900)).find(R"("method":"getVersion")"), std::string::npos);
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
    // Freed memory is kept back by the address sanitizer; keep that small.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":quarantine_size_mb=16").c_str(), 1);
    const auto service = Start(R"("maxQueuedBytes":4194304)");
    e2e::WsClient warmUp(service->port());
    warmUp.Call(RequestOfSize(1 << 20));
    const long before = service->ResidentKib();

    constexpr int kRequests = 200;
    e2e::RawClient reader(service->port());
    int sent = 0;
    while (sent < kRequests && reader.SendText(RequestOfSize(1 << 20))) ++sent;
    EXPECT_TRUE(reader.WaitClosedByService(60s)) << sent << " requests sent";
    const long grown = service->ResidentKib() - before;
    // Without the cap it holds every reply: 200 MB.
    EXPECT_LT(grown, 80 * 1024) << sent << " requests sent";
    EXPECT_NE(warmUp.Call(kVersionRequest).find("getVersion"), std::string::npos);
}

}  // namespace
