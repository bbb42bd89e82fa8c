#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/Certificate.h"
#include "crypto/Key.h"

namespace pellix {

// Signing: digital signature and non-repudiation; PersonalSigning adds the
// purposes of an individual's certificate (client authentication, e-mail).
enum class CertUsage { Signing, PersonalSigning, Encryption };

// One attribute of a distinguished name: its short name ("C", "ST", "O",
// "OU", "CN", "serialNumber", ...) and its UTF-8 value.
using NameEntry = std::pair<std::string, std::string>;

// What an issued certificate says of its holder: the subject's attributes
// in order, and the validity window.
struct CertTerms {
    std::vector<NameEntry> subject;
    std::time_t notBefore = 0;
    std::time_t notAfter = 0;

    // A subject of its common name alone, valid from now for `years` years.
    static CertTerms forCommonName(const std::string& commonName, int years);
};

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
    Certificate issue(KeyAlg alg, EVP_PKEY* subjectKey, const CertTerms& terms, CertUsage usage) const;
    Certificate issue(KeyAlg alg, EVP_PKEY* subjectKey, const std::string& commonName, int years,
                      CertUsage usage) const;
    void revoke(const Certificate& cert) const;

    // The root whose subject key id is `cert`'s authority key id; none when
    // this CA did not issue it.
    std::optional<Certificate> issuerOf(const Certificate& cert) const;

    // 0 good under a current CRL of this CA, 2 revoked, 1 not checkable
    // (root not ours, CRL missing, stale or badly signed).
    int revocationStatus(const Certificate& cert, const Certificate& root, std::time_t now) const;
    // The whole judgement: 1 unless both certificates are within their
    // validity and `cert` is signed by `root`, else the CRL's word.
    int validity(const Certificate& cert, const Certificate& root, std::time_t now) const;

private:
    std::string path(KeyAlg alg, const char* file) const;
    EvpPkeyPtr rootKey(KeyAlg alg) const;
    X509CrlPtr loadCrl(KeyAlg alg) const;
    void writeCrl(KeyAlg alg, const X509_CRL* previous) const;
    void createRoot(KeyAlg alg) const;

    std::string dir_;
};

}  // namespace pellix
