#pragma once

#include <string>

#include "crypto/Certificate.h"

// The GM/T 0010 EnvelopedData: the PKCS#7 v1.5 layout under the SM2 object
// identifiers, one key-transport entry per recipient holding the DER SM2
// ciphertext of an SM4 key, content in SM4-CBC with the IV as parameter.
namespace pellix::gm_envelope {

std::string make(const Certificate& recipient, const std::string& data);

// True with `data` set when `der` is such an envelope; false when it is
// another structure. Throws the envelope failure text when it is one that
// does not open.
bool open(const std::string& der, EVP_PKEY* key, const Certificate* recipient, std::string& data);

}  // namespace pellix::gm_envelope
