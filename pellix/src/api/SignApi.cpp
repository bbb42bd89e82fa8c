// Signing with the selected token's current signing key.
#include "Pellix.h"

#include "api/PinGate.h"
#include "api/Session.h"
#include "crypto/Base64.h"
#include "crypto/Key.h"
#include "crypto/Pkcs7.h"
#include "crypto/Signer.h"

using namespace pellix;

namespace {

State::HeldKey signingKey(const Token& token) {
    requireVerified(token);
    const Container* c = token.currentContainer();
    if (c == nullptr || c->sign.keyPem.empty()) throw Failure(text::kNoContainer);
    return State::instance().privateKey(token, c->sign.keyPem);
}

// isDigest: `bytes` are a ready digest, signed as they are; otherwise they
// are the message, hashed first.
std::string sign(const Token& token, const std::string& bytes, bool isDigest) {
    const State::HeldKey key = signingKey(token);
    const std::string sig = isDigest ? signer::signDigest(key.get(), bytes) : signer::signMessage(key.get(), bytes);
    return base64::encode(sig);
}

// The bytes a digest text (hex or Base64) carries.
std::string decodedDigestText(const std::string& text) {
    std::string bytes = base64::decodeDigest(text);
    if (bytes.empty()) throw Failure(text::kBadParam);
    return bytes;
}

}  // namespace

bool ZKDSignDigest(std::string& digest, std::string& signature, bool flag) {
    // flag false: the decoded bytes are the message rather than its digest.
    return guardedBool([&] { signature = sign(openSelected().token, decodedDigestText(digest), flag); });
}

bool ZKDSignData(std::string& data, std::string pin, std::string& signature, bool flag) {
    return guardedBool([&] {
        const Session s = openSelected();
        // A verified token ignores the PIN text: it may be an encrypted one.
        if (s.token.needsPin() && !State::instance().isVerified(s.token.id)) {
            if (pin.empty()) throw Failure(text::kNotLoggedIn);
            if (checkPin(s.store, s.token.id, pin) != -1) throw Failure(lastError());
        }
        // flag false: the text's own bytes are the message.
        signature = sign(s.token, flag ? decodedDigestText(data) : data, flag);
    });
}

bool ZKDSignSeal(std::string data, std::string& signature) {
    return guardedBool([&] {
        const Session s = openSelected();
        if (s.token.seals.empty()) throw Failure(text::kNoFile);
        signature = sign(s.token, data, false);
    });
}

bool ZKDSignSM2P7(std::string& message, std::string& p7) {
    return guardedBool([&] {
        const Session s = openSelected();
        const State::HeldKey key = signingKey(s.token);
        const Certificate cert = signingCertificate(s.token);
        if (!cert.isSm2() || !key::isSm2(key.get())) throw Failure(text::kUnsupported);
        p7 = base64::encode(pkcs7::signSm2(cert, key.get(), message));
    });
}

bool ZKDVerifySM2P7(std::string& message, std::string& p7data) {
    return guardedBool([&] {
        if (!pkcs7::verifySm2(base64::decode(p7data), message)) throw Failure(text::kVerifyFailed);
    });
}

bool ZKDCurrentCertIsSM2() {
    return guarded(false, [] { return signingCertificate(openSelected().token).isSm2(); });
}
