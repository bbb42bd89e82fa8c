#include <gtest/gtest.h>

#include <string>

#include "jsonrpc/Utf8.h"

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Utf8Case {
    const char* name;
    std::string in;
    std::string out;
};

// One replacement per maximal ill-formed subpart, as the Unicode standard
// recommends: a truncated sequence counts once, a stray byte once each.
const Utf8Case kCases[] = {
    {"Ascii", "plain \x01 text", "plain \x01 text"},
    {"Nul", std::string("a\0b", 3), std::string("a\0b", 3)},
    {"EveryLength", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
    {"Limits", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
    {"StrayContinuation",
     "a\x80"
     "b",
     "a" + R + "b"},
    {"InvalidLeads", "\xC0\xC1\xF5\xFF", R + R + R + R},
    {"OverlongTwoBytes", "\xC0\xAF", R + R},
    {"OverlongThreeBytes", "\xE0\x80\xAF", R + R + R},
    {"Surrogate", "\xED\xA0\x80", R + R + R},
    {"AboveMaximum", "\xF4\x90\x80\x80", R + R + R + R},
    {"TruncatedAtEnd", "ab\xE4\xB8", "ab" + R},
    {"TruncatedBeforeAscii",
     "\xF0\x9F\x98"
     "x",
     R + "x"},
    {"TruncatedBeforeLead", "\xE4\xC3\xA9", R + "\xC3\xA9"},
    {"Gbk", "\xB4\xED\xCE\xF3", R + R + R + R},
    // Long ASCII runs are passed eight bytes at a time, at any offset.
    {"LongAsciiAroundSequence",
     "0123456789\xC3\xA9"
     "0123456789abcdef",
     "0123456789\xC3\xA9"
     "0123456789abcdef"},
    {"StrayInsideLongAscii",
     "abcdefghi\x80"
     "jklmnopqrstuvwxyz",
     "abcdefghi" + R + "jklmnopqrstuvwxyz"},
    {"TruncatedAfterLongAscii", "0123456789abcdef\xE4\xB8", "0123456789abcdef" + R},
};

class ValidUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ValidUtf8Test, ReplacesIllFormedSequences) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(jsonrpc::ValidUtf8(c.in.data(), c.in.size()), c.out);
}

// A text is passed on uncopied exactly when the repair would leave it as it is.
TEST_P(ValidUtf8Test, CountsAsValidOnlyWhenNothingIsReplaced) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(jsonrpc::IsValidUtf8(c.in.data(), c.in.size()), c.in == c.out);
}

INSTANTIATE_TEST_SUITE_P(Texts, ValidUtf8Test, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
