#pragma once

#include <string>

namespace pellix::base64 {

// Standard alphabet, "=" padding, no line breaks.
std::string encode(const std::string& bytes);

// Lenient: characters outside the alphabet are skipped.
std::string decode(const std::string& text);

// A digest given as text: hex when it is only hex digits of a digest's
// length (40, 64, 96 or 128 characters), else Base64.
std::string decodeDigest(const std::string& text);

}  // namespace pellix::base64
