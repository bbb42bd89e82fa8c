/*
 * Converts between bytes and their text forms. Encoding is left to OpenSSL, decoding is done here
 * so that stray characters can be skipped, and digest texts are first tried as hex.
 */
#include "crypto/Base64.h"

#include <algorithm>
#include <cctype>

#include <openssl/evp.h>

namespace pellix::base64 {

namespace {

int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool isHexDigestText(const std::string& text) {
    // Two characters a byte: digests of 20, 32, 48 or 64 bytes.
    const size_t n = text.size();
    if (n != 40 && n != 64 && n != 96 && n != 128) return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// A hexadecimal digit's value; the text was checked to hold only digits.
unsigned nibble(unsigned char c) {
    if (c <= '9') return c - '0';
    // Setting bit 0x20 folds upper case into lower: 'B' (0x42) becomes 'b' (0x62), giving 11.
    return (c | 0x20) - 'a' + 10;
}

std::string fromHex(const std::string& text) {
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const auto high = static_cast<unsigned char>(text[i]);
        const auto low = static_cast<unsigned char>(text[i + 1]);
        out.push_back(static_cast<char>(nibble(high) << 4 | nibble(low)));
    }
    return out;
}

}  // namespace

std::string encode(const std::string& bytes) {
    // EVP_EncodeBlock also writes a terminating zero, hence the extra byte: 5 bytes of input need
    // 8 characters, so 9 are reserved and 8 kept.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string decode(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned int acc = 0;
    int bits = 0;
    for (unsigned char c : text) {
        const int v = sextet(c);
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<unsigned int>(v);
        bits += 6;
        if (bits >= 8) {
            // "TQ==" brings 19 and 16: acc is 1232 with 12 bits, and 1232 >> 4 is 77, 'M'. The 4
            // bits left over are dropped, and "=" was skipped above.
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::string decodeDigest(const std::string& text) { return isHexDigestText(text) ? fromHex(text) : decode(text); }

}  // namespace pellix::base64
