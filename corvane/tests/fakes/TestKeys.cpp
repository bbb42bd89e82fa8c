/*
 * Makes RSA keys, turns them into PEM text through memory BIOs and encrypts with the public half.
 * A failing OpenSSL call ends in an exception from require().
 */
#include "TestKeys.h"

#include <stdexcept>

#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace fakes {

namespace {

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test keys: ") + what);
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // The BIO owns data, so the text is copied out while it still exists.
    return std::string(data, static_cast<size_t>(len));
}

}  // namespace

EvpPkeyPtr generateRsaKey(int bits) {
    EvpPkeyPtr key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
    require(key != nullptr, "EVP_RSA_gen");
    return key;
}

std::string privateKeyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "PEM_write_bio_PrivateKey");
    return bioText(bio.get());
}

std::string publicKeyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_PUBKEY(bio.get(), key) == 1, "PEM_write_bio_PUBKEY");
    return bioText(bio.get());
}

// The padding takes 11 bytes, so a 2048 bit key accepts at most 245 bytes of plain text. It is
// random, so equal inputs give different ciphertexts.
std::string rsaEncrypt(EVP_PKEY* key, const std::string& plain) {
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    size_t len = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
    // With a null output, the last call only reports the room needed: 256 bytes for a 2048 bit
    // key.
    require(ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
                EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                EVP_PKEY_encrypt(ctx.get(), nullptr, &len, in, plain.size()) == 1,
            "EVP_PKEY_encrypt setup");
    std::string cipher(len, '\0');
    require(EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(&cipher[0]), &len, in, plain.size()) == 1,
            "EVP_PKEY_encrypt");
    // The second call sets len to the bytes really written.
    cipher.resize(len);
    return cipher;
}

}  // namespace fakes
