#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>

#include "Handles.h"

namespace e2e {

// The service's PIN key, and the web page's side of it: a fresh RSA key whose
// private half the service is given, and PINs encrypted with its public half.
class PinKey {
public:
    PinKey();

    std::string PrivatePem() const;
    // Writes the private half to `path` (for the `pinKeyFile` setting).
    void WritePrivatePem(const std::string& path) const;

    // Base64 of the RSA-encrypted PIN text, stamped `ageMs` milliseconds ago.
    // The service allows a few seconds of clock skew, so the default stamps
    // within it ahead: the PIN stays fresh as long as the skew allows on top
    // of the freshness window, however slowly a loaded machine runs the test.
    static constexpr long long kFresh = -4000;
    std::string Encrypt(const std::string& pin, long long ageMs = kFresh) const;

private:
    EvpPkeyPtr m_key;
};

}  // namespace e2e
