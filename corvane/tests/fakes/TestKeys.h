#pragma once

#include <string>

#include "Handles.h"

namespace fakes {

// RSA keys made at test time and the client's side of them.
EvpPkeyPtr generateRsaKey(int bits);
std::string privateKeyPem(EVP_PKEY* key);
std::string publicKeyPem(EVP_PKEY* key);
// PKCS#1 v1.5 encryption with the key's public half; the raw ciphertext.
std::string rsaEncrypt(EVP_PKEY* key, const std::string& plain);

}  // namespace fakes
