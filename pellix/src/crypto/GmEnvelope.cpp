/*
 * Builds and opens the SM2 form of a digital envelope on top of OpenSSL's PKCS#7 structures. make
 * draws a random SM4 key, encrypts it to the recipient in recipientFor, encrypts the data with it
 * in setContent and encodes the whole as DER. open runs the path backwards: parse recognises the
 * structure, contentIv and contentKey recover the parameters, and sm4Cbc decrypts. Ownership
 * passes to the ASN.1 tree piece by piece, and a handle is released only once the tree has taken
 * its object.
 */
#include "crypto/GmEnvelope.h"

#include <openssl/asn1t.h>
#include <openssl/rand.h>

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Sm2Cipher.h"

// ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT
// EnvelopedData }, the EnvelopedData being PKCS#7's.
typedef struct gm_content_info_st {
    ASN1_OBJECT* type;
    PKCS7_ENVELOPE* envelope;
} GM_CONTENT_INFO;

// The ASN.1 template macros read as a table; the closing semicolon lets the
// formatter see where they end.
// clang-format off
ASN1_SEQUENCE(GM_CONTENT_INFO) = {
    ASN1_SIMPLE(GM_CONTENT_INFO, type, ASN1_OBJECT),
    ASN1_EXP(GM_CONTENT_INFO, envelope, PKCS7_ENVELOPE, 0),
} static_ASN1_SEQUENCE_END(GM_CONTENT_INFO);
// clang-format on

namespace pellix::gm_envelope {

namespace {

constexpr char kEnvelopedDataOid[] = "1.2.156.10197.6.1.4.2.3";
constexpr char kDataOid[] = "1.2.156.10197.6.1.4.2.1";
constexpr char kSm2EncryptionOid[] = "1.2.156.10197.1.301.3";
// Also the SM4 block size, so it serves as the IV length and as the room for padding too.
constexpr int kSm4KeyLen = 16;

struct ContentInfoFree {
    void operator()(GM_CONTENT_INFO* p) const {
        ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(p), ASN1_ITEM_rptr(GM_CONTENT_INFO));
    }
};
using ContentInfoPtr = std::unique_ptr<GM_CONTENT_INFO, ContentInfoFree>;
using ObjectPtr = Handle<ASN1_OBJECT, ASN1_OBJECT_free>;
using RecipInfoPtr = Handle<PKCS7_RECIP_INFO, PKCS7_RECIP_INFO_free>;

ObjectPtr oid(const char* dotted) {
    ObjectPtr obj(OBJ_txt2obj(dotted, 1));
    if (!obj) throw Failure(text::kInternal);
    return obj;
}

// A null object matches nothing. The temporary made by oid lives until the comparison is done.
bool isOid(const ASN1_OBJECT* obj, const char* dotted) {
    return obj != nullptr && OBJ_cmp(obj, oid(dotted).get()) == 0;
}

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string octets(const ASN1_OCTET_STRING* s) {
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<size_t>(ASN1_STRING_length(s)));
}

void setOctets(ASN1_OCTET_STRING* s, const std::string& value) {
    if (ASN1_OCTET_STRING_set(s, bytes(value), static_cast<int>(value.size())) != 1) throw Failure(text::kInternal);
}

std::string randomBytes(int len) {
    std::string out(static_cast<size_t>(len), '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), len) != 1) throw Failure(text::kInternal);
    return out;
}

// SM4-CBC with PKCS#7 padding; a failure is the envelope's.
std::string sm4Cbc(bool encrypt, const std::string& key, const std::string& iv, const std::string& in) {
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    const EVP_CIPHER* cipher = EVP_sm4_cbc();
    if (!ctx || cipher == nullptr ||
        EVP_CipherInit_ex(ctx.get(), cipher, nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) != 1)
        throw Failure(text::kInternal);
    // Padding adds at most one block: 20 bytes encrypt to 32 and fit in 36, while 16 bytes encrypt
    // to 32 and fill the buffer exactly. The resize below cuts the rest.
    std::string out(in.size() + kSm4KeyLen, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    int last = 0;
    // On decryption the final step fails when the padding is malformed, which is why errors from
    // here on are reported as the envelope's and not as internal.
    if (EVP_CipherUpdate(ctx.get(), o, &len, bytes(in), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), o + len, &last) != 1)
        throw Failure(text::kEnvelopeFailed);
    out.resize(static_cast<size_t>(len + last));
    return out;
}

// Names the certificate by issuer and serial, the pair that addressedTo compares when the envelope
// is opened.
RecipInfoPtr recipientFor(const Certificate& cert, const std::string& contentKey) {
    RecipInfoPtr ri(PKCS7_RECIP_INFO_new());
    X509* x = cert.get();
    if (!ri || ASN1_INTEGER_set(ri->version, 0) != 1 ||
        X509_NAME_set(&ri->issuer_and_serial->issuer, X509_get_issuer_name(x)) != 1)
        throw Failure(text::kInternal);
    Asn1IntPtr serial(ASN1_INTEGER_dup(X509_get0_serialNumber(x)));
    if (!serial) throw Failure(text::kInternal);
    // The new structure comes with a serial of its own, which has to go before the copy takes its
    // place.
    ASN1_INTEGER_free(ri->issuer_and_serial->serial);
    ri->issuer_and_serial->serial = serial.release();
    ObjectPtr alg = oid(kSm2EncryptionOid);
    if (X509_ALGOR_set0(ri->key_enc_algor, alg.get(), V_ASN1_UNDEF, nullptr) != 1) throw Failure(text::kInternal);
    // X509_ALGOR_set0 has taken the object, so the handle must let go or it would be freed twice.
    // Releasing before the check would leak it on failure.
    alg.release();
    setOctets(ri->enc_key, Sm2Cipher(cert.publicKey()).encrypt(contentKey));
    return ri;
}

// The IV is drawn afresh for each envelope and travels in clear as the algorithm's parameter,
// where contentIv looks for it.
void setContent(PKCS7_ENC_CONTENT* content, const std::string& key, const std::string& data) {
    ObjectPtr type = oid(kDataOid);
    ASN1_OBJECT_free(content->content_type);
    content->content_type = type.release();
    const std::string iv = randomBytes(kSm4KeyLen);
    OctetPtr ivParam(ASN1_OCTET_STRING_new());
    if (!ivParam) throw Failure(text::kInternal);
    setOctets(ivParam.get(), iv);
    if (X509_ALGOR_set0(content->algorithm, OBJ_nid2obj(NID_sm4_cbc), V_ASN1_OCTET_STRING, ivParam.get()) != 1)
        throw Failure(text::kInternal);
    ivParam.release();
    OctetPtr encrypted(ASN1_OCTET_STRING_new());
    if (!encrypted) throw Failure(text::kInternal);
    setOctets(encrypted.get(), sm4Cbc(true, key, iv, data));
    content->enc_data = encrypted.release();
}

ContentInfoPtr parse(const std::string& der) {
    const unsigned char* p = bytes(der);
    ContentInfoPtr info(reinterpret_cast<GM_CONTENT_INFO*>(
        ASN1_item_d2i(nullptr, &p, static_cast<long>(der.size()), ASN1_ITEM_rptr(GM_CONTENT_INFO))));
    // Trailing bytes or a different content type make this another structure, not a damaged one:
    // the null becomes open's false rather than an exception.
    if (!info || p != bytes(der) + der.size() || !isOid(info->type, kEnvelopedDataOid)) return nullptr;
    return info;
}

bool addressedTo(const PKCS7_RECIP_INFO* ri, const Certificate* cert) {
    // Without a certificate each entry is a candidate, and trying the key decides.
    if (cert == nullptr) return true;
    const PKCS7_ISSUER_AND_SERIAL* ias = ri->issuer_and_serial;
    return X509_NAME_cmp(ias->issuer, X509_get_issuer_name(cert->get())) == 0 &&
           ASN1_INTEGER_cmp(ias->serial, X509_get0_serialNumber(cert->get())) == 0;
}

// The content key of the first entry for this key; the SM2 ciphertext's
// hash refuses an entry made for another key.
std::string contentKey(const PKCS7_ENVELOPE* env, EVP_PKEY* key, const Certificate* cert) {
    for (int i = 0; i < sk_PKCS7_RECIP_INFO_num(env->recipientinfo); ++i) {
        const PKCS7_RECIP_INFO* ri = sk_PKCS7_RECIP_INFO_value(env->recipientinfo, i);
        const ASN1_OBJECT* alg = nullptr;
        X509_ALGOR_get0(&alg, nullptr, nullptr, ri->key_enc_algor);
        if (!addressedTo(ri, cert) || !isOid(alg, kSm2EncryptionOid)) continue;
        try {
            const std::string k = Sm2Cipher(key).decrypt(octets(ri->enc_key));
            // A key of the wrong length is passed over like one that did not decrypt, as SM4 needs
            // 16 bytes exactly.
            if (k.size() == kSm4KeyLen) return k;
        } catch (const Failure&) {
            // Try the next entry.
        }
    }
    throw Failure(text::kEnvelopeFailed);
}

std::string contentIv(const PKCS7_ENC_CONTENT* content) {
    const ASN1_OBJECT* alg = nullptr;
    int paramType = 0;
    const void* param = nullptr;
    X509_ALGOR_get0(&alg, &paramType, &param, content->algorithm);
    // The parameter's type must be checked before the cast below, since the field can hold other
    // ASN.1 types.
    if (OBJ_obj2nid(alg) != NID_sm4_cbc || paramType != V_ASN1_OCTET_STRING) throw Failure(text::kEnvelopeFailed);
    std::string iv = octets(static_cast<const ASN1_OCTET_STRING*>(param));
    // EVP_CipherInit_ex reads 16 IV bytes whatever the string holds, so a shorter one would be
    // read past its end.
    if (iv.size() != kSm4KeyLen) throw Failure(text::kEnvelopeFailed);
    return iv;
}

}  // namespace

std::string make(const Certificate& recipient, const std::string& data) {
    const std::string key = randomBytes(kSm4KeyLen);
    // Comes with its envelope and the envelope's parts allocated.
    ContentInfoPtr info(reinterpret_cast<GM_CONTENT_INFO*>(ASN1_item_new(ASN1_ITEM_rptr(GM_CONTENT_INFO))));
    if (!info || info->envelope == nullptr) throw Failure(text::kInternal);
    PKCS7_ENVELOPE* env = info->envelope;
    ASN1_OBJECT_free(info->type);
    info->type = oid(kEnvelopedDataOid).release();
    if (ASN1_INTEGER_set(env->version, 0) != 1) throw Failure(text::kInternal);
    RecipInfoPtr ri = recipientFor(recipient, key);
    if (sk_PKCS7_RECIP_INFO_push(env->recipientinfo, ri.get()) <= 0) throw Failure(text::kInternal);
    ri.release();
    setContent(env->enc_data, key, data);

    unsigned char* der = nullptr;
    const int len = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(info.get()), &der, ASN1_ITEM_rptr(GM_CONTENT_INFO));
    // Takes the buffer before the length check so that it is freed on the throw as well as on
    // return.
    OsslBuf owned(der);
    if (len <= 0) throw Failure(text::kInternal);
    return std::string(reinterpret_cast<char*>(der), static_cast<size_t>(len));
}

bool open(const std::string& der, EVP_PKEY* key, const Certificate* recipient, std::string& data) {
    ContentInfoPtr info = parse(der);
    if (!info) return false;
    const PKCS7_ENVELOPE* env = info->envelope;
    const PKCS7_ENC_CONTENT* content = env->enc_data;
    // The encrypted content is optional in PKCS#7, so it can be absent from an envelope that
    // parsed.
    if (content->enc_data == nullptr) throw Failure(text::kEnvelopeFailed);
    const std::string iv = contentIv(content);
    // data is assigned only after decryption has succeeded, so a failed decryption leaves the
    // caller's string as it was.
    data = sm4Cbc(false, contentKey(env, key, recipient), iv, octets(content->enc_data));
    return true;
}

}  // namespace pellix::gm_envelope
