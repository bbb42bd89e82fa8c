/*
 * Checks the JSON calls to the gateway and to the USB agent: what is sent, and how each reply
 * turns into a result. The Gateway fixture starts an HTTPS fake with a certificate chosen by the
 * test, while Agent starts a plain HTTP one in SetUp. Each test sets a reply, makes the call
 * through CHttpClient and then inspects the result, the recorded requests or the log files. The
 * gateway's answer is reduced to yes or no, whereas the agent's calls tell success, a refusal, an
 * unusable reply and a failed send apart.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CloudTestEnv.h"
#include "FakeJsonService.h"
#include "HttpClient.h"

namespace {

using cloudtest::CloudTest;
using fakes::FakeJsonService;

const std::string kGatewayCom = std::string(cloudtest::kGatewayPrefix) + "com";

class Gateway : public CloudTest {
protected:
    // Starts the fake and routes one gateway name to it. Only the given suffix is routed, so a
    // request for another one ends on the closed port. The certificate is passed by address and
    // must outlive the fake, which those from certs() do.
    void start(const fakes::ServerCert& cert, const std::string& suffix = "com") {
        gateway = std::make_unique<FakeJsonService>(&cert);
        route(cloudtest::kGatewayPrefix + suffix, 443, gateway->port());
    }
    std::unique_ptr<FakeJsonService> gateway;
};

TEST_F(Gateway, AsksForTheTaskOfTheToken) {
    start(cloudtest::certs().gateway);
    gateway->setReply(R"({"code":0,"result":true})");
    EXPECT_TRUE(CHttpClient::IsAuthorized("DORI-0001", "task-42"));
    const auto requests = gateway->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/common/order/dori/checkunlock");
    EXPECT_EQ(requests[0].header("Host"), kGatewayCom);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("UKEYTOKEN"), "");
    // Compared as text, so the order of the keys and the lack of spaces count too.
    EXPECT_EQ(requests[0].body, R"({"doriNo":"DORI-0001","value":"task-42"})");
}

// Only the "invalid" name is routed, so the call can succeed only if the suffix is read at the
// time of the call. The gateway certificate covers both names, and TearDown puts "com" back.
TEST_F(Gateway, DomainSuffixFollowsSetUrl) {
    EXPECT_EQ(CHttpClient::m_url, "com");
    start(cloudtest::certs().gateway, "invalid");
    gateway->setReply(R"({"code":0,"result":true})");
    CHttpClient::m_url = "invalid";
    EXPECT_TRUE(CHttpClient::IsAuthorized("D", "T"));
    ASSERT_EQ(gateway->requests().size(), 1u);
    EXPECT_EQ(gateway->requests()[0].header("Host"), std::string(cloudtest::kGatewayPrefix) + "invalid");
}

// The certificate carries the right name but comes from the stranger CA. The reply would mean yes,
// so the refusal can come only from the failed handshake.
TEST_F(Gateway, UnverifiedGatewayIsNeverAsked) {
    start(cloudtest::certs().untrusted);
    gateway->setReply(R"({"code":0,"result":true})");
    EXPECT_FALSE(CHttpClient::IsAuthorized("D", "T"));
    EXPECT_TRUE(gateway->requests().empty());
}

struct GatewayCase {
    const char* name;
    std::string reply;
};

class GatewayRefusal : public Gateway, public ::testing::WithParamInterface<GatewayCase> {};

// No reply may be mistaken for a yes: a wrong type, a missing field or unreadable text counts the
// same as a plain false.
TEST_P(GatewayRefusal, AnythingButCodeZeroAndTrueIsNo) {
    start(cloudtest::certs().gateway);
    gateway->setReply(GetParam().reply);
    EXPECT_FALSE(CHttpClient::IsAuthorized("D", "T"));
}

// Most cases change one detail of the accepted reply. 0.0 equals zero but is not an integer, and
// "0" is text, so both are refused; the array holds an acceptable object but is not one itself.
INSTANTIATE_TEST_SUITE_P(Replies, GatewayRefusal,
                         ::testing::Values(GatewayCase{"ResultFalse", R"({"code":0,"result":false})"},
                                           GatewayCase{"CodeAsString", R"({"code":"0","result":true})"},
                                           GatewayCase{"CodeAsDouble", R"({"code":0.0,"result":true})"},
                                           GatewayCase{"CodeNonZero", R"({"code":1,"result":true})"},
                                           GatewayCase{"NoResult", R"({"code":0})"},
                                           GatewayCase{"ResultAsString", R"({"code":0,"result":"true"})"},
                                           GatewayCase{"Array", R"([{"code":0,"result":true}])"},
                                           GatewayCase{"NotJson", "<html>bad gateway</html>"},
                                           GatewayCase{"Empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

class Agent : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        agent = std::make_unique<FakeJsonService>();
        // The port is the one in the agent URL that the base SetUp installs; a different one would
        // leave the route unused.
        route(cloudtest::kAgentHost, 8001, agent->port());
    }
    std::unique_ptr<FakeJsonService> agent;
};

// The quote in the password shows that values are escaped as JSON, and the empty port password
// that an empty value is still sent. No reply is set, so the fake's default one has to count as
// success.
TEST_F(Agent, ConnectPostsTheSevenValues) {
    const CResult r = CHttpClient::ConnectDori("10.1.2.3", "33000", "pw\"1", "80", "4", "", "1");
    EXPECT_EQ(r.ErrorCode(), 0);
    const auto requests = agent->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/usbapi/sync/connect");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body,
              R"({"usbserver_ip":"10.1.2.3","usbserver_port":"33000","usb_server_password":"pw\"1",)"
              R"("usbweb_port":"80","usb_port_number":"4","usb_port_password":"","usb_port_connected":"1"})");
}

TEST_F(Agent, HotplugPostsTheFourValues) {
    EXPECT_EQ(CHttpClient::HotplugDori("10.1.2.3", "80", "4", "-1").ErrorCode(), 0);
    const auto requests = agent->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/usbapi/usbpower");
    EXPECT_EQ(requests[0].body, R"({"usbserver_ip":"10.1.2.3","usbweb_port":"80","usb_port_number":"4","power":"-1"})");
}

struct AgentCase {
    const char* name;
    std::string reply;
    // Expected ErrorCode(): 0 for success, 999 for a refusal by the agent, 39 for a reply that
    // cannot be used.
    int code;
    std::string message;
};

class AgentReply : public Agent, public ::testing::WithParamInterface<AgentCase> {};

TEST_P(AgentReply, OnlyTheTextZeroIsSuccess) {
    agent->setReply(GetParam().reply);
    // Both calls are made before the loop body runs, and both get the same reply, so they must
    // judge it alike.
    for (const CResult& r : {CHttpClient::ConnectDori("ip", "33000", "pw", "80", "4", "", "1"),
                             CHttpClient::HotplugDori("ip", "80", "4", "1")}) {
        EXPECT_EQ(r.ErrorCode(), GetParam().code);
        EXPECT_EQ(r.GetErrorMsg(), GetParam().message);
    }
}

// The code must be exactly the text "0": the number 0 and "00" both give 999, together with the
// agent's own message. A failure whose message is missing or not text has nothing to pass on and
// becomes 39, as does a reply that is no JSON object.
INSTANTIATE_TEST_SUITE_P(
    Replies, AgentReply,
    ::testing::Values(AgentCase{"TextZero", R"({"code":"0","message":"ok"})", 0, "成功"},
                      AgentCase{"NumberZero", R"({"code":0,"message":"端口未连接"})", 999, "端口未连接"},
                      AgentCase{"DoubleZeroText", R"({"code":"00","message":"busy"})", 999, "busy"},
                      AgentCase{"FailureWithoutMessage", R"({"code":"5"})", 39, "Json 格式化失败"},
                      AgentCase{"MessageNotText", R"({"code":"5","message":5})", 39, "Json 格式化失败"},
                      AgentCase{"NotAnObject", R"(["0"])", 39, "Json 格式化失败"},
                      AgentCase{"NotJson", "agent error", 39, "Json 格式化失败"}),
    [](const auto& info) { return std::string(info.param.name); });

// The log files are shared by the tests of a run, so the reply, the address and the passwords are
// unusual strings that no other test here writes. The hotplug parameters may be logged in full
// because they hold no password; for the connect call, only the response is looked for.
TEST_F(Agent, RepliesReachTheLibraryLogButPasswordsNever) {
    agent->setReply("agent says <no json> 7f3c");
    EXPECT_EQ(CHttpClient::ConnectDori("ip", "33000", "console-pw-51d2", "80", "4", "port-pw-9a7e", "1").ErrorCode(),
              39);
    EXPECT_EQ(CHttpClient::HotplugDori("ip-hp", "80", "4", "-1").ErrorCode(), 39);
    const std::string library = cloudtest::logText("Pellix.log");
    EXPECT_NE(library.find("ConnectDori response:agent says <no json> 7f3c"), std::string::npos);
    EXPECT_NE(library.find(R"(HotplugDori parameter : {"usbserver_ip":"ip-hp","usbweb_port":"80",)"
                           R"("usb_port_number":"4","power":"-1"})"),
              std::string::npos);
    for (const char* file : {"Pellix.log", "Corvane.log", "Corvane_error.log"}) {
        const std::string text = cloudtest::logText(file);
        EXPECT_EQ(text.find("console-pw-51d2"), std::string::npos) << file;
        EXPECT_EQ(text.find("port-pw-9a7e"), std::string::npos) << file;
    }
}

// The new host has no route, so the catch-all entry sends it to the closed loopback port and the
// connection fails without a name lookup. With no reply at all the code is 36, not the 39 of an
// unreadable one.
TEST_F(Agent, UnreachableAgentIsASendFailure) {
    settings.usbAgentUrl = "http://unreachable.corvane.invalid:8001";
    install();
    for (const CResult& r : {CHttpClient::ConnectDori("ip", "33000", "pw", "80", "4", "", "1"),
                             CHttpClient::HotplugDori("ip", "80", "4", "1")}) {
        EXPECT_EQ(r.ErrorCode(), 36);
        EXPECT_EQ(r.GetErrorMsg(), "发送请求失败");
    }
}

}  // namespace
