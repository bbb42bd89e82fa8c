#include "PinKey.h"

#include <chrono>
#include <fstream>

#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace e2e {

namespace {

std::string Base64(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(len));
    return text;
}

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

PinKey::PinKey() : m_key(EVP_RSA_gen(2048)) {}

std::string PinKey::PrivatePem() const {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

void PinKey::WritePrivatePem(const std::string& path) const { std::ofstream(path, std::ios::binary) << PrivatePem(); }

std::string PinKey::Encrypt(const std::string& pin, long long ageMs) const {
    const std::string plain = pin + "timestamp" + std::to_string(NowMs() - ageMs);
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(m_key.get(), nullptr));
    EVP_PKEY_encrypt_init(ctx.get());
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    size_t len = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
    EVP_PKEY_encrypt(ctx.get(), nullptr, &len, in, plain.size());
    std::string cipher(len, '\0');
    EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len, in, plain.size());
    cipher.resize(len);
    return Base64(cipher);
}

}  // namespace e2e
