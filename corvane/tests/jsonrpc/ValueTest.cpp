/*
 * Checks how a jsonrpc::Value is written as JSON, which typed accessors accept it, and what
 * copying and moving do to it. Two tables drive parameterized tests: one pairs a value with its
 * expected text, the other with a bit mask of the accessors that must not throw. Their rows hold
 * factories, so a test builds its own value. The remaining tests cover payloads, fault details and
 * ownership, often through TextOf, where a nil value reads as null.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TextOf.h"
#include "jsonrpc/Fault.h"
#include "jsonrpc/Value.h"

using namespace std::string_literals;
using jsonrpc::Value;
using jsonrpc::ValueMap;

namespace {

// std::tm counts years from 1900 and months from 0, so January 31, 2024 is 124, 0, 31. The seconds
// stay 0 from the initializer, which gives 20240131T09:05:00.
std::tm LastOfJanuary() {
    std::tm time{};
    time.tm_year = 2024 - 1900;
    time.tm_mon = 0;
    time.tm_mday = 31;
    time.tm_hour = 9;
    time.tm_min = 5;
    return time;
}

struct Written {
    const char* name;
    std::function<Value()> make;
    std::string text;
};

// TextUpToNul passes a plain literal, whose length ends at the first NUL, so one letter is left;
// the s suffix in WholeString keeps all three characters.
const Written kWritten[] = {
    {"Nil", [] { return Value(); }, "null"},
    {"True", [] { return Value(true); }, "true"},
    {"False", [] { return Value(false); }, "false"},
    {"Integer32", [] { return Value(-5); }, "-5"},
    {"Integer64", [] { return Value::FromInteger64(3000000000); }, "3000000000"},
    {"Double", [] { return Value::FromDouble(1.5); }, "1.5"},
    {"Text", [] { return Value("abc"); }, R"("abc")"},
    {"TextUpToNul", [] { return Value("a\0b"); }, R"("a")"},
    {"WholeString", [] { return Value("a\0b"s); }, R"("a\u0000b")"},
    {"Binary", [] { return Value::FromBinary("a\0b"s); }, R"("a\u0000b")"},
    {"DateTime", [] { return Value(LastOfJanuary()); }, R"("20240131T09:05:00")"},
    {"EmptyList", [] { return Value(std::vector<std::string>()); }, "[]"},
    {"List",
     [] {
         return Value(std::vector<std::string>{"a", "b"});
     },
     R"(["a","b"])"},
    {"Nested",
     [] {
         return Value(std::vector<Value>{Value(ValueMap{{"k", Value()}}), Value(1)});
     },
     R"([{"k":null},1])"},
    {"StructInKeyOrder",
     [] {
         // Filled as method, code, message but written as code, message, method: the output
         // follows key order, not insertion order.
         ValueMap result;
         result["method"] = "verifyPin";
         result["code"] = 0;
         result["message"] = "SUCCESS";
         return Value(result);
     },
     R"({"code":0,"message":"SUCCESS","method":"verifyPin"})"},
    {"UpperCaseKeysFirst",
     [] {
         return Value(ValueMap{{"code", 0}, {"Base64CertData", "x"}});
     },
     R"({"Base64CertData":"x","code":0})"},
};

class ValueWriteTest : public ::testing::TestWithParam<Written> {};

TEST_P(ValueWriteTest, WritesJson) { EXPECT_EQ(TextOf(GetParam().make()), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Kinds, ValueWriteTest, ::testing::ValuesIn(kWritten),
                         [](const auto& info) { return std::string(info.param.name); });

// Which typed accessors accept a value; every other one throws the invalid-parameters fault.
enum Accessor { ARRAY = 1, BOOLEAN = 2, DATE_TIME = 4, INTEGER_32 = 8, INTEGER_64 = 16, STRING = 32, STRUCT = 64 };

struct Accepted {
    const char* name;
    std::function<Value()> make;
    // Accessor bits joined with |; 0 means that each of the seven must throw.
    int accessors;
};

// An integer counts by its value, not by how it was made: -5 from FromInteger64 fits 32 bits, so
// both integer accessors take it. 4294967295 is 0xFFFFFFFF, whose low 32 bits alone would read as
// -1, so it must be refused as a whole. Double 1.0 is refused by both although it is whole.
const Accepted kAccepted[] = {
    {"Nil", [] { return Value(); }, 0},
    {"Boolean", [] { return Value(true); }, BOOLEAN},
    {"Integer32", [] { return Value(7); }, INTEGER_32 | INTEGER_64},
    {"Integer64Small", [] { return Value::FromInteger64(-5); }, INTEGER_32 | INTEGER_64},
    {"Integer64Large", [] { return Value::FromInteger64(3000000000); }, INTEGER_64},
    {"Integer64LowHalfNegative", [] { return Value::FromInteger64(4294967295); }, INTEGER_64},
    {"Double", [] { return Value::FromDouble(1.0); }, 0},
    {"NumberAsText", [] { return Value("1"); }, STRING},
    {"Binary", [] { return Value::FromBinary("\0"s); }, STRING},
    {"DateTime", [] { return Value(LastOfJanuary()); }, DATE_TIME},
    {"Array", [] { return Value(std::vector<Value>()); }, ARRAY},
    {"Struct", [] { return Value(ValueMap()); }, STRUCT},
};

class ValueAccessTest : public ::testing::TestWithParam<Accepted> {};

TEST_P(ValueAccessTest, AcceptsOnlyItsKinds) {
    const Value value = GetParam().make();
    const std::pair<Accessor, std::function<void()>> accessors[] = {
        {ARRAY, [&] { value.AsArray(); }},          {BOOLEAN, [&] { value.AsBoolean(); }},
        {DATE_TIME, [&] { value.AsDateTime(); }},   {INTEGER_32, [&] { value.AsInteger32(); }},
        {INTEGER_64, [&] { value.AsInteger64(); }}, {STRING, [&] { value.AsString(); }},
        {STRUCT, [&] { value.AsStruct(); }},
    };
    // All seven accessors run on one value, so a row also fails when an accessor missing from its
    // mask accepts it. A failure prints the bit, for example 8 for INTEGER_32.
    for (const auto& [accessor, read] : accessors) {
        if (GetParam().accessors & accessor) {
            EXPECT_NO_THROW(read()) << accessor;
        } else {
            EXPECT_THROW(read(), jsonrpc::InvalidParametersFault) << accessor;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ValueAccessTest, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ValueTest, AccessorsReturnThePayload) {
    EXPECT_EQ(Value::FromInteger64(-5).AsInteger32(), -5);
    EXPECT_EQ(Value(-7).AsInteger64(), -7);
    EXPECT_EQ(Value::FromInteger64(3000000000).AsInteger64(), 3000000000);
    EXPECT_EQ(Value::FromBinary("a\0b"s).AsString(), "a\0b"s);
    EXPECT_EQ(Value(LastOfJanuary()).AsDateTime().tm_mday, 31);
    EXPECT_EQ(Value(std::vector<std::string>{"a", "b"}).AsArray().at(1).AsString(), "b");
    EXPECT_EQ(Value(ValueMap{{"k", true}}).AsStruct().at("k").AsBoolean(), true);
}

TEST(ValueTest, FaultOfAccessorHasCodeAndText) {
    try {
        Value(1).AsString();
        // Reached when AsString does not throw; without it the test would pass with no fault at
        // all.
        FAIL();
    } catch (const jsonrpc::Fault& fault) {
        EXPECT_EQ(fault.GetCode(), -32602);
        EXPECT_STREQ(fault.what(), "Invalid parameters");
    }
}

TEST(ValueTest, MoveLeavesSourceNil) {
    Value source("text");
    Value moved(std::move(source));
    // Reading a moved-from object is intended here: it must be nil, not merely valid but
    // unspecified.
    EXPECT_EQ(TextOf(source), "null");
    Value assigned;
    assigned = std::move(moved);
    EXPECT_EQ(TextOf(moved), "null");
    EXPECT_EQ(TextOf(assigned), R"("text")");
}

TEST(ValueTest, CopiesAreDeep) {
    Value source(ValueMap{{"a", Value(std::vector<std::string>{"x"})}, {"b", Value::FromBinary("\0"s)}});
    const Value constructed(source);
    Value assigned;
    assigned = source;
    // Both copies are read after the source has dropped its tree, so one that merely pointed into
    // it would show here.
    source.Reset();
    EXPECT_EQ(TextOf(source), "null");
    EXPECT_EQ(TextOf(constructed), R"({"a":["x"],"b":"\u0000"})");
    EXPECT_EQ(TextOf(assigned), R"({"a":["x"],"b":"\u0000"})");
    EXPECT_EQ(assigned.GetType(), Value::Type::STRUCT);
    // Strings and binaries are written alike, so the text cannot show whether the copy kept the
    // kind.
    EXPECT_EQ(assigned.AsStruct().at("b").GetType(), Value::Type::BINARY);
}

TEST(ValueTest, SelfAssignmentKeepsValue) {
    Value value(ValueMap{{"a", 1}});
    Value& same = value;
    // Source and target are one object, so an assignment that released the old content before
    // reading the source would lose the map.
    value = same;
    value = std::move(same);
    EXPECT_EQ(TextOf(value), R"({"a":1})");
}

TEST(ValueTest, CopyOfDateTimeKeepsTheTime) {
    const Value source(LastOfJanuary());
    Value copy(source);
    EXPECT_EQ(TextOf(copy), R"("20240131T09:05:00")");
}

}  // namespace
