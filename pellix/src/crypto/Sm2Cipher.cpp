/*
 * Encrypts and decrypts with an SM2 key through OpenSSL, whose ciphertext is a DER SEQUENCE of two
 * integers and two octet strings. Encryption returns that form as it is. Decryption also takes the
 * raw form, a 0x04 byte followed by both coordinates, the hash and the encrypted data, which toDer
 * first rebuilds as DER.
 */
#include "crypto/Sm2Cipher.h"

#include <openssl/asn1.h>

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Key.h"
#include "crypto/PkeyCall.h"

namespace pellix {

namespace {

constexpr size_t kCoordLen = 32;
constexpr size_t kHashLen = 32;
// 1 + 64 + 32 = 97 bytes stand before the encrypted data.
constexpr size_t kRawHeadLen = 1 + 2 * kCoordLen + kHashLen;

using Asn1TypePtr = Handle<ASN1_TYPE, ASN1_TYPE_free>;

// Frees the elements along with the stack; freeing the stack alone would leak them.
struct SequenceFree {
    void operator()(ASN1_SEQUENCE_ANY* s) const { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
};
using SequencePtr = std::unique_ptr<ASN1_SEQUENCE_ANY, SequenceFree>;

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Going through a BIGNUM gives the shortest DER integer: leading zero bytes vanish, and a first
// byte of 0x80 or more gets a zero in front to stay positive.
Asn1TypePtr integerOf(const unsigned char* bigEndian, size_t len) {
    BnPtr bn(BN_bin2bn(bigEndian, static_cast<int>(len), nullptr));
    Asn1IntPtr value(bn ? BN_to_ASN1_INTEGER(bn.get(), nullptr) : nullptr);
    Asn1TypePtr type(ASN1_TYPE_new());
    if (!value || !type) throw Failure(text::kInternal);
    // The ASN1_TYPE takes ownership of the value.
    ASN1_TYPE_set(type.get(), V_ASN1_INTEGER, value.release());
    return type;
}

Asn1TypePtr octetsOf(const unsigned char* data, size_t len) {
    OctetPtr value(ASN1_OCTET_STRING_new());
    Asn1TypePtr type(ASN1_TYPE_new());
    if (!value || !type || ASN1_OCTET_STRING_set(value.get(), data, static_cast<int>(len)) != 1)
        throw Failure(text::kInternal);
    ASN1_TYPE_set(type.get(), V_ASN1_OCTET_STRING, value.release());
    return type;
}

// Ownership passes to the stack only once the push has succeeded; on a throw, item still frees the
// element.
void append(ASN1_SEQUENCE_ANY* seq, Asn1TypePtr item) {
    if (sk_ASN1_TYPE_push(seq, item.get()) <= 0) throw Failure(text::kInternal);
    item.release();
}

// DER starts with 0x30, so the first byte tells the forms apart. At least one byte of encrypted
// data is required: 98 bytes can be raw, 97 cannot.
bool isRaw(const std::string& c) { return c.size() > kRawHeadLen && static_cast<unsigned char>(c[0]) == 0x04; }

EvpPkeyCtxPtr contextFor(EVP_PKEY* key) {
    if (!key::isSm2(key)) throw Failure(text::kUnsupported);
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx) throw Failure(text::kInternal);
    return ctx;
}

}  // namespace

Sm2Cipher::Sm2Cipher(EVP_PKEY* key) : key_(key) {}

std::string Sm2Cipher::encrypt(const std::string& plaintext) const {
    EvpPkeyCtxPtr ctx = contextFor(key_);
    // Empty input is refused as a bad parameter, after the key type has been checked.
    if (plaintext.empty()) throw Failure(text::kBadParam);
    if (EVP_PKEY_encrypt_init(ctx.get()) != 1) throw Failure(text::kInternal);
    return runPkeyOperation(EVP_PKEY_encrypt, ctx.get(), plaintext, text::kInternal);
}

std::string Sm2Cipher::decrypt(const std::string& ciphertext) const {
    EvpPkeyCtxPtr ctx = contextFor(key_);
    if (EVP_PKEY_decrypt_init(ctx.get()) != 1) throw Failure(text::kInternal);
    return runPkeyOperation(EVP_PKEY_decrypt, ctx.get(), toDer(ciphertext), text::kSm2DecryptFailed);
}

// Anything not recognised as raw passes unchanged, and decryption itself then judges it.
std::string Sm2Cipher::toDer(const std::string& ciphertext) {
    if (!isRaw(ciphertext)) return ciphertext;
    const unsigned char* p = bytes(ciphertext) + 1;
    SequencePtr seq(sk_ASN1_TYPE_new_null());
    if (!seq) throw Failure(text::kInternal);
    append(seq.get(), integerOf(p, kCoordLen));
    append(seq.get(), integerOf(p + kCoordLen, kCoordLen));
    append(seq.get(), octetsOf(p + 2 * kCoordLen, kHashLen));
    // The rest is the encrypted data: a raw ciphertext of 100 bytes leaves 100 - 97 = 3.
    append(seq.get(), octetsOf(p + 2 * kCoordLen + kHashLen, ciphertext.size() - kRawHeadLen));
    unsigned char* out = nullptr;
    const int len = i2d_ASN1_SEQUENCE_ANY(seq.get(), &out);
    OsslBuf owned(out);
    if (len <= 0) throw Failure(text::kInternal);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len));
}

}  // namespace pellix
