#pragma once

#include <string>

#include "ByteArray.h"

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
// Decoding skips every byte outside the alphabet.
class CBase64 {
public:
    CBase64() = delete;

    // *outLen holds the capacity of `out` on entry and the text length
    // (without the NUL written after it) on success.
    static bool Base64_Encode(const unsigned char* in, unsigned long len, unsigned char* out, unsigned long* outLen);
    // *outLen holds the capacity of `out` on entry and the number of bytes
    // written on success; unchanged when a group would not fit.
    static bool Base64_Decode(const unsigned char* in, unsigned long len, unsigned char* out, unsigned long* outLen);

    static std::string Encode(const ByteArray& bytes);
    static std::string Encode(const std::string& bytes);
    static ByteArray Decode(const std::string& text);
    static ByteArray Decode(const char* text);

private:
    static const unsigned char g_pMap[256];
};
