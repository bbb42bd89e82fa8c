#pragma once

#include <string>

namespace fakes {

// Hexadecimal SHA-256 of `text`: a digest as a platform hands it out.
std::string Sha256Hex(const std::string& text);

// True when `signature` (Base64) was made with the key of `certificate`
// (Base64 DER) over `digest`: over its decoded bytes as a ready digest, or
// over the digest text itself as the message.
bool SignatureMatches(const std::string& certificate, const std::string& digest, const std::string& signature);

}  // namespace fakes
