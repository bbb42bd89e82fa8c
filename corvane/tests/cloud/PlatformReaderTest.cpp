/*
 * Passes reply texts straight to readPlatformReply and bodies to MakeDoriToken, with no server
 * involved. The reply table shows the reader collecting members by name at whatever depth they
 * stand, with a later one replacing an earlier one and a value of the wrong type left out. Text
 * that is not JSON, or breaks off, gives no error of its own: what was read up to that point is
 * kept and the rest stays at its defaults.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "CloudTestEnv.h"
#include "HttpClient.h"

namespace {

struct ReplyCase {
    const char* name;
    std::string reply;
    // Holds kNone when the reply has no usable code, which keeps such a reply apart from code 0,
    // the success.
    uint32_t code;
    std::string message;
    std::string digest;
    std::string key;
    std::string keys;
    uint32_t index;
    bool flag;
};

class PlatformReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(PlatformReply, KeepsTheMembersTheExchangesRead) {
    const ReplyCase& c = GetParam();
    const MyHandler h = readPlatformReply(c.reply);
    EXPECT_EQ(h.m_code, c.code);
    EXPECT_EQ(h.m_message, c.message);
    EXPECT_EQ(h.m_digest, c.digest);
    EXPECT_EQ(h.m_key, c.key);
    EXPECT_EQ(h.m_keys, c.keys);
    EXPECT_EQ(h.m_index, c.index);
    EXPECT_EQ(h.m_flag, c.flag);
}

constexpr uint32_t kNone = MyHandler::kNoCode;

// A code counts only as an unsigned integer of at most 32 bits, so "0", -1, 1.0 and 4294967296 all
// leave kNone. The flag follows the last boolean under any name: true and then false ends as
// false. In CutShort, code 2 and "busy" survive because they were read before the text broke off.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformReply,
    ::testing::Values(
        ReplyCase{"NestedResult", R"({"code":0,"result":{"digest":"d1","key":"k1","keys":"ks1","index":3}})", 0, "",
                  "d1", "k1", "ks1", 3, false},
        ReplyCase{"FailureWithMessage", R"({"code":1,"message":"余额不足"})", 1, "余额不足", "", "", "", 0, false},
        ReplyCase{"CodeAsString", R"({"code":"0"})", kNone, "", "", "", "", 0, false},
        ReplyCase{"NegativeCode", R"({"code":-1})", kNone, "", "", "", "", 0, false},
        ReplyCase{"CodeBeyond32Bits", R"({"code":4294967296})", kNone, "", "", "", "", 0, false},
        ReplyCase{"CodeWithFraction", R"({"code":1.0})", kNone, "", "", "", "", 0, false},
        ReplyCase{"LargestCode", R"({"code":4294967295,"index":4294967295})", 4294967295u, "", "", "", "", 4294967295u,
                  false},
        ReplyCase{"NumberUnderDigest", R"({"code":0,"digest":12})", 0, "", "", "", "", 0, false},
        ReplyCase{"LastBooleanWins", R"({"code":0,"finished":true,"other":false})", 0, "", "", "", "", 0, false},
        ReplyCase{"AnyBooleanSetsTheFlag", R"({"code":0,"x":{"done":true}})", 0, "", "", "", "", 0, true},
        ReplyCase{"NestedMessageWins", R"({"message":"top","code":5,"detail":{"message":"inner"}})", 5, "inner", "", "",
                  "", 0, false},
        ReplyCase{"KeysArrayKeepsTheLast", R"({"code":0,"keys":["a","b"]})", 0, "", "", "", "b", 0, false},
        ReplyCase{"CutShort", R"({"code":2,"message":"busy","result":{"dig)", 2, "busy", "", "", "", 0, false},
        ReplyCase{"Empty", "", kNone, "", "", "", "", 0, false},
        ReplyCase{"HtmlPage", "<html><body>502 Bad Gateway</body></html>", kNone, "", "", "", "", 0, false},
        ReplyCase{"EscapesDecoded", R"({"code":0,"digest":"a\"b\u4e2d"})", 0, "", "a\"b中", "", "", 0, false},
        ReplyCase{"TextStopsAtNul", R"({"code":0,"key":"ab\u0000cd"})", 0, "", "", "ab", "", 0, false},
        ReplyCase{"NamesAreCaseSensitive", R"({"Code":0,"Digest":"x"})", kNone, "", "", "", "", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

class RequestToken : public cloudtest::CloudTest {};

TEST_F(RequestToken, IsTheSaltedDigestOfTheExactBody) {
    // The expected tokens are fixed values, so a change to the salt, the digest or the prefix
    // fails here. An empty body has a token as well.
    EXPECT_EQ(CHttpClient::MakeDoriToken(R"({"a":1})"), "UKEYTOKEN:6c999efe6073d732e5410e5f990898739cf452fa");
    EXPECT_EQ(CHttpClient::MakeDoriToken(""), "UKEYTOKEN:3397e86275cc66cff1a7ae1daa1b9698a083bf5b");
}

TEST_F(RequestToken, OneByteChangesIt) {
    EXPECT_NE(CHttpClient::MakeDoriToken(R"({"a":1})"), CHttpClient::MakeDoriToken(R"({"a":2})"));
    // The two bodies are equal up to the NUL, so their tokens differ only if the digest covers the
    // full length.
    EXPECT_NE(CHttpClient::MakeDoriToken(std::string("a\0b", 3)), CHttpClient::MakeDoriToken(std::string("a\0c", 3)));
}

}  // namespace
