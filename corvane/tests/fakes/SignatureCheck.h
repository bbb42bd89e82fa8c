#pragma once

#include <optional>
#include <string>
#include <vector>

#include <openssl/types.h>

namespace fakes {

// The bytes of Base64 text, decoded as the service decodes it.
std::string FromBase64(const std::string& text);

// True when `signature` (raw bytes) is `key`'s signature over `message`:
// SHA-256 for RSA, SM3 with the default user id for SM2.
bool MessageSignatureMatches(EVP_PKEY* key, const std::string& message, const std::string& signature);

// The raw SM3 digest of `data`.
std::string Sm3(const std::string& data);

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

// A PKCS#7 SignedData with one signer, its content attached and signed
// attributes, taken apart.
struct SignedDataParts {
    std::string content;
    std::vector<std::string> certificates;  // Base64 DER
    int digestNid = 0;
    std::string messageDigest;     // the messageDigest attribute
    std::string signedAttributes;  // their DER, which the signature covers
    std::string signature;         // Base64
};

// `p7Base64` (Base64 DER) taken apart; nullopt when it is not such a SignedData.
std::optional<SignedDataParts> ReadSignedData(const std::string& p7Base64);

}  // namespace fakes
