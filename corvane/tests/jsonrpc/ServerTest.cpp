/*
 * Sends whole request texts through a jsonrpc::Server and compares the answers byte for byte. The
 * server picks a format handler by content type, reads the request, lets its dispatcher call a
 * TestHandler method and writes the response; failures on the way come back as error responses.
 * The fixture does the wiring, and the exchange table supplies the bulk of the cases. Small
 * builders compose requests and answers, so that a row shows only what is special about it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "TextOf.h"
#include "jsonrpc/Fault.h"
#include "jsonrpc/JsonFormatHandler.h"
#include "jsonrpc/MethodDirectory.h"
#include "jsonrpc/Server.h"

using namespace std::string_literals;
using jsonrpc::ValueMap;

namespace {

// Methods of both shapes, and methods that fail in every way a method can.
class TestHandler {
public:
    // The order of the entries here does not matter: answers are written in key order, which is
    // why the expected text begins with "code".
    ValueMap GetVersion() { return {{"method", "getVersion"}, {"code", 0}, {"message", "SUCCESS"}}; }
    ValueMap VerifyPin(const ValueMap& params) {
        ValueMap result{{"method", "verifyPin"}};
        // A missing "pin", or one that is not a string, has to be answered as invalid parameters
        // (-32602), not as a failure inside the method with code 0. A string with a NUL in it is
        // still accepted.
        result["pin"] = params.at("pin").AsString();
        result["code"] = 0;
        return result;
    }
    // Hands the parameters back unchanged, so that a row shows how values were read and how they
    // are written.
    ValueMap Echo(const ValueMap& params) { return params; }
    // A standard exception is answered with code 0 and its what() text.
    ValueMap FailStandard() { throw std::runtime_error("token removed"); }
    // An int has no text to pass on, so the answer says "unknown error", also with code 0.
    ValueMap FailOther() { throw 42; }
    // A fault keeps its own code and message, here -32603 and "Internal error".
    ValueMap FailFault() { throw jsonrpc::InternalErrorFault(); }
};

// Built on first use and then shared by the tests. It ties names to member functions without an
// object, so each fixture can refer it to a handler of its own. Names must match exactly:
// "getversion" and "GetVersion" are both unknown.
const jsonrpc::MethodDirectory<TestHandler>& Methods() {
    static const jsonrpc::MethodDirectory<TestHandler> directory = [] {
        jsonrpc::MethodDirectory<TestHandler> table;
        table.AddMethod("getVersion", &TestHandler::GetVersion);
        table.AddMethod("verifyPin", &TestHandler::VerifyPin);
        table.AddMethod("echo", &TestHandler::Echo);
        table.AddMethod("failStandard", &TestHandler::FailStandard);
        table.AddMethod("failOther", &TestHandler::FailOther);
        table.AddMethod("failFault", &TestHandler::FailFault);
        return table;
    }();
    return directory;
}

// Gives each test a fresh server with the JSON format handler and the methods above. Members are
// destroyed in reverse order, so the server goes before the two handlers it was given; keep it
// declared last.
class ServerTest : public ::testing::Test {
protected:
    ServerTest() {
        server.RegisterFormatHandler(json);
        server.GetDispatcher().Refer(Methods(), handler);
    }

    std::string Answer(const std::string& request) {
        const auto data = server.HandleRequest(request, "application/json");
        // A null result means that no format handler took the content type. It gets a text of its
        // own to keep it apart from the empty answer to a notification.
        return data ? TextOf(*data) : "<no handler>";
    }

    TestHandler handler;
    jsonrpc::JsonFormatHandler json;
    jsonrpc::Server server;
};

// One request and the full answer expected to it.
struct Exchange {
    // Used as the test's name, so it must be unique and made of letters, digits or underscores.
    const char* name;
    // A std::string rather than a char pointer, because some requests contain NUL bytes that must
    // reach the server.
    std::string request;
    // Empty when no answer is due, as for a notification that could be read.
    std::string response;
};

// Puts the version in front of the given members: passing "id":1 gives {"jsonrpc":"2.0","id":1}.
std::string Call(const std::string& members) { return R"({"jsonrpc":"2.0",)" + members + "}"; }

// Both arguments are inserted as raw JSON, so a string id has to bring its own quotes.
std::string Result(const std::string& id, const std::string& result) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + result + "}";
}

// The id is raw JSON here too. The message is placed between quotes without escaping, so a row
// whose message contains a quote passes it already escaped, as MethodNameEscaped does.
std::string Error(const std::string& id, int code, const std::string& message) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":)" + std::to_string(code) + R"(,"message":")" +
           message + R"("}})";
}

const std::string kVersion = R"({"code":0,"message":"SUCCESS","method":"getVersion"})";
// A request refused as invalid is answered with a null id, even where it carried a usable one:
// NoVersion sends id 1 and still gets null.
const std::string kInvalidRequest = Error("null", -32600, "Invalid request");
// Parameters are judged after the request itself has been accepted, so this error carries the
// request's id.
const std::string kInvalidParameters = Error("1", -32602, "Invalid parameters");

// A "params" list of `count` empty objects.
std::string ParamsOfEmptyObjects(int count) {
    // The first object is written without a comma, so the loop adds count - 1 more: a count of 3
    // gives [{},{},{}].
    std::string list = "[{}";
    for (int i = 1; i < count; ++i) list += ",{}";
    return list + "]";
}

// A request whose only parameter holds arrays nested to the given total depth.
std::string NestedRequest(int depth) {
    // A depth of 64 gives 61 arrays and is the deepest accepted; 65 gives 62 and ends in parse
    // error 16. The depth must not be below 3, since a negative count would turn into a huge
    // string length.
    const int arrays = depth - 3;  // the request object, "params" and the parameter object
    return Call(R"("method":"echo","id":1,"params":[{"x":)" + std::string(arrays, '[') + std::string(arrays, ']') +
                "}]");
}

std::string NestedResult(int depth) {
    // Takes the same depth as NestedRequest so that the number of arrays matches. The answer
    // itself is one level shallower, as it has no "params" list around the object.
    const int arrays = depth - 3;
    return Result("1", R"({"x":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}");
}

// Unreadable texts and invalid requests are answered with a null id, later errors with the id
// sent. The version, method name and string id end at their first NUL, while parameter names and
// values keep theirs. Of repeated members the first counts. An id must be a string, null or a
// 64-bit integer, so 1.0 and 1e2 are refused. Leaving "id" out makes a notification, but an id of
// null does not. A notification stays unanswered even if its method fails or is unknown, yet gets
// an error if it is no valid request.
const Exchange kExchanges[] = {
    // Texts that are not one JSON value.
    {"Empty", "", Error("null", -32700, "Parse error: 1")},
    {"Blank", "   ", Error("null", -32700, "Parse error: 1")},
    {"BlankLines", "\r\n\t", Error("null", -32700, "Parse error: 1")},
    {"SecondValue", Call(R"("method":"getVersion","id":1)") + " {}", Error("null", -32700, "Parse error: 2")},
    {"NotJson", "getVersion", Error("null", -32700, "Parse error: 3")},
    {"Comment", "/**/" + Call(R"("method":"getVersion","id":1)"), Error("null", -32700, "Parse error: 3")},
    {"TrailingComma", Call(R"("method":"getVersion","id":1,)"), Error("null", -32700, "Parse error: 4")},
    {"NaNLiteral", Call(R"("method":"echo","id":1,"params":[{"x":NaN}])"), Error("null", -32700, "Parse error: 3")},
    {"NumberTooBig", Call(R"("method":"echo","id":1,"params":[{"x":1e400}])"),
     Error("null", -32700, "Parse error: 13")},
    {"Unterminated", R"({"jsonrpc":"2.0","method":"getVersion","id":1)", Error("null", -32700, "Parse error: 6")},
    {"TooDeep", NestedRequest(65), Error("null", -32700, "Parse error: 16")},
    {"DeepestAccepted", NestedRequest(64), NestedResult(64)},
    {"HugeOpenArray", std::string(300000, '['), Error("null", -32700, "Parse error: 16")},
    {"TextEndsAtNul", Call(R"("method":"getVersion","id":1)") + "\0garbage"s, Result("1", kVersion)},
    {"NulBeforeRoot", "\0"s + Call(R"("method":"getVersion","id":1)"), Error("null", -32700, "Parse error: 1")},

    // Roots that are not a request object.
    {"EmptyBatch", "[]", kInvalidRequest},
    {"Batch", "[" + Call(R"("method":"getVersion","id":1)") + "," + Call(R"("method":"getVersion","id":2)") + "]",
     kInvalidRequest},
    {"StringRoot", R"("getVersion")", kInvalidRequest},
    {"NumberRoot", "1", kInvalidRequest},
    {"TrueRoot", "true", kInvalidRequest},
    {"NullRoot", "null", kInvalidRequest},

    // Version.
    {"NoVersion", R"({"method":"getVersion","id":1})", kInvalidRequest},
    {"NoVersionNotification", R"({"method":"getVersion"})", kInvalidRequest},
    {"VersionWithSpace", R"({"jsonrpc":"2.0 ","method":"getVersion","id":1})", kInvalidRequest},
    {"VersionAsNumber", R"({"jsonrpc":2.0,"method":"getVersion","id":1})", kInvalidRequest},
    {"OldVersion", R"({"jsonrpc":"1.0","method":"getVersion","id":1})", kInvalidRequest},
    {"VersionEndsAtNul", R"({"jsonrpc":"2.0\u0000x","method":"getVersion","id":1})", Result("1", kVersion)},
    {"FirstVersionCounts", R"({"jsonrpc":"2.0","jsonrpc":"1.0","method":"getVersion","id":1})", Result("1", kVersion)},

    // Method name.
    {"NoMethod", Call(R"("id":1)"), kInvalidRequest},
    {"MethodAsNumber", Call(R"("method":1,"id":1)"), kInvalidRequest},
    {"MethodNotFound", Call(R"("method":"noSuchMethod","id":1)"), Error("1", -32601, "Method not found: noSuchMethod")},
    {"MethodCaseDiffers", Call(R"("method":"GetVersion","id":1)"), Error("1", -32601, "Method not found: GetVersion")},
    {"MethodAllLowerCase", Call(R"("method":"getversion","id":1)"), Error("1", -32601, "Method not found: getversion")},
    {"EmptyMethod", Call(R"("method":"","id":1)"), Error("1", -32601, "Method not found: ")},
    {"MethodNameEscaped", Call(R"("method":"a\"b","id":1)"), Error("1", -32601, R"(Method not found: a\"b)")},
    {"MethodEndsAtNul", Call(R"("method":"getVersion\u0000x","id":1)"), Result("1", kVersion)},
    {"FirstMethodCounts", Call(R"("method":"getVersion","method":"noSuchMethod","id":1)"), Result("1", kVersion)},
    {"OtherMembersIgnored", Call(R"("method":"getVersion","id":1,"extra":{"a":[1]})"), Result("1", kVersion)},

    // Ids.
    {"IntegerId", Call(R"("method":"getVersion","id":1)"), Result("1", kVersion)},
    {"NegativeId", Call(R"("method":"getVersion","id":-1)"), Result("-1", kVersion)},
    {"StringId", Call(R"("method":"getVersion","id":"a1")"), Result(R"("a1")", kVersion)},
    {"EmptyStringId", Call(R"("method":"getVersion","id":"")"), Result(R"("")", kVersion)},
    {"StringIdEndsAtNul", Call(R"("method":"getVersion","id":"a\u0000b")"), Result(R"("a")", kVersion)},
    {"NullId", Call(R"("method":"getVersion","id":null)"), Result("null", kVersion)},
    {"Integer64Id", Call(R"("method":"getVersion","id":2147483648)"), Result("2147483648", kVersion)},
    {"LargestId", Call(R"("method":"getVersion","id":9223372036854775807)"), Result("9223372036854775807", kVersion)},
    {"SmallestId", Call(R"("method":"getVersion","id":-9223372036854775808)"),
     Result("-9223372036854775808", kVersion)},
    {"IdTooLarge", Call(R"("method":"getVersion","id":9223372036854775808)"), kInvalidRequest},
    {"FractionId", Call(R"("method":"getVersion","id":1.5)"), kInvalidRequest},
    {"WholeFractionId", Call(R"("method":"getVersion","id":1.0)"), kInvalidRequest},
    {"ExponentId", Call(R"("method":"getVersion","id":1e2)"), kInvalidRequest},
    {"TrueId", Call(R"("method":"getVersion","id":true)"), kInvalidRequest},
    {"FalseId", Call(R"("method":"getVersion","id":false)"), kInvalidRequest},
    {"ArrayId", Call(R"("method":"getVersion","id":[1])"), kInvalidRequest},
    {"ObjectId", Call(R"("method":"getVersion","id":{})"), kInvalidRequest},
    {"FirstIdCounts", Call(R"("method":"getVersion","id":1,"id":2)"), Result("1", kVersion)},

    // Shapes of "params".
    {"NoParams", Call(R"("method":"getVersion","id":1)"), Result("1", kVersion)},
    {"EmptyParams", Call(R"("method":"getVersion","id":1,"params":[])"), Result("1", kVersion)},
    {"ParamsObject", Call(R"("method":"verifyPin","id":1,"params":{"pin":"1"})"), kInvalidRequest},
    {"ParamsObjectNotification", Call(R"("method":"verifyPin","params":{"pin":"1"})"), kInvalidRequest},
    {"ParamsNull", Call(R"("method":"getVersion","id":1,"params":null)"), kInvalidRequest},
    {"ParamsString", Call(R"("method":"getVersion","id":1,"params":"x")"), kInvalidRequest},
    {"ParamsWhereNoneTaken", Call(R"("method":"getVersion","id":1,"params":[{}])"), kInvalidParameters},
    {"NullParamWhereNoneTaken", Call(R"("method":"getVersion","id":1,"params":[null])"), kInvalidParameters},
    {"NamedWithoutParams", Call(R"("method":"verifyPin","id":1)"), kInvalidParameters},
    {"NamedWithEmptyParams", Call(R"("method":"verifyPin","id":1,"params":[])"), kInvalidParameters},
    {"NamedWithString", Call(R"("method":"verifyPin","id":1,"params":["1234"])"), kInvalidParameters},
    {"NamedWithTwoObjects", Call(R"("method":"verifyPin","id":1,"params":[{"pin":"1"},{}])"), kInvalidParameters},
    {"HugeParamsList", Call(R"("method":"echo","id":1,"params":)" + ParamsOfEmptyObjects(100000)), kInvalidParameters},
    {"ManyParamsWhereNoneTaken", Call(R"("method":"getVersion","id":1,"params":[1,2,3])"), kInvalidParameters},
    {"NamedMissingKey", Call(R"("method":"verifyPin","id":1,"params":[{}])"), kInvalidParameters},
    {"NamedWrongType", Call(R"("method":"verifyPin","id":1,"params":[{"pin":1234}])"), kInvalidParameters},
    {"NamedNull", Call(R"("method":"verifyPin","id":1,"params":[{"pin":null}])"), kInvalidParameters},
    {"Named", Call(R"("method":"verifyPin","id":1,"params":[{"pin":"1234","other":1}])"),
     Result("1", R"({"code":0,"method":"verifyPin","pin":"1234"})")},
    {"NamedBinaryAsString", Call(R"("method":"verifyPin","id":1,"params":[{"pin":"1\u00002"}])"),
     Result("1", R"({"code":0,"method":"verifyPin","pin":"1\u00002"})")},

    // Parameter values as the methods see them, written back in key order.
    {"ValueKinds",
     Call(
         R"("method":"echo","id":1,"params":[{"z":null,"t":true,"f":false,"s":"text","o":{"b":1,"a":2},"e":{},"l":[]}])"),
     Result("1", R"({"e":{},"f":false,"l":[],"o":{"a":2,"b":1},"s":"text","t":true,"z":null})")},
    {"Numbers",
     Call(R"("method":"echo","id":1,"params":[{"n":[0,-2147483648,2147483647,2147483648,4294967295,-2147483649,)"
          R"(9223372036854775807,9223372036854775808,18446744073709551616,1.5,1e2,-0.0,0.1]}])"),
     Result("1", R"({"n":[0,-2147483648,2147483647,2147483648,4294967295,-2147483649,9223372036854775807,)"
                 R"(9223372036854776000.0,18446744073709553000.0,1.5,100.0,-0.0,0.1]})")},
    {"KeysInByteOrder",
     Call(R"("method":"echo","id":1,"params":[{"method":"m","code":0,"message":"",)"
          R"("Base64CertData":"","\u00e9":1}])"),
     Result("1", "{\"Base64CertData\":\"\",\"code\":0,\"message\":\"\",\"method\":\"m\",\"\xc3\xa9\":1}")},
    {"DuplicateNamesFirstCounts", Call(R"("method":"echo","id":1,"params":[{"a":1,"a":2}])"),
     Result("1", R"({"a":1})")},
    {"NulInNames", Call(R"("method":"echo","id":1,"params":[{"a\u0000b":1,"a\u0000c":2,"a":3}])"),
     Result("1", R"({"a":3,"a\u0000b":1,"a\u0000c":2})")},
    {"NulInStrings", Call(R"("method":"echo","id":1,"params":[{"s":"a\u0000b","t":"\u0000"}])"),
     Result("1", R"({"s":"a\u0000b","t":"\u0000"})")},
    {"Escapes", Call(R"("method":"echo","id":1,"params":[{"s":"\"\\\/\b\f\n\r\t\u001f\u00e9\ud83d\ude00"}])"),
     Result("1", "{\"s\":\"\\\"\\\\/\\b\\f\\n\\r\\t\\u001F\xc3\xa9\xf0\x9f\x98\x80\"}")},
    // Read as they come, answered as valid UTF-8.
    {"InvalidUtf8Replaced", Call("\"method\":\"echo\",\"id\":1,\"params\":[{\"s\":\"a\xff\xfe\xc3\"}]"),
     Result("1", "{\"s\":\"a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"}")},
    {"InvalidUtf8InMethodName", Call("\"method\":\"echo\xc0\",\"id\":1"),
     Error("1", -32601, "Method not found: echo\xef\xbf\xbd")},

    // Failures inside methods.
    {"StandardException", Call(R"("method":"failStandard","id":"x")"), Error(R"("x")", 0, "token removed")},
    {"OtherException", Call(R"("method":"failOther","id":"x")"), Error(R"("x")", 0, "unknown error")},
    {"FaultInMethod", Call(R"("method":"failFault","id":"x")"), Error(R"("x")", -32603, "Internal error")},

    // Notifications get no answer, unless they cannot be read.
    {"Notification", Call(R"("method":"getVersion")"), ""},
    {"NotificationUnknownMethod", Call(R"("method":"noSuchMethod")"), ""},
    {"NotificationWrongParams", Call(R"("method":"verifyPin","params":[])"), ""},
    {"NotificationFailing", Call(R"("method":"failStandard")"), ""},
    {"NotificationNotJson", R"({"jsonrpc":"2.0","method":"getVersion")", Error("null", -32700, "Parse error: 6")},
    {"NotificationOldVersion", R"({"jsonrpc":"1.0","method":"getVersion"})", kInvalidRequest},
};

// Combines the wired server with a table row, so each exchange runs as a test of its own on a
// fresh server.
class ServerExchangeTest : public ServerTest, public ::testing::WithParamInterface<Exchange> {};

TEST_P(ServerExchangeTest, AnswersExactly) { EXPECT_EQ(Answer(GetParam().request), GetParam().response); }

INSTANTIATE_TEST_SUITE_P(Requests, ServerExchangeTest, ::testing::ValuesIn(kExchanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, RefusesOtherContentTypes) {
    // The content type has to match as a whole and in its exact case; even an added charset makes
    // it unknown. The result is then a null pointer, not an error response, as there is no format
    // to write one in.
    for (const char* contentType : {"", "text/plain", "Application/JSON", "application/json; charset=utf-8"}) {
        EXPECT_EQ(server.HandleRequest(Call(R"("method":"getVersion","id":1)"), contentType), nullptr) << contentType;
    }
}

TEST_F(ServerTest, NotificationGivesEmptyNulTerminatedText) {
    const auto data = server.HandleRequest(Call(R"("method":"getVersion")"), "application/json");
    // Not null, since a format handler did take the request; there is merely nothing to send.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetSize(), 0u);
    EXPECT_STREQ(data->GetData(), "");
}

// A response longer than the limit is replaced by an error that carries
// the request's id; one of exactly the limit passes, and a notification
// still gets no text.
TEST_F(ServerTest, ResponseBeyondTheLimitIsReplacedByAnErrorWithTheId) {
    // An integer, a string and null, each as raw JSON, since the replacement error has to return
    // each kind of id as it came.
    for (const std::string id : {"1", R"("a1")", "null"}) {
        SCOPED_TRACE(id);
        const std::string request = Call(R"("method":"getVersion","id":)" + id);
        const std::string response = Result(id, kVersion);
        // The limit counts the bytes of the whole response. With id 1 the response has 86 bytes: a
        // limit of 86 lets it pass, while 85 gives "reply too large: 86 bytes, more than
        // maxReplyLength (85)". The second argument is the name the message uses for the limit.
        // The error is itself longer than 85 bytes, so the limit is not applied to it.
        server.LimitResponses(response.size(), "maxReplyLength");
        EXPECT_EQ(Answer(request), response);
        server.LimitResponses(response.size() - 1, "maxReplyLength");
        EXPECT_EQ(Answer(request),
                  Error(id, -32000,
                        "reply too large: " + std::to_string(response.size()) + " bytes, more than maxReplyLength (" +
                            std::to_string(response.size() - 1) + ")"));
    }
    server.LimitResponses(0, "maxReplyLength");
    EXPECT_EQ(Answer(Call(R"("method":"getVersion")")), "");
}

// Reads nothing: every request is refused the same way.
class RefusingFormatHandler : public jsonrpc::JsonFormatHandler {
public:
    // The rest is inherited, so this handler accepts the same content type and its fault is still
    // written as JSON. It throws before a request has been read, so the answer has a null id.
    std::unique_ptr<jsonrpc::Reader> CreateReader(const std::string&) const override {
        throw jsonrpc::InternalErrorFault();
    }
};

TEST_F(ServerTest, LastAcceptingFormatHandlerIsUsed) {
    RefusingFormatHandler refusing;
    // Both handlers accept the content type, and the one registered later is used. Registering the
    // JSON handler a second time therefore puts it back in charge.
    server.RegisterFormatHandler(refusing);
    EXPECT_EQ(Answer(Call(R"("method":"getVersion","id":1)")), Error("null", -32603, "Internal error"));
    server.RegisterFormatHandler(json);
    EXPECT_EQ(Answer(Call(R"("method":"getVersion","id":1)")), Result("1", kVersion));
}

// The room for handlers is fixed: one too many is refused, not lost, and
// those registered keep answering.
TEST_F(ServerTest, FormatHandlerBeyondTheRoomIsRefused) {
    RefusingFormatHandler refusing;
    // The fixture has registered one.
    for (std::size_t count = 1; count < jsonrpc::Server::kMaxFormatHandlers; ++count) {
        server.RegisterFormatHandler(json);
    }
    // Had the refused handler been stored, it would be the latest one to accept the content type
    // and the next call would answer "Internal error". The version in the answer shows that the
    // list was left as it was.
    EXPECT_THROW(server.RegisterFormatHandler(refusing), std::length_error);
    EXPECT_EQ(Answer(Call(R"("method":"getVersion","id":1)")), Result("1", kVersion));
}

}  // namespace
