#include "crypto/Envelope.h"

#include <openssl/cms.h>

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/GmEnvelope.h"

namespace pellix::envelope {

namespace {

struct CertStackFree {
    // The certificates stay owned by their Certificate objects.
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};
using CertStackPtr = std::unique_ptr<STACK_OF(X509), CertStackFree>;

std::string memoryContents(BIO* bio) {
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(len));
}

std::string makeCms(const Certificate& recipient, const std::string& data) {
    CertStackPtr certs(sk_X509_new_null());
    BioPtr in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    if (!certs || !in || sk_X509_push(certs.get(), recipient.get()) <= 0) throw Failure(text::kInternal);
    CmsPtr cms(CMS_encrypt(certs.get(), in.get(), EVP_aes_256_cbc(), CMS_BINARY));
    unsigned char* der = nullptr;
    const int len = cms ? i2d_CMS_ContentInfo(cms.get(), &der) : -1;
    OsslBuf owned(der);
    if (len <= 0) throw Failure(text::kInternal);
    return std::string(reinterpret_cast<char*>(der), static_cast<size_t>(len));
}

// The CMS EnvelopedData in `der`; null when it is another structure.
CmsPtr parseEnvelopedCms(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    const auto* end = p + der.size();
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    if (!cms || p != end || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_enveloped) return nullptr;
    return cms;
}

std::string openCms(CMS_ContentInfo* cms, EVP_PKEY* key, const Certificate* recipient) {
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out) throw Failure(text::kInternal);
    // Without the debug flag a key that does not unwrap is replaced by a
    // random one, and the failure could pass as a success.
    if (CMS_decrypt(cms, key, recipient ? recipient->get() : nullptr, nullptr, out.get(),
                    CMS_BINARY | CMS_DEBUG_DECRYPT) != 1)
        throw Failure(text::kEnvelopeFailed);
    return memoryContents(out.get());
}

}  // namespace

std::string make(const Certificate& recipient, const std::string& data) {
    if (recipient.isSm2()) return gm_envelope::make(recipient, data);
    // Other key types would get a key-agreement envelope that no token opens.
    if (!EVP_PKEY_is_a(recipient.publicKey(), "RSA")) throw Failure(text::kUnsupported);
    return makeCms(recipient, data);
}

std::string open(const std::string& der, EVP_PKEY* key, const Certificate* recipient) {
    if (CmsPtr cms = parseEnvelopedCms(der)) return openCms(cms.get(), key, recipient);
    std::string data;
    if (gm_envelope::open(der, key, recipient, data)) return data;
    throw Failure(text::kEnvelopeFailed);
}

}  // namespace pellix::envelope
