// OpenSSL 3.0's PKCS7_sign and CMS_sign refuse SM2 keys, and its PKCS#7
// code would sign the digest without Z; so the SignerInfo is assembled and
// signed here with the SM2 user id.
#include "crypto/Pkcs7.h"

#include <openssl/evp.h>

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Signer.h"

namespace pellix::pkcs7 {

namespace {

// For OpenSSL calls whose success is exactly 1; comparisons fit too, since true converts to 1.
void check(int ok) {
    if (ok != 1) throw Failure(text::kInternal);
}

// The plain 32-byte SM3 of the content, without Z, as the message digest attribute holds it. Z
// enters only in the signature over the attributes.
std::string sm3(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    check(EVP_Digest(data.data(), data.size(), md, &len, EVP_sm3(), nullptr));
    return std::string(reinterpret_cast<char*>(md), len);
}

// DER of the attributes under a universal SET tag, the form that is signed, not the context tag
// they carry inside the message. The item decides the order: PKCS7_ATTR_SIGN sorts them as DER
// demands, PKCS7_ATTR_VERIFY keeps the order received.
std::string encodeAttributes(STACK_OF(X509_ATTRIBUTE) * attrs, const ASN1_ITEM* item) {
    unsigned char* buf = nullptr;
    const int len = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(attrs), &buf, item);
    if (len <= 0) throw Failure(text::kInternal);
    OsslBuf owner(buf);
    return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
}

using SignerInfoPtr = Handle<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;

// Filled before it is added: PKCS7_add_signer reads the digest algorithm.
PKCS7_SIGNER_INFO* addSignerInfo(PKCS7* p7, const Certificate& cert) {
    SignerInfoPtr si(PKCS7_SIGNER_INFO_new());
    if (!si) throw Failure(text::kInternal);
    // Version 1 goes with a signer named by issuer and serial number, the pair verifySm2 later
    // looks the certificate up by.
    check(ASN1_INTEGER_set(si->version, 1));
    check(X509_NAME_set(&si->issuer_and_serial->issuer, X509_get_issuer_name(cert.get())));
    // A new SignerInfo already holds an empty serial, which must be freed before the copy replaces
    // it.
    ASN1_INTEGER_free(si->issuer_and_serial->serial);
    si->issuer_and_serial->serial = ASN1_INTEGER_dup(X509_get0_serialNumber(cert.get()));
    check(si->issuer_and_serial->serial != nullptr);
    check(X509_ALGOR_set0(si->digest_alg, OBJ_nid2obj(NID_sm3), V_ASN1_NULL, nullptr));
    check(X509_ALGOR_set0(si->digest_enc_alg, OBJ_nid2obj(NID_SM2_with_SM3), V_ASN1_UNDEF, nullptr));
    // Also enters SM3 in the SignedData's list of digest algorithms. If this throws, si still owns
    // the structure and frees it.
    check(PKCS7_add_signer(p7, si.get()));
    return si.release();  // owned by p7 now
}

void addSignedAttributes(PKCS7_SIGNER_INFO* si, const std::string& digest) {
    check(PKCS7_add_signed_attribute(si, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data)));
    // A null time stands for the current time.
    check(PKCS7_add0_attrib_signing_time(si, nullptr));
    check(PKCS7_add1_attrib_digest(si, reinterpret_cast<const unsigned char*>(digest.data()),
                                   static_cast<int>(digest.size())));
}

Pkcs7Ptr parse(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
    if (!p7 || !PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr) return nullptr;
    return p7;
}

// Null when the content is detached or not of type data. The result points into p7 and must not
// outlive it.
const ASN1_OCTET_STRING* attachedContent(PKCS7* p7) {
    PKCS7* inner = p7->d.sign->contents;
    if (inner == nullptr || !PKCS7_type_is_data(inner)) return nullptr;
    return inner->d.data;
}

}  // namespace

// The order matters: the content type is set before the content, and the attributes must be
// complete before they are encoded, since the signature covers that encoding. The message is bound
// through its digest among the attributes.
std::string signSm2(const Certificate& cert, EVP_PKEY* key, const std::string& message) {
    Pkcs7Ptr p7(PKCS7_new());
    check(p7 ? PKCS7_set_type(p7.get(), NID_pkcs7_signed) : 0);
    check(PKCS7_content_new(p7.get(), NID_pkcs7_data));
    check(ASN1_OCTET_STRING_set(p7->d.sign->contents->d.data, reinterpret_cast<const unsigned char*>(message.data()),
                                static_cast<int>(message.size())));
    check(PKCS7_add_certificate(p7.get(), cert.get()));
    PKCS7_SIGNER_INFO* si = addSignerInfo(p7.get(), cert);
    addSignedAttributes(si, sm3(message));
    const std::string signature =
        signer::signMessage(key, encodeAttributes(si->auth_attr, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN)));
    // Nothing signed may change from here on; enc_digest lies outside the signed bytes.
    check(ASN1_STRING_set(si->enc_digest, signature.data(), static_cast<int>(signature.size())));
    unsigned char* buf = nullptr;
    const int len = i2d_PKCS7(p7.get(), &buf);
    if (len <= 0) throw Failure(text::kInternal);
    OsslBuf owner(buf);
    return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
}

// Checks the chain of evidence from the message inward: attached content, digest attribute, then
// the signature. A mismatch gives false, but an internal OpenSSL failure still throws.
bool verifySm2(const std::string& p7der, const std::string& message) {
    Pkcs7Ptr p7 = parse(p7der);
    if (!p7) return false;
    const ASN1_OCTET_STRING* attached = attachedContent(p7.get());
    // Empty attached content counts as detached. With "abc" attached and "abd" given, the answer
    // is false before any signature work.
    if (attached != nullptr && attached->length > 0 &&
        std::string(reinterpret_cast<const char*>(attached->data), static_cast<size_t>(attached->length)) != message)
        return false;
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
    // Exactly one signer is accepted; with two, a single true or false could not say whose
    // signature held.
    if (sk_PKCS7_SIGNER_INFO_num(signers) != 1) return false;
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    if (OBJ_obj2nid(si->digest_alg->algorithm) != NID_sm3) return false;
    X509* signerCert =
        X509_find_by_issuer_and_serial(p7->d.sign->cert, si->issuer_and_serial->issuer, si->issuer_and_serial->serial);
    // Both the certificate and the key are borrowed from p7, so neither is freed here.
    EVP_PKEY* key = signerCert ? X509_get0_pubkey(signerCert) : nullptr;
    if (key == nullptr || !EVP_PKEY_is_a(key, "SM2")) return false;
    // Without signed attributes the signature covers the message directly.
    std::string signedBytes = message;
    // With attributes the signature covers only them, so the digest inside must be compared with
    // the message's own, or the signature would say nothing about the message.
    if (sk_X509_ATTRIBUTE_num(si->auth_attr) > 0) {
        const ASN1_OCTET_STRING* digest = PKCS7_digest_from_attributes(si->auth_attr);
        if (digest == nullptr || std::string(reinterpret_cast<const char*>(digest->data),
                                             static_cast<size_t>(digest->length)) != sm3(message))
            return false;
        // The received order is kept: sorting again could yield bytes other than those the signer
        // signed.
        signedBytes = encodeAttributes(si->auth_attr, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    }
    return signer::verifyMessage(
        key, signedBytes,
        std::string(reinterpret_cast<const char*>(si->enc_digest->data), static_cast<size_t>(si->enc_digest->length)));
}

}  // namespace pellix::pkcs7
