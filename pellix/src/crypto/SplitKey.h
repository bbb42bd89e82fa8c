#pragma once

#include <string>

#include "Handles.h"

namespace pellix::split_key {

// A private key delivered in two parts: a random AES-256 session key
// RSA-encrypted (PKCS#1 v1.5) to the recipient, and the PKCS#8
// PrivateKeyInfo under that key with AES-256-CBC, the IV in front.
struct Sealed {
    std::string sessionKey;
    std::string encryptedKey;
};

Sealed seal(const EVP_PKEY* privateKey, EVP_PKEY* recipient);

// Opens it with the recipient's RSA key; any damage, or parts meant for
// another key, fail with "数字信封解密失败".
EvpPkeyPtr open(const Sealed& sealed, EVP_PKEY* key);

}  // namespace pellix::split_key
