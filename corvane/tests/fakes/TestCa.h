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

// A throw-away certificate authority made when a test starts, with its
// certificate written to `dir` so libcurl can take it as its CA bundle.
class TestCa {
public:
    TestCa(const std::string& dir, const std::string& name);

    const std::string& caFile() const { return m_caFile; }
    // A server certificate for the given DNS names, signed by this CA.
    ServerCert issue(const std::string& stem, const std::vector<std::string>& dnsNames) const;

private:
    std::string m_dir;
    EvpPkeyPtr m_key;
    X509Ptr m_cert;
    std::string m_caFile;
};

}  // namespace fakes
