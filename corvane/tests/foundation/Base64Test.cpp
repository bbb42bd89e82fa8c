/*
 * Pins down how CBase64 behaves at its edges: padding, foreign characters, incomplete groups,
 * buffer capacities and pads in mid-text. The string calls are compared with fixed pairs or by
 * round trip, while the raw buffer calls are also checked for what they leave in the capacity
 * argument.
 */
#include "Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Built with an explicit length, so zero bytes survive the comparison.
std::string bytesOf(const ByteArray& b) {
    return b.IsEmpty() ? std::string() : std::string(b.data(), static_cast<size_t>(b.length()));
}

TEST(Base64, EncodesWithPadding) {
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"abc", "YWJj"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CBase64::Encode(c.bytes), c.text);
        EXPECT_EQ(CBase64::Encode(ByteArray(c.bytes.data(), static_cast<int>(c.bytes.size()))), c.text);
    }
}

TEST(Base64, DecodesAndSkipsForeignCharacters) {
    struct Case {
        std::string text, bytes;
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"YWJj", "abc"},
        {"Zm9v\r\nYmFy\n", "foobar"},
        {" Z m 9 v ", "foo"},
        {"Zm9vYmFy-", "foobar"},  // 8 characters and a stray one: 6 bytes
        {"YWJjZGU", "abc"},       // incomplete last group is dropped
        {"YW", ""},               // fewer than four characters
        {"YW_J-j", "abc"},        // URL-safe characters are foreign too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bytesOf(CBase64::Decode(c.text)), c.bytes);
    }
}

TEST(Base64, DecodeOfCharPointerStopsAtNul) {
    // The std::string below holds all nine characters; its null is skipped like any foreign
    // character, leaving two whole groups.
    const char text[] = "YWJj\0ZGVm";
    EXPECT_EQ(bytesOf(CBase64::Decode(text)), "abc");
    EXPECT_EQ(bytesOf(CBase64::Decode(std::string(text, sizeof text - 1))), "abcdef");
}

TEST(Base64, LineBreaksEvery64CharactersAreIgnored) {
    std::string bytes;
    // 7 is odd, so the products modulo 256 run through every byte value within the first 256
    // steps.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7);
    const std::string oneLine = CBase64::Encode(bytes);
    std::string broken;
    // 300 bytes encode to 400 characters, giving six full lines and one of 16.
    for (size_t i = 0; i < oneLine.size(); i += 64) broken += oneLine.substr(i, 64) + "\r\n";
    EXPECT_EQ(bytesOf(CBase64::Decode(broken)), bytes);
    EXPECT_EQ(bytesOf(CBase64::Decode(oneLine)), bytes);
}

TEST(Base64, EncodeCapacityEdge) {
    const unsigned char in[] = "abcdefg";
    for (unsigned long len = 0; len <= 7; ++len) {
        SCOPED_TRACE(len);
        // Four characters for each started group of three, plus the null: length 4 gives 4 * 2 + 1
        // = 9.
        const unsigned long exact = 4 * ((len + 2) / 3) + 1;
        // The extra byte is a guard that shows any write past the exact size.
        std::vector<unsigned char> out(exact + 1, '#');

        // One byte short must fail with both the capacity and the first output byte unchanged.
        unsigned long capacity = exact - 1;
        EXPECT_FALSE(CBase64::Base64_Encode(in, len, out.data(), &capacity));
        EXPECT_EQ(capacity, exact - 1);
        EXPECT_EQ(out[0], '#');

        capacity = exact;
        ASSERT_TRUE(CBase64::Base64_Encode(in, len, out.data(), &capacity));
        // On success the capacity becomes the text length without the null.
        EXPECT_EQ(capacity, exact - 1);
        EXPECT_EQ(out[exact - 1], '\0');
        EXPECT_EQ(out[exact], '#');
    }
    unsigned long capacity = 100;
    EXPECT_FALSE(CBase64::Base64_Encode(in, 3, nullptr, &capacity));
}

TEST(Base64, DecodeRefusesAGroupThatDoesNotFit) {
    const unsigned char text[] = "Zm9vYmFy";
    unsigned char out[6] = {0};
    // The text decodes to six bytes, so the second group is the one that lacks room.
    unsigned long capacity = 5;
    EXPECT_FALSE(CBase64::Base64_Decode(text, 8, out, &capacity));
    EXPECT_EQ(capacity, 5u);

    capacity = 6;
    ASSERT_TRUE(CBase64::Base64_Decode(text, 8, out, &capacity));
    EXPECT_EQ(capacity, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "foobar");

    capacity = 0;
    EXPECT_TRUE(CBase64::Base64_Decode(text, 0, out, &capacity));
    EXPECT_EQ(capacity, 0u);
}

// In the first case "Zg==" gives "f", "Zm9v" only "f", "YmFy" only "b", and the last two groups a
// zero byte each. In the second a single pad carries over, so "Zm9v" gives "fo" instead of "foo".
TEST(Base64, PadCountCarriesOverToLaterGroups) {
    // Not valid Base64: after "==" every later group yields its top byte only.
    EXPECT_EQ(bytesOf(CBase64::Decode(std::string("Zg==Zm9vYmFy====AAAA"))), std::string("ffb\0\0", 5));
    EXPECT_EQ(bytesOf(CBase64::Decode(std::string("Zm8=Zm9v"))), "fofo");
}

}  // namespace
