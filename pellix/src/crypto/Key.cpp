#include "crypto/Key.h"

#include <openssl/pem.h>

#include "common/Failure.h"
#include "common/Texts.h"

namespace pellix::key {

PkeyPtr generate(KeyAlg alg) {
    PkeyPtr key(alg == KeyAlg::Rsa
                    ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048))
                    : EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    if (!key) throw Failure(text::kInternal);
    return key;
}

bool isSm2(const EVP_PKEY* key) {
    return key != nullptr && EVP_PKEY_is_a(key, "SM2");
}

std::string toPkcs8Pem(const EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr,
                                               nullptr) != 1)
        throw Failure(text::kInternal);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

PkeyPtr fromPem(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    PkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) throw Failure(text::kInternal);
    return key;
}

}  // namespace pellix::key
