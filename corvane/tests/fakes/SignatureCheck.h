#pragma once

#include <string>

#include <openssl/types.h>

namespace fakes {

// The bytes of Base64 text, decoded as the service decodes it.
std::string FromBase64(const std::string& text);

// True when `signature` (raw bytes) is `key`'s signature over `message`:
// SHA-256 for RSA, SM3 with the default user id for SM2.
bool MessageSignatureMatches(EVP_PKEY* key, const std::string& message, const std::string& signature);

// Hexadecimal SHA-256 of `text`: a digest as a platform hands it out.
std::string Sha256Hex(const std::string& text);

// What a signed input text stands for.
enum class Reading {
    ReadyDigest,     // the bytes it decodes to (hex or Base64) are the digest
    DecodedMessage,  // the bytes it decodes to are the message, hashed first
    TextMessage,     // its own bytes are the message, hashed first
};

// True when `signature` (Base64) was made with the key of `certificate`
// (Base64 DER) over `input` read as `reading` says.
bool SignatureMatches(const std::string& certificate, const std::string& input, const std::string& signature,
                      Reading reading);

}  // namespace fakes
