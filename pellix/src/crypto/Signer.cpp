/*
 * Signs and verifies with RSA or SM2 keys along two routes. Whole messages go through
 * digestContext, which picks the digest from the key type and sets the SM2 id, so that signing and
 * verifying hash alike. Ready digests skip it and go straight to the key operation, with no
 * hashing and no id.
 */
#include "crypto/Signer.h"

#include <openssl/rsa.h>

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Key.h"
#include "crypto/PkeyCall.h"

namespace pellix::signer {

namespace {

// The length is the only clue to the hash, so any 32 bytes are labelled SHA-256. Other lengths,
// such as 28, give null and are refused by signDigest.
const EVP_MD* rsaDigestForLength(size_t len) {
    switch (len) {
        case 20:
            return EVP_sha1();
        case 32:
            return EVP_sha256();
        case 48:
            return EVP_sha384();
        case 64:
            return EVP_sha512();
        default:
            return nullptr;
    }
}

}  // namespace

// The caller owns the context; pctx belongs to it and is not freed separately. The id is passed
// without its terminating zero, 16 bytes of the array's 17.
EvpMdCtxPtr digestContext(EVP_PKEY* key, bool forSigning) {
    EvpMdCtxPtr md(EVP_MD_CTX_new());
    if (!md) throw Failure(text::kInternal);
    const bool sm2 = key::isSm2(key);
    const EVP_MD* alg = sm2 ? EVP_sm3() : EVP_sha256();
    EVP_PKEY_CTX* pctx = nullptr;  // owned by md
    const int ok = forSigning ? EVP_DigestSignInit(md.get(), &pctx, alg, nullptr, key)
                              : EVP_DigestVerifyInit(md.get(), &pctx, alg, nullptr, key);
    if (ok != 1) throw Failure(text::kUnsupported);
    // Z is computed with the first data, so the id may follow the init.
    if (sm2 && EVP_PKEY_CTX_set1_id(pctx, kSm2Id, sizeof(kSm2Id) - 1) <= 0) throw Failure(text::kInternal);
    return md;
}

std::string signMessage(EVP_PKEY* key, const std::string& message) {
    EvpMdCtxPtr md = digestContext(key, true);
    const auto* in = reinterpret_cast<const unsigned char*>(message.data());
    size_t len = 0;
    if (EVP_DigestSign(md.get(), nullptr, &len, in, message.size()) != 1) throw Failure(text::kSignFailed);
    std::string sig(len, '\0');
    if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, in, message.size()) != 1)
        throw Failure(text::kSignFailed);
    // The first call gives the maximum. A DER signature of SM2 takes up to 72 bytes and is shorter
    // when an integer needs fewer bytes.
    sig.resize(len);
    return sig;
}

// A malformed signature gives false just like a wrong one; a key that cannot be set up throws from
// digestContext.
bool verifyMessage(EVP_PKEY* key, const std::string& message, const std::string& signature) {
    EvpMdCtxPtr md = digestContext(key, false);
    return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string signDigest(EVP_PKEY* key, const std::string& digest) {
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1) throw Failure(text::kInternal);
    if (key::isSm2(key)) {
        if (digest.size() != 32) throw Failure(text::kBadParam);
        return runPkeyOperation(EVP_PKEY_sign, ctx.get(), digest, text::kSignFailed);
    }
    const EVP_MD* md = rsaDigestForLength(digest.size());
    if (md == nullptr) throw Failure(text::kBadParam);
    // The signature digest makes OpenSSL add the DigestInfo; without it the bare digest would be
    // padded and signed.
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md) <= 0)
        throw Failure(text::kInternal);
    return runPkeyOperation(EVP_PKEY_sign, ctx.get(), digest, text::kSignFailed);
}

}  // namespace pellix::signer
