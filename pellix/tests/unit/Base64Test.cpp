/*
 * Checks the Base64 encoder and its two decoders with fixed inputs and expected outputs. A table
 * of byte and text pairs runs in both directions; further tests cover long input, stray
 * characters, and digest text that may be hex or Base64 depending on its length.
 */
#include <gtest/gtest.h>

#include "crypto/Base64.h"

using namespace pellix;

struct Base64Case {
    std::string bytes;
    std::string text;
};

class Base64Table : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Table, EncodesWithPaddingAndDecodesBack) {
    EXPECT_EQ(base64::encode(GetParam().bytes), GetParam().text);
    EXPECT_EQ(base64::decode(GetParam().text), GetParam().bytes);
}

// The last case holds a NUL, so its length is given. Bytes ff 00 fe split into the six-bit values
// 63, 48, 3 and 62, which brings in both '/' and '+'.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Table,
                         ::testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="}, Base64Case{"fo", "Zm8="},
                                           Base64Case{"foo", "Zm9v"}, Base64Case{"foob", "Zm9vYg=="},
                                           Base64Case{std::string("\xff\x00\xfe", 3), "/wD+"}));

TEST(Base64, LongInputHasNoLineBreaks) {
    const std::string text = base64::encode(std::string(1000, 'a'));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(base64::decode(text), std::string(1000, 'a'));
}

TEST(Base64, DecodeSkipsCharactersOutsideTheAlphabet) { EXPECT_EQ(base64::decode("Zm9v\r\nYm\n Fy*"), "foobar"); }

TEST(Base64, DigestTextIsHexOnlyForDigestLengths) {
    const std::string hex64(64, 'a');
    EXPECT_EQ(base64::decodeDigest(hex64), std::string(32, '\xaa'));
    EXPECT_EQ(base64::decodeDigest(std::string(40, 'F')), std::string(20, '\xff'));
    // Forty digits of mixed case make 20 bytes. The final zero byte is appended separately because
    // a literal converted to a string ends at its first NUL.
    EXPECT_EQ(base64::decodeDigest("0123456789abcdefABCDEF0123456789aBcDeF00"),
              "\x01\x23\x45\x67\x89\xab\xcd\xef\xAB\xCD\xEF\x01\x23\x45\x67\x89\xab\xcd\xef" + std::string(1, '\0'));
    // 44 characters of the hex alphabet are not a digest length: Base64.
    const std::string b64 = base64::encode(std::string(32, '\x01'));
    EXPECT_EQ(base64::decodeDigest(b64), std::string(32, '\x01'));
    EXPECT_EQ(base64::decodeDigest("abcd"), base64::decode("abcd"));
}
