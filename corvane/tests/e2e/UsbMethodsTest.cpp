// The remote USB attach methods over the real service, against the fake
// USB-sharing agent.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeJsonService.h"
#include "LogScan.h"
#include "Ports.h"
#include "MethodFixture.h"
#include "Rpc.h"

namespace {

using namespace e2e;

// Recognisable, so that a leak into a log shows.
const std::string kConsolePassword = "UsbPass6613";

// Holds all five parameters the two methods demand. Only the server address, the console password
// and the port number turn up in the bodies the agent is expected to get; the account and the
// serial code appear in none of them.
std::string PortParams() {
    return NamedParams({{"lavo_server_ip", "10.20.30.40"},
                        {"lavo_console_account", "admin"},
                        {"lavo_console_password", kConsolePassword},
                        {"usb_serial_code", "SN-77"},
                        {"usb_port", "4"}});
}

// The service's setting that sends the agent's calls to `port`.
std::string AgentSetting(int port) { return "\"usbAgentUrl\":\"http://127.0.0.1:" + std::to_string(port) + "\""; }

// The agent is a fixture member, so its port is known before a test body calls Start and can go
// into the service's settings. GoogleTest builds a new fixture for each test, so requests counted
// in one test never include those of another.
class UsbMethodsTest : public e2e::MethodFixture {
protected:
    // Must be set before Start, so that the service can inherit it; libcurl takes "*" as no proxy
    // for any host, and the last argument replaces a value already present.
    void SetUp() override { ::setenv("no_proxy", "*", 1); }

    fakes::FakeJsonService agent;
};

// Ports 33000 and 80, the empty port password and the connected flag "1" are not among the
// parameters: the service adds them. The body is compared as text, so a change in field order or
// spacing fails too.
TEST_F(UsbMethodsTest, ConnectSendsThePortWithTheFixedValues) {
    Start(AgentSetting(agent.port()));
    agent.setReply(R"({"code":"0","message":"ok"})");
    EXPECT_EQ(Call("connectDoriByServer", PortParams()), Reply(Success("connectDoriByServer")));
    const auto requests = agent.requests();
    // Has to be an ASSERT: the lines below index the first request, which would be out of range on
    // an empty list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/usbapi/sync/connect");
    EXPECT_EQ(requests[0].body,
              R"({"usbserver_ip":"10.20.30.40","usbserver_port":"33000","usb_server_password":"UsbPass6613",)"
              R"("usbweb_port":"80","usb_port_number":"4","usb_port_password":"","usb_port_connected":"1"})");
}

// The transfer library and what it needs come in with the first transfer: a
// service that never reaches a peer does not carry them.
TEST_F(UsbMethodsTest, TransferLibraryIsOpenedByTheFirstTransfer) {
    Start(AgentSetting(agent.port()));
    // A call answered without the agent shows that the service is up and working while the library
    // is still unmapped; the check on the next line only means something before the first connect.
    EXPECT_EQ(Call("resetPinStatus", ""), Reply(Success("resetPinStatus")));
    EXPECT_FALSE(service->Maps("libcurl.so"));
    agent.setReply(R"({"code":"0","message":"ok"})");
    EXPECT_EQ(Call("connectDoriByServer", PortParams()), Reply(Success("connectDoriByServer")));
    EXPECT_TRUE(service->Maps("libcurl.so"));
    EXPECT_EQ(agent.requests().size(), 1u);
}

// Both calls go to the same target and differ only in the power value: request 0 must carry "-1"
// and request 1 "1", so the order is checked as well as the count.
TEST_F(UsbMethodsTest, DisconnectSwitchesThePowerOffThenOn) {
    Start(AgentSetting(agent.port()));
    agent.setReply(R"({"code":"0","message":"ok"})");
    EXPECT_EQ(Call("disconnectDoriByServer", PortParams()), Reply(Success("disconnectDoriByServer")));
    const auto requests = agent.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].target, "/usbapi/usbpower");
        EXPECT_EQ(requests[i].body, std::string(R"({"usbserver_ip":"10.20.30.40","usbweb_port":"80",)") +
                                        R"("usb_port_number":"4","power":")" + (i == 0 ? "-1" : "1") + "\"}");
    }
}

// `reply` is the raw body the agent returns; `code` and `message` are what the service's client
// must then receive.
struct FailureCase {
    const char* name;
    std::string reply;
    int code;
    std::string message;
};

class UsbAgentFailureTest : public UsbMethodsTest, public ::testing::WithParamInterface<FailureCase> {};

// The agent's own code is not passed on: "3" becomes 999 with the agent's message kept, while a
// body that is not JSON gives 39 and the service's own message.
TEST_P(UsbAgentFailureTest, TheAgentsFailureIsAnsweredAfterItsFirstCall) {
    Start(AgentSetting(agent.port()));
    agent.setReply(GetParam().reply);
    for (const std::string method : {"connectDoriByServer", "disconnectDoriByServer"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(Call(method, PortParams()), Reply(Answer(method, GetParam().code, GetParam().message)));
    }
    // One request for each method. Had disconnect gone on to switch the power on after the failed
    // first call, there would be three.
    EXPECT_EQ(agent.requests().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Replies, UsbAgentFailureTest,
                         ::testing::Values(FailureCase{"Refused", R"({"code":"3","message":"端口已被占用"})", 999,
                                                       "端口已被占用"},
                                           FailureCase{"NotJson", "<html>busy</html>", 39, "Json 格式化失败"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An agent that cannot be reached has its own code, 36, distinct from 39 for an unreadable reply
// and 999 for a refusal.
TEST_F(UsbMethodsTest, NoAgentListening) {
    const e2e::ReservedPort nothingListens;
    Start(AgentSetting(nothingListens.port()));
    for (const std::string method : {"connectDoriByServer", "disconnectDoriByServer"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(Call(method, PortParams()), Reply(Answer(method, 36, "发送请求失败")));
    }
}

// Two methods with two incomplete parameter sets make four calls, each refused with the JSON-RPC
// code for invalid parameters.
TEST_F(UsbMethodsTest, EveryParameterIsRequiredEvenThoseSentNowhere) {
    Start(AgentSetting(agent.port()));
    agent.setReply(R"({"code":"0","message":"ok"})");
    const std::string withoutAccount = NamedParams({{"lavo_server_ip", "10.20.30.40"},
                                                    {"lavo_console_password", kConsolePassword},
                                                    {"usb_serial_code", "SN-77"},
                                                    {"usb_port", "4"}});
    const std::string withoutSerial = NamedParams({{"lavo_server_ip", "10.20.30.40"},
                                                   {"lavo_console_account", "admin"},
                                                   {"lavo_console_password", kConsolePassword},
                                                   {"usb_port", "4"}});
    for (const std::string method : {"connectDoriByServer", "disconnectDoriByServer"})
        for (const std::string& params : {withoutAccount, withoutSerial}) {
            SCOPED_TRACE(method + " " + params);
            EXPECT_EQ(Call(method, params), e2e::FaultReply(-32602, "Invalid parameters"));
        }
    // The refusal comes before any transfer, so disconnect has not switched the power off either.
    EXPECT_TRUE(agent.requests().empty());
}

TEST_F(UsbMethodsTest, TheConsolePasswordReachesNoLogOrOutput) {
    Start(AgentSetting(agent.port()));
    agent.setReply(R"({"code":"0","message":"ok"})");
    EXPECT_EQ(Call("connectDoriByServer", PortParams()), Reply(Success("connectDoriByServer")));
    // A second connect takes the failure path, so the password is looked for after both a success
    // and a refusal.
    agent.setReply(R"({"code":"5","message":"refused"})");
    EXPECT_EQ(Call("connectDoriByServer", PortParams()), Reply(Answer("connectDoriByServer", 999, "refused")));
    // Stopped before the search, so that the service writes nothing more while the files are read.
    service->Stop();
    // The agent's reply is logged: the search does reach the logs.
    EXPECT_FALSE(e2e::FilesContaining(service->appDir(), {"refused"}).empty());
    // Comparing with an empty list, instead of testing for emptiness, makes a failure print the
    // files that hold the password.
    EXPECT_EQ(e2e::FilesContaining(service->appDir(), {kConsolePassword}), std::vector<std::string>{});
}

}  // namespace
