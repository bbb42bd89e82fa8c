#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>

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
    std::string Encrypt(const std::string& pin, long long ageMs = 0) const;

private:
    struct PkeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, PkeyFree> m_key;
};

}  // namespace e2e
