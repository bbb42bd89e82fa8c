// Decryption and digital envelopes with the selected token's keys.
#include <optional>

#include "Pellix.h"

#include "api/Session.h"
#include "crypto/Base64.h"
#include "crypto/Envelope.h"
#include "crypto/Key.h"
#include "crypto/RsaCipher.h"
#include "crypto/Sm2Cipher.h"

using namespace pellix;

namespace {

// cert stays empty when the chosen slot holds a key but no certificate; users of the key must
// allow for that.
struct DecryptionKey {
    EvpPkeyPtr key;
    std::optional<Certificate> cert;
};

// The current container's encryption key, or its signing key when asked
// for or when the container has none; the PIN must be verified.
DecryptionKey decryptionKey(bool signingKey) {
    const Session s = openSelected();
    requireVerified(s.token);
    const Container* c = s.token.currentContainer();
    if (c == nullptr) throw Failure(text::kNoContainer);
    // With signingKey true the encryption slot is never looked at. With false, a container whose
    // enc.keyPem is empty falls through to the signing slot, so callers passing false may still
    // get the signing key.
    const KeySlot& slot = !signingKey && !c->enc.keyPem.empty() ? c->enc : c->sign;
    if (slot.keyPem.empty()) throw Failure(text::kNoContainer);
    // Key and certificate are parsed into k while s is still in scope, since c and slot are used
    // only during this call.
    DecryptionKey k{key::fromPem(slot.keyPem), std::nullopt};
    if (!slot.certDer.empty()) k.cert = Certificate::fromDer(slot.certDer);
    return k;
}

std::string sm2Decrypt(const std::string& encData, bool signingKey) {
    const DecryptionKey k = decryptionKey(signingKey);
    // Base64 on both sides: the ciphertext arrives as text, and the decrypted bytes leave as text,
    // so callers decode the result once more.
    return base64::encode(Sm2Cipher(k.key.get()).decrypt(base64::decode(encData)));
}

}  // namespace

bool ZKDEccDeCrypt(std::string& encData, std::string& plaintext) {
    // The assignment comes last, so a failure in the key lookup or decryption leaves plaintext as
    // the caller had it.
    return guardedBool([&] { plaintext = sm2Decrypt(encData, false); });
}

bool ZKDSM2PriDec(std::string& encData, std::string& plaintext, bool isSign) {
    return guardedBool([&] { plaintext = sm2Decrypt(encData, isSign); });
}

bool ZKDRSAPriDec(std::string& encData, std::string& plaintext, bool isSign) {
    return guardedBool([&] {
        const DecryptionKey k = decryptionKey(isSign);
        plaintext = base64::encode(rsa_cipher::decrypt(k.key.get(), base64::decode(encData)));
    });
}

bool ZKDEncryptEnvelop(std::string& base64EncCert, std::string& oriData, std::string& envelope) {
    return guardedBool(
        [&] { envelope = base64::encode(envelope::make(Certificate::fromText(base64EncCert), oriData)); });
}

bool ZKDDecryptEnvelop(std::string& encData, std::string& plaintext) {
    return guardedBool([&] {
        const DecryptionKey k = decryptionKey(false);
        // Unlike the other decryption calls, this returns the opened content itself, not its
        // Base64. The certificate pointer refers into k, so k must live until open returns.
        plaintext = envelope::open(base64::decode(encData), k.key.get(), k.cert ? &*k.cert : nullptr);
    });
}
