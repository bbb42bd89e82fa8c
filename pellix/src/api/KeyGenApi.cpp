// Key pairs generated in new containers of the selected token, and the
// certification requests they sign.
#include "Pellix.h"

#include <algorithm>

#include "api/KeyContainers.h"
#include "api/Session.h"
#include "crypto/Base64.h"
#include "crypto/DistinguishedName.h"
#include "crypto/Key.h"
#include "crypto/Pkcs10.h"

using namespace pellix;

namespace {

// The size used unless a caller asks ZKDGenerateP10ByDn for the long one.
constexpr int kRsaBits = 2048;
constexpr int kLongRsaBits = 4096;

// Stores the key as a change of its own and hands the container's name out of the lambda. The
// token's current container stays as it was; an import makes the new one current.
std::string storeNewKey(const Session& s, const EVP_PKEY* key) {
    std::string name;
    modifyToken(s.store, s.token.id, [&](Token& token) { name = addKeyContainer(token, key); });
    return name;
}

struct NewRequest {
    std::string container;
    std::string csr;  // Base64 DER
};

// A key of `alg` in a new container, and its request for `subject`.
NewRequest requestNewKey(const Session& s, KeyAlg alg, int rsaBits, const X509_NAME* subject) {
    EvpPkeyPtr key = key::generate(alg, rsaBits);
    // The request is signed before the key is stored, so a failure here leaves no container
    // behind.
    const std::string csr = base64::encode(pkcs10::make(key.get(), subject));
    return NewRequest{storeNewKey(s, key.get()), csr};
}

}  // namespace

bool ZKDRequestP10(std::string name, std::string organizationUnit, std::string& deviceId, std::string& csr,
                   bool needOU) {
    return guardedBool([&] {
        const X509NamePtr subject = dn::commonName(name, needOU ? organizationUnit : "");
        const Session s = openVerified();
        csr = requestNewKey(s, KeyAlg::Sm2, kRsaBits, subject.get()).csr;
        deviceId = s.token.id;
    });
}

bool ZKDGenECCKeyPair(std::string& ex, std::string& ey) {
    return guardedBool([&] {
        const Session s = openVerified();
        EvpPkeyPtr key = key::generate(KeyAlg::Sm2);
        const key::EcPoint point = key::publicPoint(key.get());
        // Stored before the outputs are set: the caller gets a public point only for a key the
        // token holds.
        storeNewKey(s, key.get());
        ex = base64::encode(point.x);
        ey = base64::encode(point.y);
    });
}

bool ZKDRequestP10FromWEB(std::string name, std::string docId, std::string /*caType*/, std::string& deviceId,
                          std::string& csr, std::string& oldCntName, std::string& newCntName, std::string& dn) {
    return guardedBool([&] {
        // A given dn is used alone; otherwise name and docId are joined, so "A" and "7" give the
        // common name "A@7".
        const X509NamePtr subject = dn.empty() ? dn::commonName(name + "@" + docId) : dn::parse(dn);
        const Session s = openVerified();
        const NewRequest made = requestNewKey(s, KeyAlg::Rsa, kRsaBits, subject.get());
        deviceId = s.token.id;
        csr = made.csr;
        // The session was opened before the new container was stored, so this is the container
        // that was current until now, or empty when the token has none.
        oldCntName = s.token.currentContainer() != nullptr ? s.token.current : std::string();
        newCntName = made.container;
    });
}

bool ZKDGenerateP10ByDn(std::string dn, std::string certAlg, int keyBitsLen, std::string& newCntName,
                        std::string& csr) {
    return guardedBool([&] {
        const KeyAlg alg = algorithmNamed(certAlg);
        const X509NamePtr subject = dn::parse(dn);
        const Session s = openVerified();
        // keyBitsLen is a selector, not a size: 1 gives 4096 bits, and any other value, such as 0
        // or 2, gives 2048.
        const NewRequest made = requestNewKey(s, alg, keyBitsLen == 1 ? kLongRsaBits : kRsaBits, subject.get());
        newCntName = made.container;
        csr = made.csr;
    });
}

bool ZKDRequestP10OnRenewal(std::string& name, std::string& docId, std::string certAlg, std::string /*caType*/,
                            std::string& csr) {
    return guardedBool([&] {
        const KeyAlg alg = algorithmNamed(certAlg);
        const X509NamePtr subject = dn::commonName(name + "@" + docId);
        const Session s = openVerified();
        signingCertificate(s.token);  // only a token with a certificate renews it
        // Key and request are made before the token change starts, so a failure in either leaves
        // an earlier pending renewal in place.
        EvpPkeyPtr key = key::generate(alg, kRsaBits);
        const std::string request = base64::encode(pkcs10::make(key.get(), subject.get()));
        modifyToken(s.store, s.token.id, [&](Token& token) {
            // One renewal at a time: a request not completed gives way to this one.
            auto& list = token.containers;
            // Pending means that the container names one it renews and has no certificate yet. A
            // completed import clears renews, so finished renewals stay. The dropped request's
            // certificate can no longer be imported, since its key is gone.
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [](const Container& c) { return !c.renews.empty() && c.sign.certDer.empty(); }),
                       list.end());
            // Records the current container as the one to renew. It stays current and usable until
            // ZKDImportCertOnRenewal fills the new container and erases the old one in the same
            // write.
            addKeyContainer(token, key.get(), token.current);
        });
        csr = request;
    });
}
