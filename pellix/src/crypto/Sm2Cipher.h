#pragma once

#include <string>

#include "Handles.h"

namespace pellix {

// SM2 public-key encryption with SM3. Ciphertexts leave as the DER
// SEQUENCE { x, y, hash, ciphertext }; decryption also takes the raw
// 0x04 || x || y || C3 || C2 form that other tools write.
class Sm2Cipher {
public:
    // The key must be an SM2 key; it stays owned by the caller.
    explicit Sm2Cipher(EVP_PKEY* key);

    std::string encrypt(const std::string& plaintext) const;
    // Needs the private half. Throws the SM2 decryption failure text.
    std::string decrypt(const std::string& ciphertext) const;

    // The DER form of a raw C1C3C2 ciphertext; DER input comes back as is.
    static std::string toDer(const std::string& ciphertext);

private:
    EVP_PKEY* key_;
};

}  // namespace pellix
