/*
 * Wraps a private key for the holder of a certificate and unwraps it again. seal turns the key
 * into PKCS#8 DER and encrypts that as CMS; open reverses the two steps and ends with the pair
 * check in key::fromPkcs8Der. Both report failure by throwing Failure.
 */
#include "crypto/CmsKeyEnvelope.h"

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Key.h"

namespace pellix::cms_key {

namespace {

struct X509StackFree {
    // Frees the stack alone, since the certificate pushed onto it still belongs to the caller's
    // Certificate.
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

std::string bioBytes(BIO* bio) {
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(len));
}

}  // namespace

std::string seal(const EVP_PKEY* privateKey, const Certificate& recipient) {
    const std::string pkcs8 = key::toPkcs8Der(privateKey);
    X509StackPtr recipients(sk_X509_new_null());
    BioPtr in(BIO_new_mem_buf(pkcs8.data(), static_cast<int>(pkcs8.size())));
    if (!recipients || !in || sk_X509_push(recipients.get(), recipient.get()) <= 0) throw Failure(text::kInternal);
    // CMS_BINARY keeps the DER bytes from being rewritten with text line endings.
    CmsPtr cms(CMS_encrypt(recipients.get(), in.get(), EVP_aes_256_cbc(), CMS_BINARY));
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!cms || !out || i2d_CMS_bio(out.get(), cms.get()) != 1) throw Failure(text::kInternal);
    return bioBytes(out.get());
}

EvpPkeyPtr open(const std::string& der, EVP_PKEY* key, const Certificate& cert) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!cms || !out || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_enveloped ||
        CMS_decrypt(cms.get(), key, cert.get(), nullptr, out.get(), CMS_BINARY) != 1)
        throw Failure(text::kEnvelopeFailed);
    // Decrypted bytes count only once they parse as a key whose two halves match.
    return key::fromPkcs8Der(bioBytes(out.get()), text::kEnvelopeFailed);
}

}  // namespace pellix::cms_key
