#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "Handles.h"

namespace fakes {

// PEM files of a server: its certificate and its private key.
struct ServerCert {
    std::string certFile;
    std::string keyFile;
};

// PEM text of one certificate.
std::string pemOf(X509* cert);

// Seconds from now to the ends of a certificate's validity.
struct Validity {
    long notBefore = -3600;
    long notAfter = 7L * 24 * 3600;
};

// A throw-away certificate authority made when a test starts, with its
// certificate written to `dir` so libcurl can take it as its CA bundle.
class TestCa {
public:
    TestCa(const std::string& dir, const std::string& name);

    const std::string& caFile() const { return m_caFile; }
    // This CA's own certificate as PEM text.
    std::string certPem() const;
    // A server certificate for the given DNS names, signed by this CA.
    ServerCert issue(const std::string& stem, const std::vector<std::string>& dnsNames) const;
    // PEM text of a server certificate for `key`'s public half.
    std::string certify(EVP_PKEY* key, const std::vector<std::string>& dnsNames, Validity validity = {}) const;
    // An intermediate CA whose certificate this one signs.
    TestCa subordinate(const std::string& name) const;

private:
    TestCa(const std::string& dir, const std::string& name, const TestCa* issuer);

    std::string m_dir;
    EvpPkeyPtr m_key;
    X509Ptr m_cert;
    std::string m_caFile;
};

}  // namespace fakes
