#pragma once

#include <string>

#include "Handles.h"

namespace pellix::signer {

// The SM2 user id used for signing and verifying everywhere.
inline constexpr char kSm2Id[] = "1234567812345678";

// A digest context for EVP_DigestSign/Verify: SHA-256 for RSA
// (PKCS#1 v1.5), SM3 with Z under the default user id for SM2.
EvpMdCtxPtr digestContext(EVP_PKEY* key, bool forSigning);

// Hashes and signs the message; DER signature for SM2.
std::string signMessage(EVP_PKEY* key, const std::string& message);
bool verifyMessage(EVP_PKEY* key, const std::string& message, const std::string& signature);

// Signs a ready digest: SM2 signs it as e (32 bytes, no Z); RSA wraps it
// in the DigestInfo chosen by its length (SHA-1, -256, -384, -512).
std::string signDigest(EVP_PKEY* key, const std::string& digest);

}  // namespace pellix::signer
