#pragma once

#include <string>

#include "crypto/Certificate.h"
#include "crypto/Key.h"
#include "store/Token.h"

namespace pellix {

// Adds a container holding the key (its certificate to come) to the token:
// refused when the token has no room left. Gives the container's name.
std::string addKeyContainer(Token& token, const EVP_PKEY* key, const std::string& renews = "");

// The container whose signing key is the certificate's key; "导入证书失败"
// when there is none. With a name, that container, which must hold the key.
Container& containerForCertificate(Token& token, const Certificate& cert, const std::string& name = "");

// "RSA" or "SM2"; any other name is "不支持的服务".
KeyAlg algorithmNamed(const std::string& certAlg);
std::string algorithmName(KeyAlg alg);

// Refuses a change that leaves the token fuller than its capacity.
void requireRoom(const Token& token);

}  // namespace pellix
