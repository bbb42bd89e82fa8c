/*
 * Links keys, certificates and containers for the calls that generate keys or import certificates.
 * A new key enters the token in a container without a certificate; later an import finds that
 * container again by comparing the certificate with the stored signing key. These functions change
 * only the Token object they are handed, so saving it is the caller's part.
 */
#include "api/KeyContainers.h"

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Key.h"

namespace pellix {

namespace {

bool holdsKeyOf(const Container& c, const Certificate& cert) {
    return !c.sign.keyPem.empty() && cert.matchesKey(key::fromPem(c.sign.keyPem).get());
}

}  // namespace

KeyAlg algorithmNamed(const std::string& certAlg) {
    if (certAlg == "RSA") return KeyAlg::Rsa;
    if (certAlg == "SM2") return KeyAlg::Sm2;
    throw Failure(text::kUnsupported);
}

std::string algorithmName(KeyAlg alg) { return alg == KeyAlg::Rsa ? "RSA" : "SM2"; }

void requireRoom(const Token& token) {
    if (token.usedBytes() > token.capacity) throw Failure(text::kNoSpace);
}

std::string addKeyContainer(Token& token, const EVP_PKEY* key, const std::string& renews) {
    Container c;
    c.name = token.freeContainerName();
    c.sign.keyPem = key::toPkcs8Pem(key);
    c.renews = renews;
    token.containers.push_back(c);
    // Checked after the push so that the new key's own bytes count.
    requireRoom(token);
    return c.name;
}

// The reference points into token.containers, so use it before containers are added or erased.
Container& containerForCertificate(Token& token, const Certificate& cert, const std::string& name) {
    if (!name.empty()) {
        Container* named = token.findContainer(name);
        if (named == nullptr) throw Failure(text::kNoContainer);
        if (!holdsKeyOf(*named, cert)) throw Failure(text::kImportCertFailed);
        return *named;
    }
    for (Container& c : token.containers)
        if (holdsKeyOf(c, cert)) return c;
    throw Failure(text::kImportCertFailed);
}

}  // namespace pellix
