#pragma once

#include <string>

#include "crypto/Certificate.h"

namespace pellix::pkcs7 {

// PKCS#7 SignedData (DER) over the message with the content attached and the
// certificate included: SM3 digest, SM2-with-SM3 signature of the signed
// attributes with Z under the default user id.
std::string signSm2(const Certificate& cert, EVP_PKEY* key, const std::string& message);

// True when p7 is such a SignedData over message (attached content must
// equal it; detached data is taken from it), verified with the included
// signer certificate.
bool verifySm2(const std::string& p7der, const std::string& message);

}  // namespace pellix::pkcs7
