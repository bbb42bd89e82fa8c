/*
 * Gives one-shot block cipher runs and random bytes over OpenSSL. encrypt and decrypt both go
 * through run and differ in direction and failure text: bad input to encrypt counts as an internal
 * error, while decrypt reports the text its caller chose.
 */
#include "crypto/SymmetricCipher.h"

#include <openssl/rand.h>

#include "common/Failure.h"
#include "common/Texts.h"
#include "Handles.h"

namespace pellix::symmetric {

namespace {

std::string run(const EVP_CIPHER* cipher, const std::string& key, const std::string& iv, const std::string& input,
                bool padding, bool encrypting, const char* failureText) {
    // EVP takes bare pointers without lengths and would read past a short key or IV, so the sizes
    // must match exactly. ECB has an IV length of zero, hence an empty iv passes.
    if (key.size() != static_cast<size_t>(EVP_CIPHER_get_key_length(cipher)) ||
        iv.size() != static_cast<size_t>(EVP_CIPHER_get_iv_length(cipher)))
        throw Failure(failureText);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_CipherInit_ex2(ctx.get(), cipher, reinterpret_cast<const unsigned char*>(key.data()),
                           iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()), encrypting ? 1 : 0,
                           nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) != 1)
        throw Failure(text::kInternal);
    // Padding adds at most one block: with 16-byte blocks, 32 bytes become 48 with padding and
    // stay 32 without.
    std::string out(input.size() + static_cast<size_t>(EVP_CIPHER_get_block_size(cipher)), '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    int tail = 0;
    // Final writes behind what Update produced. It is also where wrong padding or a partial block
    // shows.
    if (EVP_CipherUpdate(ctx.get(), dst, &len, reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), dst + len, &tail) != 1)
        throw Failure(failureText);
    out.resize(static_cast<size_t>(len + tail));
    return out;
}

}  // namespace

std::string encrypt(const EVP_CIPHER* cipher, const std::string& key, const std::string& iv, const std::string& plain,
                    bool padding) {
    return run(cipher, key, iv, plain, padding, true, text::kInternal);
}

std::string decrypt(const EVP_CIPHER* cipher, const std::string& key, const std::string& iv,
                    const std::string& encrypted, bool padding, const char* failureText) {
    return run(cipher, key, iv, encrypted, padding, false, failureText);
}

std::string randomBytes(size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw Failure(text::kInternal);
    return out;
}

}  // namespace pellix::symmetric
