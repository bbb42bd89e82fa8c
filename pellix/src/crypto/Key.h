#pragma once

#include <string>

#include "crypto/Ossl.h"

namespace pellix {

enum class KeyAlg { Rsa, Sm2 };

namespace key {

PkeyPtr generate(KeyAlg alg);
bool isSm2(const EVP_PKEY* key);

// Private keys travel as unencrypted PKCS#8 PEM inside the owner-only store.
std::string toPkcs8Pem(const EVP_PKEY* key);
PkeyPtr fromPem(const std::string& pem);

}  // namespace key
}  // namespace pellix
