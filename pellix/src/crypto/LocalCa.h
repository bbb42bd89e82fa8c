#pragma once

#include <ctime>
#include <string>

#include "crypto/Certificate.h"
#include "crypto/Key.h"

namespace pellix {

enum class CertUsage { Signing, Encryption };

// The store's own certificate authority: one RSA and one SM2 root, each
// with its key and its CRL, in a folder of the store. It stands in for the
// maker's cloud CA; nothing here touches the network.
class LocalCa {
public:
    explicit LocalCa(std::string dir);

    // Makes the missing roots and (re)issues both CRLs.
    void initialise();
    bool exists() const;

    Certificate root(KeyAlg alg) const;
    Certificate issue(KeyAlg alg, EVP_PKEY* subjectKey, const std::string& commonName, int years,
                      CertUsage usage) const;
    void revoke(const Certificate& cert) const;

    // 0 good under a current CRL of this CA, 2 revoked, 1 not checkable
    // (root not ours, CRL missing, stale or badly signed).
    int revocationStatus(const Certificate& cert, const Certificate& root,
                         std::time_t now) const;

private:
    std::string path(KeyAlg alg, const char* file) const;
    PkeyPtr rootKey(KeyAlg alg) const;
    X509CrlPtr loadCrl(KeyAlg alg) const;
    void writeCrl(KeyAlg alg, const X509_CRL* previous) const;
    void createRoot(KeyAlg alg) const;

    std::string dir_;
};

}  // namespace pellix
