/*
 * Delivers a private key that is too long for one RSA operation: RSA carries a random session key,
 * and AES carries the PKCS#8 encoding. seal and open mirror each other, and both RSA steps prepare
 * their context in rsaContext. The two fields of Sealed belong together, as a session key opens
 * only the half made with it.
 */
#include "crypto/SplitKey.h"

#include <openssl/rsa.h>

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Key.h"
#include "crypto/PkeyCall.h"
#include "crypto/SymmetricCipher.h"

namespace pellix::split_key {

namespace {

constexpr size_t kSessionKeyBytes = 32;
constexpr size_t kIvBytes = 16;

EvpPkeyCtxPtr rsaContext(EVP_PKEY* key, bool encrypting) {
    // An SM2 key leaves the context null and so fails with the same text as a context that could
    // not be made.
    EvpPkeyCtxPtr ctx(key::isSm2(key) ? nullptr : EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx) throw Failure(text::kUnsupported);
    if ((encrypting ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        throw Failure(text::kUnsupported);
    return ctx;
}

std::string rsaEncrypt(EVP_PKEY* key, const std::string& plain) {
    EvpPkeyCtxPtr ctx = rsaContext(key, true);
    return runPkeyOperation(EVP_PKEY_encrypt, ctx.get(), plain, text::kInternal);
}

std::string rsaDecrypt(EVP_PKEY* key, const std::string& encrypted) {
    EvpPkeyCtxPtr ctx = rsaContext(key, false);
    return runPkeyOperation(EVP_PKEY_decrypt, ctx.get(), encrypted, text::kEnvelopeFailed);
}

}  // namespace

Sealed seal(const EVP_PKEY* privateKey, EVP_PKEY* recipient) {
    const std::string sessionKey = symmetric::randomBytes(kSessionKeyBytes);
    const std::string iv = symmetric::randomBytes(kIvBytes);
    // The IV travels in front: a 100-byte encoding is padded to 112 bytes and gives 128 in all.
    return Sealed{rsaEncrypt(recipient, sessionKey),
                  iv + symmetric::encrypt(EVP_aes_256_cbc(), sessionKey, iv, key::toPkcs8Der(privateKey), true)};
}

EvpPkeyPtr open(const Sealed& sealed, EVP_PKEY* key) {
    const std::string sessionKey = rsaDecrypt(key, sealed.sessionKey);
    // At least one byte must follow the IV; below 16 bytes the second substr would throw
    // std::out_of_range instead of Failure.
    if (sealed.encryptedKey.size() <= kIvBytes) throw Failure(text::kEnvelopeFailed);
    const std::string pkcs8 = symmetric::decrypt(EVP_aes_256_cbc(), sessionKey, sealed.encryptedKey.substr(0, kIvBytes),
                                                 sealed.encryptedKey.substr(kIvBytes), true, text::kEnvelopeFailed);
    return key::fromPkcs8Der(pkcs8, text::kEnvelopeFailed);
}

}  // namespace pellix::split_key
