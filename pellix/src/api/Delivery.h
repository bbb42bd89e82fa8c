#pragma once

#include <functional>
#include <string>

#include "crypto/Certificate.h"
#include "store/Token.h"

namespace pellix {

// Opens a protected encryption key with the container's signing key.
using KeyOpener = std::function<EvpPkeyPtr(EVP_PKEY* signKey, const Certificate& signCert)>;

// Certificates delivered for a key on the token: a signing certificate,
// and for a double certificate the encryption certificate with its key,
// protected for the signing key.
struct Delivery {
    Certificate sign;
    std::string encCertText;  // "" for a signing certificate alone
    KeyOpener openKey;
};

// Fills the container with the delivered certificates and key; the
// encryption key must fit its certificate.
void fill(Container& box, const Delivery& delivery);

// Openers of the protected key forms: a CMS EnvelopedData, the split form
// of caType "cwca" (else `encKey` as CMS), an SM2EnvelopedKey; all Base64.
KeyOpener cmsOpener(const std::string& envelope);
KeyOpener rsaOpener(const std::string& caType, const std::string& encKey, const std::string& encEncPri,
                    const std::string& encSessionKey);
KeyOpener sm2Opener(const std::string& envelope);

}  // namespace pellix
