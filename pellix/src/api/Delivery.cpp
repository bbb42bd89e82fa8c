/*
 * Puts delivered certificates, and for a double certificate the protected encryption key, into a
 * container. The opener functions only capture the encoded key material; decoding and opening
 * happen when fill calls the opener with the container's signing key. That signing key must
 * therefore already be in the container before an encryption certificate is delivered.
 */
#include "api/Delivery.h"

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Base64.h"
#include "crypto/CmsKeyEnvelope.h"
#include "crypto/Key.h"
#include "crypto/Sm2EnvelopedKey.h"
#include "crypto/SplitKey.h"

namespace pellix {

namespace {

constexpr char kSplitKeyCa[] = "cwca";

void storeEncryption(Container& box, const Certificate& encCert, const EvpPkeyPtr& encKey) {
    // Checked before the slot is touched, so a mismatched pair leaves the old encryption key and
    // certificate in place.
    if (!encCert.matchesKey(encKey.get())) throw Failure(text::kImportEncCertFailed);
    box.enc = KeySlot{key::toPkcs8Pem(encKey.get()), encCert.der()};
}

}  // namespace

void fill(Container& box, const Delivery& delivery) {
    if (!delivery.encCertText.empty()) {
        const Certificate encCert = Certificate::fromText(delivery.encCertText);
        EvpPkeyPtr signKey = key::fromPem(box.sign.keyPem);
        storeEncryption(box, encCert, delivery.openKey(signKey.get(), delivery.sign));
    }
    // Set last: when opening or matching the encryption key throws, the container keeps its former
    // signing certificate too.
    box.sign.certDer = delivery.sign.der();
}

KeyOpener cmsOpener(const std::string& envelope) {
    // Captured by value because the opener may run after the caller's string is gone.
    return [envelope](EVP_PKEY* signKey, const Certificate& signCert) {
        return cms_key::open(base64::decode(envelope), signKey, signCert);
    };
}

KeyOpener rsaOpener(const std::string& caType, const std::string& encKey, const std::string& encEncPri,
                    const std::string& encSessionKey) {
    // The comparison is exact. For "cwca" encKey is ignored; for other types encEncPri and
    // encSessionKey are.
    if (caType != kSplitKeyCa) return cmsOpener(encKey);
    return [=](EVP_PKEY* signKey, const Certificate&) {
        return split_key::open({base64::decode(encSessionKey), base64::decode(encEncPri)}, signKey);
    };
}

KeyOpener sm2Opener(const std::string& envelope) {
    return [envelope](EVP_PKEY* signKey, const Certificate&) {
        return sm2_envelope::open(base64::decode(envelope), signKey);
    };
}

}  // namespace pellix
