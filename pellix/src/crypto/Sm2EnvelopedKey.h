#pragma once

#include <string>

#include "Handles.h"

namespace pellix::sm2_envelope {

// An SM2 private key delivered to an SM2 public key as the DER
// SEQUENCE { symAlgID (SM4-ECB), symEncryptedKey (SM2 ciphertext of the SM4
// key), sm2PublicKey BIT STRING (04 || x || y), sm2EncryptedPrivateKey
// BIT STRING (the 32-byte private value under SM4-ECB) }.
std::string seal(const EVP_PKEY* privateKey, EVP_PKEY* recipient);

// Opens it with the recipient's private key. A damaged envelope, one for
// another key, or a private value that does not fit the public key fails
// with "数字信封解密失败".
EvpPkeyPtr open(const std::string& der, EVP_PKEY* key);

}  // namespace pellix::sm2_envelope
