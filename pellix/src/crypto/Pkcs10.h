#pragma once

#include <string>

#include "Handles.h"

namespace pellix::pkcs10 {

// A certification request (DER) for the key's public half, signed by the
// key: SHA-256 with RSA, SM3 with SM2 and Z under the default user id.
std::string make(EVP_PKEY* key, const X509_NAME* subject);

// A request given as Base64 DER or PEM whose signature verifies under its
// own public key ("无效的参数" otherwise).
X509ReqPtr readVerified(const std::string& text);

}  // namespace pellix::pkcs10
