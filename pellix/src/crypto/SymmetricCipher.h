#pragma once

#include <string>

#include <openssl/evp.h>

namespace pellix::symmetric {

// Runs a block cipher over the whole input in one go. With padding, PKCS#7
// padding is added or checked; without, the input must fill whole blocks.
// A wrong key, IV or padding fails with `failureText`.
std::string encrypt(const EVP_CIPHER* cipher, const std::string& key, const std::string& iv, const std::string& plain,
                    bool padding);
std::string decrypt(const EVP_CIPHER* cipher, const std::string& key, const std::string& iv,
                    const std::string& encrypted, bool padding, const char* failureText);

// Fresh random bytes for a key or an IV.
std::string randomBytes(size_t n);

}  // namespace pellix::symmetric
