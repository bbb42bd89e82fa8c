#pragma once

#include <string>

#include "crypto/Certificate.h"

namespace pellix::cms_key {

// A private key delivered as CMS EnvelopedData (DER) to a certificate's RSA
// key: PKCS#1 v1.5 key transport, AES-256-CBC content holding the PKCS#8
// PrivateKeyInfo.
std::string seal(const EVP_PKEY* privateKey, const Certificate& recipient);

// Opens it with the recipient's key and certificate; a damaged envelope or
// one addressed to another key fails with "数字信封解密失败".
EvpPkeyPtr open(const std::string& der, EVP_PKEY* key, const Certificate& cert);

}  // namespace pellix::cms_key
