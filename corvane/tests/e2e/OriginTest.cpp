// Which handshakes the service serves: a native client (no Origin header)
// always, a web page only from an origin listed in the settings.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "LogScan.h"
#include "RawClient.h"
#include "Rpc.h"
#include "TestBed.h"
#include "WsClient.h"

namespace {

using namespace e2e;

const std::string kSigningPage = "https://sign.corvane.test";
const std::string kLocalPage = "http://127.0.0.1:8080";

class OriginTest : public ::testing::Test {
protected:
    void Start(const std::string& settings) { service = bed.Start({{}, settings}); }

    // A connection from `origin` ("" for none) is served: it gets its answer.
    void ExpectServed(const std::string& origin) {
        SCOPED_TRACE("origin " + origin);
        e2e::WsClient client(service->port(), std::chrono::seconds(10), origin);
        EXPECT_EQ(client.Call(Request("resetPinStatus")), Reply(Success("resetPinStatus")));
    }

    // A handshake from `origin` is refused with 403, and the refusal logged once with the origin.
    void ExpectRefused(const std::string& origin) {
        SCOPED_TRACE("origin " + origin);
        try {
            e2e::WsClient client(service->port(), std::chrono::seconds(10), origin);
            ADD_FAILURE() << "served";
        } catch (const e2e::WsClient::Refused& refused) {
            EXPECT_EQ(refused.status, 403);
        }
        EXPECT_EQ(e2e::Occurrences(Log(), "拒绝来源不在允许列表中的连接: " + origin + " "), 1u);
    }

    std::string Log() const { return e2e::FileText(service->appDir() + "/Logs/Corvane.log"); }

    e2e::TestBed bed;
    std::unique_ptr<e2e::Service> service;
};

TEST_F(OriginTest, OnlyListedPagesAndNativeClientsAreServed) {
    Start(R"("allowedOrigins":[")" + kSigningPage + R"(",")" + kLocalPage + R"("])");
    ExpectServed("");
    ExpectServed(kSigningPage);
    ExpectServed(kLocalPage);
    for (const std::string origin :
         {"https://other.corvane.test", "null", "http://sign.corvane.test", "https://sign.corvane.test:8443",
          "https://sign.corvane.test.other.test", "http://127.0.0.1:8081", "https://SIGN.corvane.test"}) {
        ExpectRefused(origin);
    }
    // A refused page leaves the service serving everyone else.
    ExpectServed(kSigningPage);
}

struct VersionCase {
    const char* name;
    std::string headers;
    int status;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class OriginVersionTest : public OriginTest, public ::testing::WithParamInterface<VersionCase> {};

// Versions 7 and 8 of the protocol name the page in "Sec-WebSocket-Origin";
// a page gets the same check whichever header and version it sends.
TEST_P(OriginVersionTest, EveryVersionGetsTheOriginCheck) {
    Start(R"("allowedOrigins":[")" + kSigningPage + R"("])");
    e2e::RawClient raw(service->port(), false);
    EXPECT_EQ(raw.HandshakeStatus(GetParam().headers), GetParam().status);
    ExpectServed(kSigningPage);
}

const std::string kOther = "https://other.corvane.test";

INSTANTIATE_TEST_SUITE_P(
    Handshakes, OriginVersionTest,
    ::testing::Values(VersionCase{"V8UnlistedOrigin", "Sec-WebSocket-Version: 8\r\nOrigin: " + kOther + "\r\n", 403},
                      VersionCase{"V8UnlistedWebSocketOrigin",
                                  "Sec-WebSocket-Version: 8\r\nSec-WebSocket-Origin: " + kOther + "\r\n", 403},
                      VersionCase{"V7UnlistedWebSocketOrigin",
                                  "Sec-WebSocket-Version: 7\r\nSec-WebSocket-Origin: " + kOther + "\r\n", 403},
                      VersionCase{"V13UnlistedWebSocketOrigin",
                                  "Sec-WebSocket-Version: 13\r\nOrigin: " + kSigningPage +
                                      "\r\nSec-WebSocket-Origin: " + kOther + "\r\n",
                                  403},
                      VersionCase{"V8ListedOrigin",
                                  "Sec-WebSocket-Version: 8\r\nSec-WebSocket-Origin: " + kSigningPage + "\r\n", 101},
                      VersionCase{"V8NativeClient", "Sec-WebSocket-Version: 8\r\n", 101}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OriginTest, WithoutAListNoPageIsServed) {
    Start("");
    ExpectRefused(kSigningPage);
    ExpectRefused("null");
    ExpectServed("");
}

}  // namespace
