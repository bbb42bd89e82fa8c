/*
 * Checks what JsonReader makes of a JSON text: typed values, parse faults and responses. The
 * constructor does the parsing, so text that is not JSON throws there, while GetValue and
 * GetResponse interpret a document already parsed. Values are written back with TextOf, which lets
 * one comparison cover a whole tree.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "TextOf.h"
#include "jsonrpc/Fault.h"
#include "jsonrpc/JsonReader.h"

using jsonrpc::JsonReader;
using jsonrpc::Value;

namespace {

// One row: the input, the type expected of its root value, and the text it is written back as,
// which can differ from the input.
struct Converted {
    const char* text;
    Value::Type type;
    const char* written;
};

// Integers take the narrowest type that holds them: 2147483647 is INTEGER_32, 2147483648 is
// INTEGER_64, and 9223372036854775808, one past the 64-bit maximum, becomes a DOUBLE. A fraction
// or exponent gives a DOUBLE even for a whole number, so 1E2 is written as 100.0. A string that
// holds a NUL becomes BINARY. In the last row the keys come out sorted, and the first of the two
// "b" members wins.
const Converted kConverted[] = {
    {"null", Value::Type::NIL, "null"},
    {"false", Value::Type::BOOLEAN, "false"},
    {"0", Value::Type::INTEGER_32, "0"},
    {"-2147483648", Value::Type::INTEGER_32, "-2147483648"},
    {"2147483647", Value::Type::INTEGER_32, "2147483647"},
    {"2147483648", Value::Type::INTEGER_64, "2147483648"},
    {"4294967295", Value::Type::INTEGER_64, "4294967295"},
    {"-2147483649", Value::Type::INTEGER_64, "-2147483649"},
    {"-9223372036854775808", Value::Type::INTEGER_64, "-9223372036854775808"},
    {"9223372036854775808", Value::Type::DOUBLE, "9223372036854776000.0"},
    {"-9223372036854775809", Value::Type::DOUBLE, "-9223372036854776000.0"},
    {"1.0", Value::Type::DOUBLE, "1.0"},
    {"1E2", Value::Type::DOUBLE, "100.0"},
    {R"("a")", Value::Type::STRING, R"("a")"},
    {R"("a\u0000")", Value::Type::BINARY, R"("a\u0000")"},
    {"[1,[]]", Value::Type::ARRAY, "[1,[]]"},
    {R"({"b":{},"a\u0000":1,"b":2})", Value::Type::STRUCT, R"({"a\u0000":1,"b":{}})"},
};

class JsonReaderValueTest : public ::testing::TestWithParam<Converted> {};

TEST_P(JsonReaderValueTest, ConvertsDocument) {
    const Value value = JsonReader(GetParam().text).GetValue();
    EXPECT_EQ(value.GetType(), GetParam().type);
    EXPECT_EQ(TextOf(value), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Kinds, JsonReaderValueTest, ::testing::ValuesIn(kConverted));

// The number in the message is RapidJSON's parse error code: 1 for an empty document, 2 for a
// second root, 3 for an invalid value, 10 for a bad escape and 13 for a number too big.
// 922700001e305 is about 9.2e313, past the largest double of about 1.8e308, although its exponent
// alone would fit.
TEST(JsonReaderTest, ParseErrorNamesRapidJsonCode) {
    const std::pair<const char*, const char*> errors[] = {
        {"", "Parse error: 1"},
        {"1 2", "Parse error: 2"},
        {"x", "Parse error: 3"},
        {"[1e400]", "Parse error: 13"},
        {"[922700001e305]", "Parse error: 13"},
        {"\"\\x\"", "Parse error: 10"},
    };
    for (const auto& [text, message] : errors) {
        try {
            JsonReader reader(text);
            // Reached only when the constructor accepts the text, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << text;
        } catch (const jsonrpc::ParseErrorFault& fault) {
            EXPECT_STREQ(fault.what(), message);
            EXPECT_EQ(fault.GetCode(), -32700);
        }
    }
}

// Arrays and objects count towards the same limit. In the last document the arrays use it up, so
// the object inside them is already one level too deep.
TEST(JsonReaderTest, NestingIsBounded) {
    const unsigned limit = JsonReader::kMaxDepth;
    EXPECT_NO_THROW(JsonReader(std::string(limit, '[') + std::string(limit, ']')));
    EXPECT_THROW(JsonReader(std::string(limit + 1, '[') + std::string(limit + 1, ']')), jsonrpc::ParseErrorFault);
    EXPECT_THROW(JsonReader(std::string(limit, '[') + "{\"a\":{}}" + std::string(limit, ']')),
                 jsonrpc::ParseErrorFault);
}

TEST(JsonReaderTest, ReadsResponses) {
    const jsonrpc::Response result = JsonReader(R"({"jsonrpc":"2.0","id":"a","result":{"code":0}})").GetResponse();
    EXPECT_FALSE(result.IsFault());
    EXPECT_EQ(TextOf(result.GetResult()), R"({"code":0})");
    EXPECT_EQ(result.GetId().AsString(), "a");

    const jsonrpc::Response fault =
        JsonReader(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})").GetResponse();
    EXPECT_TRUE(fault.IsFault());
    EXPECT_EQ(fault.GetFaultCode(), -32600);
    EXPECT_EQ(fault.GetFaultString(), "Invalid request");
    // A null id is allowed in a response and is read as a NIL value.
    EXPECT_EQ(fault.GetId().GetType(), Value::Type::NIL);
}

// These texts are all valid JSON, so the constructor accepts them and GetResponse has to refuse
// them. They cover a root that is no object, a missing version, a missing or boolean id, a
// response with neither or both of result and error, and an error that is no object, lacks an
// integer code or has a message that is not a string.
TEST(JsonReaderTest, RefusesMalformedResponses) {
    for (const char* text : {
             "[]",
             R"({"id":1,"result":1})",
             R"({"jsonrpc":"2.0","result":1})",
             R"({"jsonrpc":"2.0","id":true,"result":1})",
             R"({"jsonrpc":"2.0","id":1})",
             R"({"jsonrpc":"2.0","id":1,"result":1,"error":{"code":1,"message":""}})",
             R"({"jsonrpc":"2.0","id":1,"error":[]})",
             R"({"jsonrpc":"2.0","id":1,"error":{"message":""}})",
             R"({"jsonrpc":"2.0","id":1,"error":{"code":1.5,"message":""}})",
             R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":1}})",
         }) {
        EXPECT_THROW(JsonReader(text).GetResponse(), jsonrpc::InvalidRequestFault) << text;
    }
}

// `elements` numbers and a string of `length` bytes, in the writer's order.
std::string Document(std::size_t elements, std::size_t length) {
    // Document(3, 2) gives {"a":[0,1,2],"s":"ab"}: no spaces and sorted keys, so that reading and
    // writing can reproduce it byte for byte.
    std::string text = R"({"a":[)";
    for (std::size_t i = 0; i < elements; ++i) text += (i == 0 ? "" : ",") + std::to_string(i);
    std::string letters(length, 'x');
    // Changing letters make a lost or shifted piece visible, which a run of equal ones could hide.
    for (std::size_t i = 0; i < length; ++i) letters[i] = static_cast<char>('a' + i % 26);
    return text + R"(],"s":")" + letters + R"("})";
}

struct Sized {
    std::size_t elements;
    std::size_t length;
};

// Documents from empty to far past what the reader's stacks and the writer's
// text start with, so that each of them grows several times.
class SizedDocumentTest : public ::testing::TestWithParam<Sized> {};

TEST_P(SizedDocumentTest, ReadAndWrittenBackWhole) {
    const std::string text = Document(GetParam().elements, GetParam().length);
    EXPECT_EQ(TextOf(jsonrpc::JsonReader(text).GetValue()), text);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizedDocumentTest,
                         ::testing::Values(Sized{0, 0}, Sized{4, 150}, Sized{9, 159}, Sized{10, 160}, Sized{11, 176},
                                           Sized{12, 177}, Sized{20, 450}, Sized{30, 481}, Sized{100, 5000},
                                           Sized{20000, 200000}));

}  // namespace
