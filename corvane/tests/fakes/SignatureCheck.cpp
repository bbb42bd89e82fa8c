/*
 * Checks signatures and takes PKCS#7 structures apart with OpenSSL, so tests can judge what was
 * signed independently of the signing code. SignatureMatches() takes the public key from a
 * certificate, decodes the signature and, depending on the reading, verifies a finished digest or
 * has the message hashed first. ReadSignedData() returns the pieces of a SignedData, with
 * certificates and signature again in Base64, the form SignatureMatches() takes. It verifies
 * nothing itself.
 */
#include "SignatureCheck.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "Base64.h"
#include "Certificates.h"
#include "Handles.h"

namespace fakes {
namespace {

constexpr char kSm2Id[] = "1234567812345678";

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string octets(const ASN1_STRING* value) {
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<size_t>(ASN1_STRING_length(value)));
}

// Needs an even number of hex digits, which decodedDigestText() ensures; std::stoi throws on a
// pair that does not start with a digit. "0aff" gives the two bytes 0x0a and 0xff.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Hexadecimal text of a digest's length is read as hex, anything else as Base64.
std::string decodedDigestText(const std::string& text) {
    // These are the hex lengths of 20, 32, 48 and 64 byte digests. Hex digits are also Base64
    // characters, so the length has to decide: a 32 byte digest is 64 characters in hex but 44 in
    // Base64.
    const size_t n = text.size();
    const bool hex = (n == 40 || n == 64 || n == 96 || n == 128) &&
                     text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    return hex ? fromHex(text) : FromBase64(text);
}

bool isSm2(EVP_PKEY* key) { return EVP_PKEY_is_a(key, "SM2") == 1; }

bool verifyReadyDigest(EVP_PKEY* key, const std::string& digest, const std::string& sig) {
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return false;
    // RSA signs the digest wrapped with its algorithm's identifier, so the padding and hash must
    // be named. SM2 takes the digest as it is, which means the user id must already have been
    // hashed into it.
    if (!isSm2(key)) {
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256());
    }
    return EVP_PKEY_verify(ctx.get(), bytes(sig), sig.size(), bytes(digest), digest.size()) == 1;
}

}  // namespace

std::string FromBase64(const std::string& text) {
    const ByteArray bytes = CBase64::Decode(text);
    return bytes.IsEmpty() ? std::string() : std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

bool MessageSignatureMatches(EVP_PKEY* key, const std::string& message, const std::string& sig) {
    EvpMdCtxPtr md(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    const bool sm2 = isSm2(key);
    if (!md || EVP_DigestVerifyInit(md.get(), &pctx, sm2 ? EVP_sm3() : EVP_sha256(), nullptr, key) != 1) return false;
    // The id is hashed ahead of the message, so it must be set before any data goes in. The size
    // leaves out the terminating null. pctx belongs to md and is not freed here.
    if (sm2 && EVP_PKEY_CTX_set1_id(pctx, kSm2Id, sizeof kSm2Id - 1) <= 0) return false;
    return EVP_DigestVerify(md.get(), bytes(sig), sig.size(), bytes(message), message.size()) == 1;
}

std::string Sm3(const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_sm3(), nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string Sha256Hex(const std::string& text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), out, &len, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        // High half first: 0xa5 becomes "a5".
        hex.push_back(digits[out[i] >> 4]);
        hex.push_back(digits[out[i] & 15]);
    }
    return hex;
}

bool SignatureMatches(const std::string& certificate, const std::string& input, const std::string& signature,
                      Reading reading) {
    X509Ptr cert = ParseCertificate(certificate);
    if (!cert) return false;
    // Borrowed from cert, which must stay alive until the verification is done.
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    if (key == nullptr) return false;
    const std::string sig = FromBase64(signature);
    switch (reading) {
        case Reading::ReadyDigest:
            return verifyReadyDigest(key, decodedDigestText(input), sig);
        case Reading::DecodedMessage:
            return MessageSignatureMatches(key, decodedDigestText(input), sig);
        case Reading::TextMessage:
            return MessageSignatureMatches(key, input, sig);
    }
    return false;
}

std::optional<SignedDataParts> ReadSignedData(const std::string& p7Base64) {
    const std::string der = FromBase64(p7Base64);
    // d2i_PKCS7 moves the pointer it is given, so it gets a copy and der keeps its own.
    const unsigned char* p = bytes(der);
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
    if (!p7 || !PKCS7_type_is_signed(p7.get())) return std::nullopt;
    const PKCS7* inner = p7->d.sign->contents;
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
    if (inner == nullptr || !PKCS7_type_is_data(inner) || inner->d.data == nullptr ||
        sk_PKCS7_SIGNER_INFO_num(signers) != 1)
        return std::nullopt;
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    // Null when the signer has no signed attributes or no messageDigest among them.
    const ASN1_OCTET_STRING* digest = PKCS7_digest_from_attributes(signer->auth_attr);
    if (digest == nullptr) return std::nullopt;

    SignedDataParts parts;
    parts.content = octets(inner->d.data);
    for (int i = 0; i < sk_X509_num(p7->d.sign->cert); ++i) {
        unsigned char* certDer = nullptr;
        // With a null output pointer i2d_X509 allocates the buffer itself, and the caller must
        // free it.
        const int len = i2d_X509(sk_X509_value(p7->d.sign->cert, i), &certDer);
        if (len <= 0) return std::nullopt;
        parts.certificates.push_back(CBase64::Encode(std::string(reinterpret_cast<char*>(certDer), len)));
        OPENSSL_free(certDer);
    }
    const ASN1_OBJECT* digestAlg = nullptr;
    X509_ALGOR_get0(&digestAlg, nullptr, nullptr, signer->digest_alg);
    parts.digestNid = OBJ_obj2nid(digestAlg);
    parts.messageDigest = octets(digest);
    // Inside the SignedData the attributes carry a context tag, but the signature covers them
    // encoded as a SET. PKCS7_ATTR_VERIFY produces that encoding, so these bytes can go straight
    // into a signature check as the message.
    unsigned char* attrs = nullptr;
    const int attrsLen =
        ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signer->auth_attr), &attrs, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    if (attrsLen <= 0) return std::nullopt;
    parts.signedAttributes.assign(reinterpret_cast<char*>(attrs), static_cast<size_t>(attrsLen));
    OPENSSL_free(attrs);
    parts.signature = CBase64::Encode(octets(signer->enc_digest));
    return parts;
}

}  // namespace fakes
