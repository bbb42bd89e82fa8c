// Certificates handed in by the caller, stored beside the keys they
// certify; double certificates bring their encryption key, protected for
// the signing key, which is opened here and checked against its
// certificate. Each import is one change of the token file: a refused one
// leaves the token as it was.
#include "Pellix.h"

#include <algorithm>

#include "api/Delivery.h"
#include "api/KeyContainers.h"
#include "api/Session.h"

using namespace pellix;

namespace {

// Imports into the container holding the signing key (the named one when a
// name is given) and makes it current; a renewal also drops the container
// it renews, in the same write.
void importInto(const Delivery& delivery, const std::string& containerName, bool renewal) {
    const Session s = openVerified();
    modifyToken(s.store, s.token.id, [&](Token& token) {
        Container& box = containerForCertificate(token, delivery.sign, containerName);
        if (renewal && box.renews.empty()) throw Failure(text::kImportCertFailed);
        fill(box, delivery);
        const std::string renewed = box.renews;
        box.renews.clear();
        token.current = box.name;
        if (renewal) {
            auto& list = token.containers;
            list.erase(std::remove_if(list.begin(), list.end(), [&](const Container& c) { return c.name == renewed; }),
                       list.end());
        }
        requireRoom(token);
    });
}

void importByKey(const Delivery& delivery, const std::string& containerName = "") {
    importInto(delivery, containerName, false);
}

}  // namespace

bool ZKDImportCertFromWEB(std::string cert, std::string containerName) {
    return guardedBool([&] { importByKey(Delivery{Certificate::fromText(cert), "", nullptr}, containerName); });
}

bool ZKDImportDoubleCertFromWEB(std::string pubCert, std::string encCert, std::string encPrivate,
                                std::string containerName) {
    return guardedBool([&] {
        if (encCert.empty()) throw Failure(text::kBadParam);
        importByKey(Delivery{Certificate::fromText(pubCert), encCert, cmsOpener(encPrivate)}, containerName);
    });
}

bool ZKDImportRSADoubleCertOnPrivate(std::string pubCert, std::string encCert, std::string encKey,
                                     std::string& encEncPri, std::string& encSessionKey, std::string caType) {
    return guardedBool([&] {
        if (encCert.empty()) throw Failure(text::kBadParam);
        importByKey(
            Delivery{Certificate::fromText(pubCert), encCert, rsaOpener(caType, encKey, encEncPri, encSessionKey)});
    });
}

bool ZKDImportSM2DoubleCert(std::string& sigCertData, std::string& encCertData, std::string& envelopData) {
    return guardedBool([&] {
        if (encCertData.empty()) throw Failure(text::kBadParam);
        importByKey(Delivery{Certificate::fromText(sigCertData), encCertData, sm2Opener(envelopData)});
    });
}

bool ZKDImportCertOnRenewal(std::string pubCert, std::string encCert, std::string encKey, std::string& encEncPri,
                            std::string& encSessionKey, std::string certAlg, std::string caType) {
    return guardedBool([&] {
        if (certAlg != "RSA" && certAlg != "SM2") throw Failure(text::kUnsupported);
        Certificate sign = Certificate::fromText(pubCert);
        if (sign.isSm2() != (certAlg == "SM2")) throw Failure(text::kBadParam);
        const KeyOpener opener =
            certAlg == "SM2" ? sm2Opener(encKey) : rsaOpener(caType, encKey, encEncPri, encSessionKey);
        importInto(Delivery{std::move(sign), encCert, opener}, "", true);
    });
}
