#include "jsonrpc/Utf8.h"

#include <cstdint>
#include <cstring>

namespace jsonrpc {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

struct Lead {
    std::size_t length;  // 0: not a lead byte
    unsigned char secondMin;
    unsigned char secondMax;
};

// Well-formed sequences as the Unicode standard lists them: the second byte
// has a narrower range after some leads (no overlongs, no surrogates,
// nothing above U+10FFFF).
Lead LeadOf(unsigned char c) {
    if (c < 0x80) return {1, 0, 0};
    if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
    if (c == 0xE0) return {3, 0xA0, 0xBF};
    if (c == 0xED) return {3, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
    if (c == 0xF0) return {4, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
    if (c == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// How many bytes of `text` belong to the sequence it starts: the whole
// sequence when `complete`, else its ill-formed prefix (at least one byte).
std::size_t SequenceAt(const unsigned char* text, std::size_t size, bool& complete) {
    const Lead lead = LeadOf(text[0]);
    complete = false;
    if (lead.length == 0) return 1;
    std::size_t taken = 1;
    while (taken < lead.length && taken < size) {
        const unsigned char c = text[taken];
        const bool fits = taken == 1 ? c >= lead.secondMin && c <= lead.secondMax : c >= 0x80 && c <= 0xBF;
        if (!fits) return taken;
        ++taken;
    }
    complete = taken == lead.length;
    return taken;
}

// Most text is ASCII: its bytes are passed eight at a time, then one by
// one, up to the first byte that is not.
std::size_t PastAscii(const unsigned char* text, std::size_t at, std::size_t size) {
    std::uint64_t word;
    while (size - at >= sizeof word) {
        std::memcpy(&word, text + at, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) break;
        at += sizeof word;
    }
    while (at < size && text[at] < 0x80) ++at;
    return at;
}

}  // namespace

bool IsValidUtf8(const char* text, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t at = 0;
    while (at < size) {
        at = PastAscii(bytes, at, size);
        if (at == size) break;
        bool complete = false;
        at += SequenceAt(bytes + at, size - at, complete);
        if (!complete) return false;
    }
    return true;
}

std::string ValidUtf8(const char* text, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    out.reserve(size);
    std::size_t at = 0;
    while (at < size) {
        bool complete = false;
        const std::size_t taken = SequenceAt(bytes + at, size - at, complete);
        if (complete)
            out.append(text + at, taken);
        else
            out += kReplacement;
        at += taken;
    }
    return out;
}

}  // namespace jsonrpc
