/*
 * Checks the exact text that JsonWriter produces, both when driven call by call and through
 * Response::Write. Each table row pairs a function that fills a fresh writer with the compact JSON
 * expected from it. Start and End calls nest as the JSON does, and StartStructElement supplies the
 * key for the value written next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TextOf.h"
#include "jsonrpc/JsonWriter.h"
#include "jsonrpc/Response.h"

using namespace std::string_literals;
using jsonrpc::JsonWriter;
using jsonrpc::Value;

namespace {

struct Document {
    const char* name;
    std::function<void(JsonWriter&)> write;
    std::string text;
};

const Document kDocuments[] = {
    {"Request",
     [](JsonWriter& w) {
         // The id is handed over at the start because it is written before "params".
         w.StartRequest("getVersion", Value(1));
         w.StartParameter();
         w.StartStruct();
         w.StartStructElement("pin");
         w.Write("1234"s);
         w.EndStructElement();
         w.EndStruct();
         w.EndParameter();
         w.EndRequest();
     },
     R"({"jsonrpc":"2.0","method":"getVersion","id":1,"params":[{"pin":"1234"}]})"},
    {"NotificationRequest",
     [](JsonWriter& w) {
         // An id of false stands for a notification: the "id" member is left out, while "params"
         // is still written as an empty list.
         w.StartRequest("getVersion", Value(false));
         w.EndRequest();
     },
     R"({"jsonrpc":"2.0","method":"getVersion","params":[]})"},
    {"ResultResponse", [](JsonWriter& w) { jsonrpc::Response(Value(true), Value("a1")).Write(w); },
     R"({"jsonrpc":"2.0","id":"a1","result":true})"},
    {"Integer64Id", [](JsonWriter& w) { jsonrpc::Response(Value(), Value::FromInteger64(-3000000000)).Write(w); },
     R"({"jsonrpc":"2.0","id":-3000000000,"result":null})"},
    {"FaultResponse", [](JsonWriter& w) { jsonrpc::Response(-32601, "Method not found: \"x\"", Value()).Write(w); },
     R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found: \"x\""}})"},
    {"IdOfOtherKindLeftOut", [](JsonWriter& w) { jsonrpc::Response(0, "", Value::FromDouble(1.5)).Write(w); },
     R"({"jsonrpc":"2.0","error":{"code":0,"message":""}})"},
    {"Binary", [](JsonWriter& w) { w.WriteBinary("a\0\x01\"", 4); }, R"("a\u0000\u0001\"")"},
    {"InvalidUtf8Replaced",
     [](JsonWriter& w) {
         // Each byte here that is not valid UTF-8 is replaced by U+FFFD (EF BF BD), in keys as
         // well as in values.
         w.StartStruct();
         w.StartStructElement("k\xff");
         w.Write("\xe9t\xe9"s);
         w.EndStructElement();
         w.EndStruct();
     },
     "{\"k\xef\xbf\xbd\":\"\xef\xbf\xbdt\xef\xbf\xbd\"}"},
    {"LongLong", [](JsonWriter& w) { w.Write(-9223372036854775807LL - 1); }, "-9223372036854775808"},
    {"Doubles",
     [](JsonWriter& w) {
         w.StartArray();
         // Whole doubles keep ".0" so that they read back as doubles, and negative zero keeps its
         // sign.
         for (double number : {0.0, -0.0, 0.1, 100.0, 1e21, 1e-7, 1.7976931348623157e308}) {
             w.Write(number);
         }
         w.EndArray();
     },
     R"([0.0,-0.0,0.1,100.0,1e21,1e-7,1.7976931348623157e308])"},
};

class JsonWriterTest : public ::testing::TestWithParam<Document> {};

TEST_P(JsonWriterTest, WritesCompactJson) {
    JsonWriter writer;
    GetParam().write(writer);
    EXPECT_EQ(TextOf(*writer.GetData()), GetParam().text);
}

// Row names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Documents, JsonWriterTest, ::testing::ValuesIn(kDocuments),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonFormattedDataTest, TextOutlivesWriterAndStaysTerminated) {
    // Declared outside the block so that the text is read after the writer is destroyed.
    std::shared_ptr<jsonrpc::FormattedData> data;
    {
        JsonWriter writer;
        writer.Write(std::string(300, 'x'));
        data = writer.GetData();
    }
    // 300 letters and two quotes make 302; the terminator is not counted, neither before nor after
    // GetData is called.
    EXPECT_EQ(data->GetSize(), 302u);
    EXPECT_EQ(std::string(data->GetData()), '"' + std::string(300, 'x') + '"');
    EXPECT_EQ(data->GetSize(), 302u);
}

}  // namespace
