#pragma once

#include <ctime>
#include <string>

#include "Handles.h"

namespace pellix {

// The renderings that the certificate-information call hands out.
struct CertInfo {
    std::string cn, userC, userO, userOU, userS, userDN, userEmail, creditCode;
    std::string issuerCN, issuerC, issuerL, issuerS, issuerO, issuerOU, issuerE, issuerDN;
    std::string serial, startTime, endTime, certType;
    bool expired = false;
};

class Certificate {
public:
    explicit Certificate(X509Ptr x509);

    static Certificate fromDer(const std::string& der);
    // Base64 DER (leniently decoded) or PEM.
    static Certificate fromText(const std::string& text);

    X509* get() const { return x509_.get(); }
    std::string der() const;
    std::string base64() const;
    EVP_PKEY* publicKey() const;
    bool isSm2() const;
    bool withinValidity(std::time_t now) const;
    bool matchesKey(EVP_PKEY* key) const;
    // Checks this certificate's signature with the issuer's public key.
    bool signedBy(const Certificate& issuer) const;
    // Lowercase hex; "" when absent.
    std::string authorityKeyId() const;
    std::string subjectKeyId() const;
    std::string caIssuersUrl() const;
    CertInfo info(std::time_t now) const;

private:
    X509Ptr x509_;
};

}  // namespace pellix
