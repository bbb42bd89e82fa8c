/*
 * Creates RSA and SM2 key pairs, moves private keys in and out of PEM and PKCS#8 DER, and reads an
 * SM2 public point. The functions share no state; fromPkcs8Der passes what it parsed through
 * requireConsistent, and publicPoint asks isSm2 first. Handles own what OpenSSL allocates, and
 * errors surface as Failure.
 */
#include "crypto/Key.h"

#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "common/Failure.h"
#include "common/Texts.h"

namespace pellix::key {

EvpPkeyPtr generate(KeyAlg alg, int rsaBits) {
    EvpPkeyPtr key(alg == KeyAlg::Rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(rsaBits))
                                      : EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    if (!key) throw Failure(text::kInternal);
    return key;
}

bool isSm2(const EVP_PKEY* key) { return key != nullptr && EVP_PKEY_is_a(key, "SM2"); }

std::string toPkcs8Pem(const EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw Failure(text::kInternal);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

EvpPkeyPtr fromPem(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    EvpPkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) throw Failure(text::kInternal);
    return key;
}

std::string toPkcs8Der(const EVP_PKEY* key) {
    using P8Ptr = Handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
    P8Ptr p8(EVP_PKEY2PKCS8(key));
    unsigned char* buf = nullptr;
    const int len = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8.get(), &buf) : 0;
    if (len <= 0) throw Failure(text::kInternal);
    OsslBuf owner(buf);
    return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
}

// The caller picks the failure text, so that a key from an envelope can fail as the envelope does.
void requireConsistent(EVP_PKEY* key, const char* failureText) {
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || EVP_PKEY_pairwise_check(ctx.get()) != 1) throw Failure(failureText);
}

EvpPkeyPtr fromPkcs8Der(const std::string& der, const char* failureText) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    // The key type is worked out from the DER itself, so one call serves RSA and SM2 keys.
    EvpPkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    if (!key) throw Failure(failureText);
    requireConsistent(key.get(), failureText);
    return key;
}

EcPoint publicPoint(const EVP_PKEY* key) {
    unsigned char point[65];
    size_t len = 0;
    // Only the uncompressed form passes: the marker 0x04 and two 32-byte coordinates make 65
    // bytes. A compressed point would have 33 and is refused.
    if (!isSm2(key) || EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len) != 1 ||
        len != sizeof point || point[0] != 0x04)
        throw Failure(text::kInternal);
    const char* p = reinterpret_cast<const char*>(point);
    // Byte 0 is the marker, so x takes bytes 1 to 32 and y bytes 33 to 64.
    return EcPoint{std::string(p + 1, 32), std::string(p + 33, 32)};
}

}  // namespace pellix::key
