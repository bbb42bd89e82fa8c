/*
 * Builds signed certification requests as DER, and reads requests back from text, handing them out
 * only once their signature verifies under the key they carry. Both directions must hash alike:
 * make takes its digest and SM2 id from signer::digestContext, while readVerified puts the same id
 * on the request itself.
 */
#include "crypto/Pkcs10.h"

#include <openssl/pem.h>

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Base64.h"
#include "crypto/Key.h"
#include "crypto/Signer.h"

namespace pellix::pkcs10 {

namespace {

// Null when the text does not parse; readVerified turns that into a Failure. Text without a PEM
// marker is taken as Base64.
X509ReqPtr parse(const std::string& text) {
    if (text.find("-----BEGIN") != std::string::npos) {
        // The BIO reads from text's own memory without copying it.
        BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
        return X509ReqPtr(bio ? PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    }
    const std::string der = base64::decode(text);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return X509ReqPtr(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
}

// SM2 signatures cover Z, which X509_REQ_verify computes only with the id
// set on the request.
void setSm2Id(X509_REQ* req) {
    OctetPtr id(ASN1_OCTET_STRING_new());
    if (!id || ASN1_OCTET_STRING_set(id.get(), reinterpret_cast<const unsigned char*>(signer::kSm2Id),
                                     sizeof(signer::kSm2Id) - 1) != 1)
        throw Failure(text::kInternal);
    // The request takes ownership of the id, hence the release.
    X509_REQ_set0_distinguishing_id(req, id.release());
}

}  // namespace

std::string make(EVP_PKEY* key, const X509_NAME* subject) {
    X509ReqPtr req(X509_REQ_new());
    // Version 0 is how PKCS#10 encodes v1.
    if (!req || X509_REQ_set_version(req.get(), 0) != 1 || X509_REQ_set_subject_name(req.get(), subject) != 1 ||
        X509_REQ_set_pubkey(req.get(), key) != 1)
        throw Failure(text::kInternal);
    EvpMdCtxPtr md = signer::digestContext(key, true);
    // Returns the signature's length on success, not 1, so only zero or less is a failure.
    if (X509_REQ_sign_ctx(req.get(), md.get()) <= 0) throw Failure(text::kSignFailed);
    unsigned char* buf = nullptr;
    const int len = i2d_X509_REQ(req.get(), &buf);
    if (len <= 0) throw Failure(text::kInternal);
    OsslBuf owner(buf);
    return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
}

X509ReqPtr readVerified(const std::string& text) {
    X509ReqPtr req = parse(text);
    EVP_PKEY* key = req ? X509_REQ_get0_pubkey(req.get()) : nullptr;
    if (key == nullptr) throw Failure(text::kBadParam);
    // The id must be in place before the verification below, which hashes it into Z.
    if (key::isSm2(key)) setSm2Id(req.get());
    if (X509_REQ_verify(req.get(), key) != 1) throw Failure(text::kBadParam);
    return req;
}

}  // namespace pellix::pkcs10
