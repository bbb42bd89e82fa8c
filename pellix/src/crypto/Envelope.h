#pragma once

#include <string>

#include "crypto/Certificate.h"

namespace pellix::envelope {

// A digital envelope of `data` for the certificate's key, as DER:
// - RSA: CMS EnvelopedData, PKCS#1 v1.5 key transport, AES-256-CBC;
// - SM2: the GM/T 0010 EnvelopedData, an SM4-CBC content key encrypted
//   with SM2 to the certificate;
// other keys: the unsupported-service failure.
std::string make(const Certificate& recipient, const std::string& data);

// Opens either form with the private key. `recipient`, when given, is the
// key's certificate and picks the envelope's entry for it. A malformed,
// tampered or wrongly addressed envelope fails with the envelope failure
// text.
std::string open(const std::string& der, EVP_PKEY* key, const Certificate* recipient);

}  // namespace pellix::envelope
