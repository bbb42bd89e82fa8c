/*
 * Wraps an SM2 private key for an SM2 recipient and unwraps it again. seal draws a one-time SM4
 * key, encrypts that key to the recipient and the private value under it, and joins the parts into
 * DER by hand with tlv. open lets OpenSSL split the same SEQUENCE, checks the type of each part,
 * and rebuilds the key in keyFrom. Its own checks end in fail, which gives them one common text.
 */
#include "crypto/Sm2EnvelopedKey.h"

#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Key.h"
#include "crypto/Sm2Cipher.h"
#include "crypto/SymmetricCipher.h"

namespace pellix::sm2_envelope {

namespace {

// SM4 works on 16-byte blocks, so the 32-byte value fills exactly two and needs no padding.
constexpr size_t kValueBytes = 32;
constexpr size_t kSm4KeyBytes = 16;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kBitString = 0x03;

using AlgorPtr = Handle<X509_ALGOR, X509_ALGOR_free>;
using ParamBldPtr = Handle<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using ParamsPtr = Handle<OSSL_PARAM, OSSL_PARAM_free>;

// Frees the elements along with the stack; freeing the stack alone would leak them.
struct SequenceFree {
    void operator()(ASN1_SEQUENCE_ANY* s) const { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
};
using SequencePtr = std::unique_ptr<ASN1_SEQUENCE_ANY, SequenceFree>;

[[noreturn]] void fail() { throw Failure(text::kEnvelopeFailed); }

// DER tag, length and content.
std::string tlv(unsigned char tag, const std::string& content) {
    std::string out(1, static_cast<char>(tag));
    const size_t n = content.size();
    // Lengths below 128 take one byte. Longer ones get a count byte, then the length with its high
    // byte first: 300 becomes 82 01 2C.
    if (n < 0x80) {
        out.push_back(static_cast<char>(n));
    } else {
        std::string len;
        for (size_t v = n; v != 0; v >>= 8) len.insert(len.begin(), static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(0x80 | len.size()));
        out += len;
    }
    return out + content;
}

// The leading zero byte is the count of unused bits, so 32 encrypted bytes give 03 21 00 and then
// the bytes.
std::string bitString(const std::string& bytes) { return tlv(kBitString, std::string(1, '\0') + bytes); }

std::string sm4EcbAlgorithm() {
    AlgorPtr alg(X509_ALGOR_new());
    unsigned char* buf = nullptr;
    // V_ASN1_UNDEF leaves the parameters out altogether. With buf null, i2d allocates the output,
    // which owner frees.
    const int len = alg && X509_ALGOR_set0(alg.get(), OBJ_nid2obj(NID_sm4_ecb), V_ASN1_UNDEF, nullptr) == 1
                        ? i2d_X509_ALGOR(alg.get(), &buf)
                        : 0;
    if (len <= 0) throw Failure(text::kInternal);
    OsslBuf owner(buf);
    return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
}

std::string privateValue(const EVP_PKEY* key) {
    BIGNUM* raw = nullptr;
    if (!key::isSm2(key) || EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1)
        throw Failure(text::kUnsupported);
    BnPtr d(raw);
    std::string out(kValueBytes, '\0');
    // Pads on the left to 32 bytes; a value with a leading zero byte would otherwise come out
    // shorter and not fill the two blocks.
    if (BN_bn2binpad(d.get(), reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(kValueBytes)) < 0)
        throw Failure(text::kInternal);
    return out;
}

std::string stringOf(const ASN1_STRING* s) {
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<size_t>(ASN1_STRING_length(s)));
}

// The element at `index` when it has the given type; fails otherwise.
const ASN1_STRING* element(ASN1_SEQUENCE_ANY* seq, int index, int type) {
    const ASN1_TYPE* item = sk_ASN1_TYPE_value(seq, index);
    if (item == nullptr || ASN1_TYPE_get(item) != type) fail();
    // For a SEQUENCE this string holds the complete DER, tag and length included, so open can pass
    // it straight to a parser; for a BIT STRING it holds the content without the unused-bits byte.
    return item->value.asn1_string;
}

void requireSm4Ecb(const std::string& algorithmDer) {
    const auto* p = reinterpret_cast<const unsigned char*>(algorithmDer.data());
    AlgorPtr alg(d2i_X509_ALGOR(nullptr, &p, static_cast<long>(algorithmDer.size())));
    const ASN1_OBJECT* oid = nullptr;
    if (alg) X509_ALGOR_get0(&oid, nullptr, nullptr, alg.get());
    // oid stays null when parsing failed, so this one test covers that too.
    if (oid == nullptr || OBJ_obj2nid(oid) != NID_sm4_ecb) fail();
}

// The SM2 key of public point and private value, when they belong together.
EvpPkeyPtr keyFrom(const std::string& point, const std::string& value) {
    BnPtr d(BN_bin2bn(reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()), nullptr));
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    // The builder keeps pointers to point and d, not copies, so both must live until
    // OSSL_PARAM_BLD_to_param.
    if (!d || !bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) != 1)
        throw Failure(text::kInternal);
    ParamsPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1)
        fail();
    EvpPkeyPtr key(raw);
    // Unpadded SM4 cannot notice a wrong key or an altered block, so a wrong private value shows
    // only against the public point.
    key::requireConsistent(key.get(), text::kEnvelopeFailed);
    return key;
}

}  // namespace

std::string seal(const EVP_PKEY* privateKey, EVP_PKEY* recipient) {
    const std::string sm4Key = symmetric::randomBytes(kSm4KeyBytes);
    const key::EcPoint point = key::publicPoint(privateKey);
    const std::string content =
        sm4EcbAlgorithm() + Sm2Cipher(recipient).encrypt(sm4Key) +
        bitString(std::string(1, '\x04') + point.x + point.y) +
        bitString(symmetric::encrypt(EVP_sm4_ecb(), sm4Key, "", privateValue(privateKey), false));
    return tlv(kSequence, content);
}

EvpPkeyPtr open(const std::string& der, EVP_PKEY* key) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    SequencePtr seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size())));
    if (!seq || sk_ASN1_TYPE_num(seq.get()) != 4) fail();
    requireSm4Ecb(stringOf(element(seq.get(), 0, V_ASN1_SEQUENCE)));
    std::string sm4Key;
    // Sm2Cipher throws its own text, which is exchanged here for the envelope's.
    try {
        sm4Key = Sm2Cipher(key).decrypt(stringOf(element(seq.get(), 1, V_ASN1_SEQUENCE)));
    } catch (const Failure&) {
        fail();
    }
    const std::string point = stringOf(element(seq.get(), 2, V_ASN1_BIT_STRING));
    const std::string encrypted = stringOf(element(seq.get(), 3, V_ASN1_BIT_STRING));
    // Without padding, 48 encrypted bytes would decrypt just as well, so the exact length is
    // checked here.
    if (sm4Key.size() != kSm4KeyBytes || encrypted.size() != kValueBytes) fail();
    return keyFrom(point, symmetric::decrypt(EVP_sm4_ecb(), sm4Key, "", encrypted, false, text::kEnvelopeFailed));
}

}  // namespace pellix::sm2_envelope
