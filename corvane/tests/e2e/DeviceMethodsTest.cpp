// The device and token-state methods, with no token and with two inserted
// tokens, checked by their exact reply texts.
#include <regex>

#include <gtest/gtest.h>

#include "Rpc.h"
#include "TestBed.h"
#include "WsClient.h"

namespace {

using namespace e2e;

// Sends device and token-state requests over one WebSocket connection and compares each reply as a
// whole text. The tests list cases of method, parameters and expected result, and ExpectReplies
// runs them in order, so a case sees the state left by those before it. One fixture has no token,
// the other inserts two before the service starts. Regular expressions stand in where a value may
// vary, such as the version or the free space.
struct Case {
    std::string method;
    // JSON text of the parameter array; empty for a request made without parameters.
    std::string params;
    // The result object only, with its keys in byte order: capitals come first, so "DoriCnt" and
    // "IsDoriLocked" stand before "code".
    std::string result;
};

void ExpectReplies(e2e::WsClient& client, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // Names the case in a failure message, which otherwise would point only at the shared
        // comparison below.
        SCOPED_TRACE(c.method + " " + c.params);
        EXPECT_EQ(client.Call(Request(c.method, c.params)), Reply(c.result));
    }
}

// Each test gets a store, a service and a connection of its own, so a selection made in one does
// not reach another.
class NoTokenTest : public ::testing::Test {
protected:
    e2e::TestBed bed;
    // Members are initialised in the order they are declared: the service needs the bed, and the
    // client needs the service's port. They are destroyed in reverse, so the client goes first.
    std::unique_ptr<e2e::Service> service = bed.Start();
    e2e::WsClient client{service->port()};
};

// Without a token some methods still succeed with an empty or default value, such as an empty
// "deviceId" list, a free space of 0 or a container list holding one empty text. Others, such as
// getDoriType and clearDori, answer with code 1.
TEST_F(NoTokenTest, MethodsAnswerWithoutAToken) {
    ExpectReplies(
        client,
        {
            {"updateDoriInfo", "", Success("updateDoriInfo")},
            {"getDeviceId", "", R"({"code":0,"deviceId":[],"message":"成功","method":"getDeviceId"})"},
            {"getCurrentDeviceId", "",
             R"({"code":0,"currentDevId":"","message":"SUCCESS","method":"getCurrentDeviceId"})"},
            {"matchDeviceId", R"([{"deviceId":"NOSUCHTOKEN"}])",
             R"({"code":1,"message":"设备名称错误","method":"matchDeviceId"})"},
            {"isNeedVerifyPin", "",
             R"({"code":0,"isNeedVerifyPin":true,"message":"SUCCESS","method":"isNeedVerifyPin"})"},
            {"isDoriLocked", "", R"({"IsDoriLocked":false,"code":0,"message":"SUCCESS","method":"isDoriLocked"})"},
            {"getDoriType", "", R"({"code":1,"message":"设备没有连接","method":"getDoriType"})"},
            {"clearDori", "", R"({"code":1,"message":"设备没有连接","method":"clearDori"})"},
            {"getDoriCnt", "", R"({"DoriCnt":[""],"code":0,"message":"成功","method":"getDoriCnt"})"},
            {"setURL", R"([{"URL":"cn"}])", Success("setURL")},
            {"setURL", R"([{"URL":""}])", Success("setURL")},
            {"resetPinStatus", "", Success("resetPinStatus")},
            {"getDoriFreeSpace", "", R"({"code":0,"freeSpace":0,"message":"SUCCESS","method":"getDoriFreeSpace"})"},
            {"getMacAddress", "", R"({"code":1,"message":"getMacAddress Failed","method":"getMacAddress"})"},
            {"getDoriServerVersion", "",
             R"({"DoriServerVersion":"","code":0,"message":"SUCCESS","method":"getDoriServerVersion"})"},
        });
}

TEST_F(NoTokenTest, VersionIsTheLibrarysText) {
    // Accepts any version of four numbers joined by dots, so a new version does not break the
    // test; the rest of the reply is fixed.
    const std::regex expected(
        R"(\{"jsonrpc":"2\.0","id":1,"result":\{"code":0,"message":"SUCCESS","method":"getVersion","version":"\d+\.\d+\.\d+\.\d+"\}\})");
    const std::string reply = client.Call(Request("getVersion"));
    EXPECT_TRUE(std::regex_match(reply, expected)) << reply;
    // An empty parameter array must give the same reply as no parameters at all.
    EXPECT_EQ(client.Call(Request("getVersion", "[]")), reply);
}

// Two inserted tokens: a PIN token holding an RSA certificate, then a token without PIN.
class TwoTokensTest : public ::testing::Test {
protected:
    // Creates the tokens and hands the same bed back, so that the service's initialiser can do
    // both in one expression, with the tokens inserted before the service starts. TOKENA goes in
    // first and is the one selected at the beginning.
    static e2e::TestBed& Prepared(e2e::TestBed& bed) {
        bed.tokens().Run(
            {"create", "--id", "TOKENA", "--pin", "123456", "--type", "1", "--alg", "rsa", "--cert", "--insert"});
        // Created without a PIN, which is why isNeedVerifyPin turns false once this token is
        // selected.
        bed.tokens().Run({"create", "--id", "TOKENB", "--type", "3", "--insert"});
        return bed;
    }

    e2e::TestBed bed;
    // Prepared(bed) runs before Start(), so `bed` has to stay declared above this member.
    std::unique_ptr<e2e::Service> service = Prepared(bed).Start();
    e2e::WsClient client{service->port()};
};

// No device is chosen here, so the answers are those of TOKENA: type "1" and a PIN still to be
// verified. For that reason clearDori is refused for want of a login, not for want of a device.
TEST_F(TwoTokensTest, MethodsAnswerForTheFirstInsertedToken) {
    ExpectReplies(
        client,
        {
            {"updateDoriInfo", "", Success("updateDoriInfo")},
            {"getDeviceId", "", R"({"code":0,"deviceId":["TOKENA","TOKENB"],"message":"成功","method":"getDeviceId"})"},
            {"getCurrentDeviceId", "",
             R"({"code":0,"currentDevId":"TOKENA","message":"SUCCESS","method":"getCurrentDeviceId"})"},
            {"isNeedVerifyPin", "",
             R"({"code":0,"isNeedVerifyPin":true,"message":"SUCCESS","method":"isNeedVerifyPin"})"},
            {"isDoriLocked", "", R"({"IsDoriLocked":false,"code":0,"message":"SUCCESS","method":"isDoriLocked"})"},
            {"getDoriType", "", R"({"code":0,"doriType":"1","message":"SUCCESS","method":"getDoriType"})"},
            {"clearDori", "", R"({"code":1,"message":"用户没有登录","method":"clearDori"})"},
            {"resetPinStatus", "", Success("resetPinStatus")},
            {"getMacAddress", "", R"({"code":1,"message":"getMacAddress Failed","method":"getMacAddress"})"},
        });
}

TEST_F(TwoTokensTest, ContainersAndFreeSpaceComeFromTheToken) {
    // Exactly one container with a name that is not empty; the name itself is left open. The
    // pattern also excludes ";" from it.
    const std::regex containers(
        R"(\{"jsonrpc":"2\.0","id":1,"result":\{"DoriCnt":\["[^";]+"\],"code":0,"message":"成功","method":"getDoriCnt"\}\})");
    const std::string cnt = client.Call(Request("getDoriCnt"));
    EXPECT_TRUE(std::regex_match(cnt, containers)) << cnt;

    // The first digit may not be 0, so the free space must be positive, where the service without
    // a token reports 0.
    const std::regex space(
        R"(\{"jsonrpc":"2\.0","id":1,"result":\{"code":0,"freeSpace":[1-9]\d*,"message":"SUCCESS","method":"getDoriFreeSpace"\}\})");
    const std::string free = client.Call(Request("getDoriFreeSpace"));
    EXPECT_TRUE(std::regex_match(free, space)) << free;
}

// The order of the cases is the test: select TOKENB, see its type and PIN state, then ask for an
// unknown device. That refusal must leave TOKENB selected.
TEST_F(TwoTokensTest, MatchDeviceIdSelectsForLaterRequests) {
    ExpectReplies(client,
                  {
                      {"matchDeviceId", R"([{"deviceId":"TOKENB"}])", Success("matchDeviceId")},
                      {"getCurrentDeviceId", "",
                       R"({"code":0,"currentDevId":"TOKENB","message":"SUCCESS","method":"getCurrentDeviceId"})"},
                      {"getDoriType", "", R"({"code":0,"doriType":"3","message":"SUCCESS","method":"getDoriType"})"},
                      {"isNeedVerifyPin", "",
                       R"({"code":0,"isNeedVerifyPin":false,"message":"SUCCESS","method":"isNeedVerifyPin"})"},
                      {"matchDeviceId", R"([{"deviceId":"TOKENC"}])",
                       R"({"code":1,"message":"设备名称错误","method":"matchDeviceId"})"},
                      {"getCurrentDeviceId", "",
                       R"({"code":0,"currentDevId":"TOKENB","message":"SUCCESS","method":"getCurrentDeviceId"})"},
                  });

    // The selection is the library's, shared by every client.
    e2e::WsClient other(service->port());
    EXPECT_EQ(other.Call(Request("getCurrentDeviceId")),
              Reply(R"({"code":0,"currentDevId":"TOKENB","message":"SUCCESS","method":"getCurrentDeviceId"})"));
}

}  // namespace
