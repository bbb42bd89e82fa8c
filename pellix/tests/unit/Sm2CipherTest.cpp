/*
 * Encrypts and decrypts short messages with SM2 and checks the two ciphertext layouts, a DER
 * sequence and a raw concatenation. Small helpers take the DER apart with OpenSSL and rebuild the
 * raw form from it, so the tests can compare the layouts without relying on the class's own
 * conversion. The last test pairs each kind of bad input with the text of its refusal.
 */
#include <functional>

#include <gtest/gtest.h>

#include <openssl/asn1.h>

#include "common/Texts.h"
#include "crypto/Key.h"
#include "crypto/Sm2Cipher.h"
#include "support/FailureOf.h"

using namespace pellix;
using pellix::test::failureOf;

namespace {

struct SequenceFree {
    // Frees the elements as well as the stack; freeing the stack alone would leak them.
    void operator()(ASN1_SEQUENCE_ANY* s) const { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
};
using SequencePtr = std::unique_ptr<ASN1_SEQUENCE_ANY, SequenceFree>;

SequencePtr parse(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    SequencePtr seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size())));
    // d2i moves p past what it read. Stopping short of the end means trailing bytes, and the
    // result is then null like that of a failed parse.
    if (!seq || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return {};
    return seq;
}

// A DER integer drops leading zero bytes and gains one when its top bit is set, so its length
// varies. Going through a number and padding to 32 bytes restores the fixed width the raw form
// needs.
std::string coordinate(const ASN1_TYPE* t) {
    BnPtr bn(ASN1_INTEGER_to_BN(t->value.integer, nullptr));
    std::string out(32, '\0');
    BN_bn2binpad(bn.get(), reinterpret_cast<unsigned char*>(out.data()), 32);
    return out;
}

std::string octets(const ASN1_TYPE* t) {
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(t->value.octet_string)),
                       static_cast<size_t>(ASN1_STRING_length(t->value.octet_string)));
}

// The raw 0x04 || x || y || C3 || C2 form of a DER ciphertext.
std::string rawOf(const std::string& der) {
    // The DER must parse, as the elements are read without a check. They belong to seq, so they
    // are copied before it goes.
    SequencePtr seq = parse(der);
    return std::string(1, '\x04') + coordinate(sk_ASN1_TYPE_value(seq.get(), 0)) +
           coordinate(sk_ASN1_TYPE_value(seq.get(), 1)) + octets(sk_ASN1_TYPE_value(seq.get(), 2)) +
           octets(sk_ASN1_TYPE_value(seq.get(), 3));
}

}  // namespace

class Sm2CipherTest : public ::testing::Test {
protected:
    EvpPkeyPtr key_ = key::generate(KeyAlg::Sm2);
};

TEST_F(Sm2CipherTest, CiphertextIsTheDerStructureAndDecryptsBack) {
    const std::string message = "会话密钥\x00\xff bytes";
    const std::string der = Sm2Cipher(key_.get()).encrypt(message);

    SequencePtr seq = parse(der);
    ASSERT_TRUE(seq);
    // Fatal on failure, because the lines below index four elements.
    ASSERT_EQ(sk_ASN1_TYPE_num(seq.get()), 4);
    EXPECT_EQ(sk_ASN1_TYPE_value(seq.get(), 0)->type, V_ASN1_INTEGER);
    EXPECT_EQ(sk_ASN1_TYPE_value(seq.get(), 1)->type, V_ASN1_INTEGER);
    ASSERT_EQ(sk_ASN1_TYPE_value(seq.get(), 2)->type, V_ASN1_OCTET_STRING);
    ASSERT_EQ(sk_ASN1_TYPE_value(seq.get(), 3)->type, V_ASN1_OCTET_STRING);
    // C3 is an SM3 digest, 32 bytes whatever the message; C2 is as long as the plaintext, since
    // SM2 adds no padding.
    EXPECT_EQ(octets(sk_ASN1_TYPE_value(seq.get(), 2)).size(), 32u);
    EXPECT_EQ(octets(sk_ASN1_TYPE_value(seq.get(), 3)).size(), message.size());

    EXPECT_EQ(Sm2Cipher(key_.get()).decrypt(der), message);
}

TEST_F(Sm2CipherTest, RawC1C3C2IsAcceptedAndConvertedToTheSameDer) {
    const std::string der = Sm2Cipher(key_.get()).encrypt("secret");
    const std::string raw = rawOf(der);
    // One format byte, two 32-byte coordinates, the digest and the six bytes of "secret": 103.
    ASSERT_EQ(raw.size(), 1 + 64 + 32 + 6u);
    EXPECT_EQ(Sm2Cipher::toDer(raw), der);
    EXPECT_EQ(Sm2Cipher(key_.get()).decrypt(raw), "secret");
}

TEST_F(Sm2CipherTest, PublicHalfEncryptsForThePrivateHalf) {
    unsigned char* spki = nullptr;
    const int len = i2d_PUBKEY(key_.get(), &spki);
    // i2d_PUBKEY allocated the buffer, and this frees it. The parse below gets a separate pointer
    // because it moves the one it is given.
    OsslBuf owned(spki);
    const unsigned char* p = spki;
    EvpPkeyPtr pub(d2i_PUBKEY(nullptr, &p, len));
    ASSERT_TRUE(pub);
    EXPECT_EQ(Sm2Cipher(key_.get()).decrypt(Sm2Cipher(pub.get()).encrypt("k")), "k");
}

TEST_F(Sm2CipherTest, RefusalsNameTheirCause) {
    const std::string der = Sm2Cipher(key_.get()).encrypt("secret");
    std::string tampered = der;
    // The last byte lies in C2, so the structure still parses and the refusal has to come from the
    // digest check.
    tampered.back() ^= 0x01;
    EvpPkeyPtr other = key::generate(KeyAlg::Sm2);
    EvpPkeyPtr rsa = key::generate(KeyAlg::Rsa);

    const struct {
        const char* what;
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {"another key", [&] { Sm2Cipher(other.get()).decrypt(der); }, text::kSm2DecryptFailed},
        {"tampered", [&] { Sm2Cipher(key_.get()).decrypt(tampered); }, text::kSm2DecryptFailed},
        {"truncated", [&] { Sm2Cipher(key_.get()).decrypt(der.substr(0, 40)); }, text::kSm2DecryptFailed},
        {"raw tampered", [&] { Sm2Cipher(key_.get()).decrypt(rawOf(tampered)); }, text::kSm2DecryptFailed},
        {"empty", [&] { Sm2Cipher(key_.get()).decrypt(""); }, text::kSm2DecryptFailed},
        {"RSA key", [&] { Sm2Cipher(rsa.get()).decrypt(der); }, text::kUnsupported},
        {"empty plaintext", [&] { Sm2Cipher(key_.get()).encrypt(""); }, text::kBadParam},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.call), c.text) << c.what;
}
