#pragma once

#include <string>

#include "Handles.h"

namespace pellix::rsa_cipher {

// RSA PKCS#1 v1.5 decryption with the private key. A bad padding is
// reported, never answered with random bytes. Throws the RSA decryption
// failure text.
std::string decrypt(EVP_PKEY* key, const std::string& ciphertext);

}  // namespace pellix::rsa_cipher
