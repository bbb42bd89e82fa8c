// How one message becomes one reply: faults of the request's shape and
// parameters, notifications, frame kinds and NUL bytes.
#include <gtest/gtest.h>

#include <chrono>

#include "RawClient.h"
#include "Rpc.h"
#include "TestBed.h"
#include "WsClient.h"

namespace {

using namespace e2e;

// GoogleTest builds this fixture anew for each test, so every test gets its own service and its
// own connection. Members are initialised in the order they are declared and destroyed in reverse:
// the client needs the port of a started service, and it goes away before the service, which goes
// away before the bed. Reordering them breaks this.
class RequestFrameTest : public ::testing::Test {
protected:
    e2e::TestBed bed;
    std::unique_ptr<e2e::Service> service = bed.Start();
    e2e::WsClient client{service->port()};
};

// `what` only labels a failure; `request` is the whole message sent and `reply` the whole text
// expected back.
struct FaultCase {
    const char* what;
    std::string request;
    std::string reply;
};

// All cases share one connection, so each also shows that the fault before it left the connection
// usable.
TEST_F(RequestFrameTest, RequestFaultsAreAnsweredAsErrors) {
    const std::string invalidParameters = FaultReply(-32602, "Invalid parameters");
    // An empty object still counts as a parameter, so `[{}]` is refused by a method that takes
    // none. Member names are matched by case: "url" leaves "URL" missing, and a null value is
    // refused like a missing one. The text that is not JSON has no id to echo, so its reply
    // carries a null id.
    const std::vector<FaultCase> cases = {
        {"object to a method without parameters", Request("getVersion", "[{}]"), invalidParameters},
        {"no parameters to a method with an object", Request("matchDeviceId"), invalidParameters},
        {"empty parameter list", Request("matchDeviceId", "[]"), invalidParameters},
        {"a string instead of an object", Request("matchDeviceId", R"(["A"])"), invalidParameters},
        {"two objects", Request("matchDeviceId", R"([{"deviceId":"A"},{}])"), invalidParameters},
        {"missing deviceId", Request("matchDeviceId", "[{}]"), invalidParameters},
        {"numeric deviceId", Request("matchDeviceId", R"([{"deviceId":5}])"), invalidParameters},
        {"missing URL", Request("setURL", R"([{"url":"cn"}])"), invalidParameters},
        {"null URL", Request("setURL", R"([{"URL":null}])"), invalidParameters},
        {"unregistered member", Request("SetConnection"), FaultReply(-32601, "Method not found: SetConnection")},
        {"other letter case", Request("GetVersion"), FaultReply(-32601, "Method not found: GetVersion")},
        {"not JSON", "getVersion", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: 3"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replies are compared as plain text, so member order and spacing count too.
        EXPECT_EQ(client.Call(c.request), c.reply);
    }
}

// Nothing at all answers a notification, whatever becomes of it: the next
// frame the client gets is the reply to its next request.
TEST_F(RequestFrameTest, NotificationGetsNoFrame) {
    using Opcode = websocketpp::frame::opcode::value;
    // None of these has an "id", which is what makes them notifications. The last three are an
    // unknown method, a missing member and surplus parameters, so even a faulty notification must
    // stay silent.
    const std::vector<std::pair<std::string, Opcode>> notifications = {
        {R"({"jsonrpc":"2.0","method":"resetPinStatus"})", websocketpp::frame::opcode::text},
        {R"({"jsonrpc":"2.0","method":"resetPinStatus"})", websocketpp::frame::opcode::binary},
        {R"({"jsonrpc":"2.0","method":"noSuchMethod","params":[{}]})", websocketpp::frame::opcode::text},
        {R"({"jsonrpc":"2.0","method":"matchDeviceId","params":[{}]})", websocketpp::frame::opcode::text},
        {R"({"jsonrpc":"2.0","method":"getVersion","params":[{},{}]})", websocketpp::frame::opcode::text},
    };
    // No notification above calls this method, so a stray reply to one of them cannot pass for the
    // reply expected here.
    const std::string version = Request("getDoriServerVersion");
    const std::string versionReply =
        e2e::Reply(R"({"DoriServerVersion":"","code":0,"message":"SUCCESS","method":"getDoriServerVersion"})");
    for (const auto& [notification, opcode] : notifications) {
        SCOPED_TRACE(notification);
        client.Send(notification, opcode);
        EXPECT_EQ(client.Call(version), versionReply);
    }
    // One whose id cannot be told, being no request at all, is answered.
    EXPECT_EQ(client.Call(R"({"jsonrpc":"2.0","method":5})"),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})");
}

TEST_F(RequestFrameTest, BinaryRequestIsAnsweredInABinaryFrame) {
    // Sent and received in two steps, since the opcode of the reply is checked as well as its
    // text.
    client.Send(Request("getDoriServerVersion"), websocketpp::frame::opcode::binary);
    const auto reply = client.Receive();
    // Stops the test here when no frame came, because the lines below dereference the reply.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->opcode, websocketpp::frame::opcode::binary);
    EXPECT_EQ(reply->payload,
              e2e::Reply(R"({"DoriServerVersion":"","code":0,"message":"SUCCESS","method":"getDoriServerVersion"})"));
}

// Replies leave ready framed for current clients; a client of the
// protocol's older draft is answered in that draft's framing.
TEST_F(RequestFrameTest, ClientOfTheOlderDraftIsAnsweredInItsOwnFraming) {
    e2e::RawClient older(service->port(), false);
    // ASSERT rather than EXPECT: without the handshake there is no connection on which the later
    // steps could mean anything.
    ASSERT_TRUE(older.HandshakeAsDraft76());
    ASSERT_TRUE(older.SendDraft76Text(Request("resetPinStatus")));
    EXPECT_EQ(older.ReadDraft76Message(std::chrono::seconds(20)), e2e::Reply(e2e::Success("resetPinStatus")));
    // The current client gets the same text from the same service, after the older one was served.
    EXPECT_EQ(client.Call(Request("resetPinStatus")), e2e::Reply(e2e::Success("resetPinStatus")));
}

TEST_F(RequestFrameTest, NulByteEndsThePayload) {
    // The NUL is added as a one-character string because appending the literal "\0" would add
    // nothing. The tail is an unclosed object, so reading past the NUL would spoil the parse.
    const std::string request = Request("getDoriServerVersion") + std::string(1, '\0') + "{trailing garbage";
    EXPECT_EQ(client.Call(request),
              e2e::Reply(R"({"DoriServerVersion":"","code":0,"message":"SUCCESS","method":"getDoriServerVersion"})"));
}

// The fault comes first on purpose: the second call succeeds only if a refused request leaves the
// connection open.
TEST_F(RequestFrameTest, ConnectionServesOneRequestAfterAnother) {
    EXPECT_EQ(client.Call(Request("matchDeviceId", "[{}]")), FaultReply(-32602, "Invalid parameters"));
    EXPECT_EQ(client.Call(Request("resetPinStatus")), e2e::Reply(e2e::Success("resetPinStatus")));
}

}  // namespace
