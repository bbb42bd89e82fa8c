/*
 * Turns raw bytes into padded Base64 text and back. The two pointer-and-length routines do the
 * work and use *outLen both ways: capacity going in, amount written coming out. The Encode and
 * Decode overloads on top size a buffer, call the matching routine and copy the result into an
 * owning object, so their callers see failure and empty input alike as an empty result. No state
 * is kept between calls; the alphabet and its reverse map are constant tables.
 */
#include "Base64.h"

#include <memory>
#include <new>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Both markers lie above 63, the largest 6-bit value, so one table lookup tells data, padding and
// bytes to ignore apart.
constexpr unsigned char kPad = 254;
constexpr unsigned char kSkip = 255;

// Four characters for each started group of three bytes, plus the NUL: 5 bytes need 4 * ((5 + 2) /
// 3) + 1 = 9.
unsigned long encodedCapacity(unsigned long len) { return 4 * ((len + 2) / 3) + 1; }

}  // namespace

const unsigned char CBase64::g_pMap[256] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 62,
    255, 255, 255, 63,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  255, 255, 255, 254, 255, 255, 255, 0,
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,
    23,  24,  25,  255, 255, 255, 255, 255, 255, 26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,
    39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};

bool CBase64::Base64_Encode(const unsigned char* in, unsigned long len, unsigned char* out, unsigned long* outLen) {
    // This one check covers the whole output, NUL included, so the writes below need no bounds
    // checks of their own.
    if (out == nullptr || outLen == nullptr || *outLen == 0 || *outLen < encodedCapacity(len)) return false;

    unsigned char* p = out;
    unsigned long i = 0;
    // Three bytes make 24 bits, read out as four 6-bit indexes from the top: 4D 61 6E gives 19,
    // 22, 5, 46, which is "TWFu".
    for (; i + 3 <= len; i += 3) {
        const unsigned b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
        *p++ = kAlphabet[b0 >> 2];
        *p++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *p++ = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
        *p++ = kAlphabet[b2 & 63];
    }
    // One or two bytes are left over here. The missing bits count as zero and "=" fills the group,
    // so a lone 4D gives indexes 19 and 16 and the text "TQ==".
    const unsigned long rest = len - i;
    if (rest > 0) {
        const unsigned b0 = in[i];
        const unsigned b1 = rest == 2 ? in[i + 1] : 0;
        *p++ = kAlphabet[b0 >> 2];
        *p++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *p++ = rest == 2 ? kAlphabet[(b1 & 15) << 2] : '=';
        *p++ = '=';
    }
    *p = '\0';
    *outLen = static_cast<unsigned long>(p - out);
    return true;
}

bool CBase64::Base64_Decode(const unsigned char* in, unsigned long len, unsigned char* out, unsigned long* outLen) {
    if (outLen == nullptr) return false;
    // *outLen is written again only at the very end, so a failing call leaves the caller's
    // capacity as it was.
    const unsigned long capacity = *outLen;
    unsigned long written = 0;
    unsigned long accumulator = 0;
    int accepted = 0;
    int padCount = 3;  // lowered by every "=", across groups

    for (unsigned long i = 0; i < len; ++i) {
        const unsigned char value = g_pMap[in[i]];
        // Ignored bytes do not count towards a group, so line breaks may fall anywhere, even
        // between the four characters of one.
        if (value == kSkip) continue;
        if (value == kPad) {
            --padCount;
            // Padding still shifts in six zero bits, so that the real bytes end up at the same
            // positions as in a full group.
            accumulator <<= 6;
        } else {
            accumulator = (accumulator << 6) | value;
        }
        // Bytes are written only once four characters are in. A shorter tail writes nothing, and
        // the call still succeeds.
        if (++accepted < 4) continue;

        // "TQ==" lowers padCount from 3 to 1, so only the top byte of the accumulator 4D0000 is
        // written.
        const unsigned long groupBytes = padCount >= 3 ? 3 : padCount == 2 ? 2 : 1;
        // Groups that did fit are already in `out` when this fails. The subtraction cannot wrap,
        // because written never passes capacity.
        if (out == nullptr || capacity - written < groupBytes) return false;
        out[written++] = static_cast<unsigned char>((accumulator >> 16) & 0xFF);
        if (groupBytes >= 2) out[written++] = static_cast<unsigned char>((accumulator >> 8) & 0xFF);
        if (groupBytes == 3) out[written++] = static_cast<unsigned char>(accumulator & 0xFF);
        accumulator = 0;
        accepted = 0;
    }
    *outLen = written;
    return true;
}

std::string CBase64::Encode(const ByteArray& bytes) {
    if (bytes.IsEmpty()) return std::string();
    const unsigned long len = static_cast<unsigned long>(bytes.length());
    unsigned long size = encodedCapacity(len);
    std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[size]);
    if (!scratch) return std::string();
    // `size` goes in as the capacity and comes back as the text length, which keeps the NUL out of
    // the string built below.
    if (!Base64_Encode(reinterpret_cast<const unsigned char*>(bytes.data()), len, scratch.get(), &size))
        return std::string();
    return std::string(reinterpret_cast<const char*>(scratch.get()), size);
}

std::string CBase64::Encode(const std::string& bytes) {
    return Encode(ByteArray(bytes.data(), static_cast<int>(bytes.size())));
}

ByteArray CBase64::Decode(const std::string& text) {
    if (text.empty()) return ByteArray();
    // Every group of four accepted characters yields at most three bytes.
    unsigned long size = text.size() / 4 * 3 + 3;
    // The buffer is sized for the worst case and `size` then shrinks to the real count: 8
    // characters reserve 9 bytes and decode to 6 at most.
    ByteArray decoded(static_cast<int>(size), 0);
    if (!Base64_Decode(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       reinterpret_cast<unsigned char*>(decoded.data()), &size) ||
        size == 0)
        return ByteArray();
    return ByteArray(decoded.data(), static_cast<int>(size));
}

ByteArray CBase64::Decode(const char* text) { return Decode(std::string(text != nullptr ? text : "")); }
