#include "crypto/RsaCipher.h"

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/PkeyCall.h"

namespace pellix::rsa_cipher {

std::string decrypt(EVP_PKEY* key, const std::string& ciphertext) {
    if (key == nullptr || !EVP_PKEY_is_a(key, "RSA")) throw Failure(text::kUnsupported);
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        throw Failure(text::kInternal);
    // Newer OpenSSL releases hide a bad padding behind random output; the
    // caller must learn that the ciphertext was not for this key.
    unsigned int implicitRejection = 0;
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_uint("rsa_pkcs1_implicit_rejection", &implicitRejection),
                                 OSSL_PARAM_construct_end()};
    EVP_PKEY_CTX_set_params(ctx.get(), params);

    return runPkeyOperation(EVP_PKEY_decrypt, ctx.get(), ciphertext, text::kRsaDecryptFailed);
}

}  // namespace pellix::rsa_cipher
