#pragma once

#include <string>

#include "Handles.h"

namespace pellix {

enum class KeyAlg { Rsa, Sm2 };

namespace key {

// RSA keys have `rsaBits` bits; SM2 keys ignore it.
EvpPkeyPtr generate(KeyAlg alg, int rsaBits = 2048);
bool isSm2(const EVP_PKEY* key);

// Private keys travel as unencrypted PKCS#8 PEM inside the owner-only store.
std::string toPkcs8Pem(const EVP_PKEY* key);
EvpPkeyPtr fromPem(const std::string& pem);
// PKCS#8 PrivateKeyInfo DER, the form that protected keys carry.
std::string toPkcs8Der(const EVP_PKEY* key);
// Its private half must fit its public half, else it fails with
// `failureText`: a damaged key can still parse and show the right public key.
EvpPkeyPtr fromPkcs8Der(const std::string& der, const char* failureText);
void requireConsistent(EVP_PKEY* key, const char* failureText);

// The SM2 public point as two 32-byte big-endian coordinates.
struct EcPoint {
    std::string x;
    std::string y;
};
EcPoint publicPoint(const EVP_PKEY* key);

}  // namespace key
}  // namespace pellix
