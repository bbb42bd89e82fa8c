/*
 * Makes outside text fit for one log line by cutting it and blanking control bytes.
 */
#include "ServiceLog.h"

std::string LogExcerpt(const std::string& text) {
    std::size_t size = text.size();
    if (size > kLogExcerptBytes) {
        size = kLogExcerptBytes;
        // Not in the middle of a UTF-8 character.
        while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    }
    std::string excerpt = text.substr(0, size);
    for (char& c : excerpt) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
    }
    // 250 ASCII bytes give the first 200 followed by "...(250 bytes)".
    if (size < text.size()) excerpt += "...(" + std::to_string(text.size()) + " bytes)";
    return excerpt;
}
