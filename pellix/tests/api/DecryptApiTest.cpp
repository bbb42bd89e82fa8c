/*
 * Encrypts small texts in the test itself, with public keys taken from a token's certificates, and
 * has the library decrypt them with the private keys on that token. A test makes a token, verifies
 * the PIN where the case needs it, reads a certificate and passes the ciphertext through a ZKD
 * call. Refusals are told apart by the text of ZKDGetLastError, and the output argument has to
 * keep its earlier value.
 */
#include <functional>

#include <openssl/rsa.h>

#include "Pellix.h"
#include "crypto/Base64.h"
#include "crypto/Certificate.h"
#include "crypto/Envelope.h"
#include "crypto/Key.h"
#include "crypto/Sm2Cipher.h"
#include "support/StoreFixture.h"

using namespace pellix;
using namespace pellix::test;

namespace {

// Asks for the output size with a null buffer first, then encrypts into a string of that size. The
// result is Base64 because the decryption calls take text.
std::string rsaEncrypt(EVP_PKEY* key, const std::string& plain) {
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    EVP_PKEY_encrypt_init(ctx.get());
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    size_t len = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
    EVP_PKEY_encrypt(ctx.get(), nullptr, &len, in, plain.size());
    std::string out(len, '\0');
    EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, in, plain.size());
    // The size query may give an upper bound; the second call sets the length really written.
    out.resize(len);
    return base64::encode(out);
}

// Uses EXPECT_TRUE because the fatal ASSERT macros need a function that returns void.
Certificate certificate(bool (*read)(std::string&)) {
    std::string text;
    EXPECT_TRUE(read(text)) << ZKDGetLastError();
    return Certificate::fromText(text);
}

using Decrypt = std::function<bool(std::string&, std::string&)>;

// Decrypts; gives the plaintext, or "!" and the failure text.
std::string outcome(const Decrypt& decrypt, std::string encData) {
    // A marker value: if a refused call wrote to its output, the check below would show it.
    std::string plain = "untouched";
    // The calls give the plaintext as Base64, so it is decoded here before the comparison.
    if (decrypt(encData, plain)) return base64::decode(plain);
    EXPECT_EQ(plain, "untouched");
    return "!" + ZKDGetLastError();
}

}  // namespace

class DecryptApiTest : public StoreFixture {
protected:
    // ZKDVerifyPin gives -1 for the right PIN. A failed ASSERT leaves only this helper; the test
    // that called it goes on.
    void verified() { ASSERT_EQ(ZKDVerifyPin("123456", "T1"), -1) << ZKDGetLastError(); }
};

TEST_F(DecryptApiTest, RsaPicksTheEncryptionOrSigningKey) {
    makeToken("T1", "rsa", {"--double"});
    verified();
    const Certificate sign = certificate(ZKDGetCertData);
    const Certificate enc = certificate(ZKDGetEncCertData);
    const auto rsa = [](bool isSign) -> Decrypt {
        return [isSign](std::string& in, std::string& out) { return ZKDRSAPriDec(in, out, isSign); };
    };
    EXPECT_EQ(outcome(rsa(false), rsaEncrypt(enc.publicKey(), "key material")), "key material");
    EXPECT_EQ(outcome(rsa(true), rsaEncrypt(sign.publicKey(), "key material")), "key material");
    // Encrypted for the signing key but opened with the encryption key. This mismatch, bad Base64
    // and empty input all give the same text.
    EXPECT_EQ(outcome(rsa(false), rsaEncrypt(sign.publicKey(), "key material")), "!RSA解密错误");
    EXPECT_EQ(outcome(rsa(true), "not base64 of anything"), "!RSA解密错误");
    EXPECT_EQ(outcome(rsa(true), ""), "!RSA解密错误");
}

// The token is made without "--double" and the ciphertext is for the signing certificate's key,
// yet ZKDSM2PriDec must open it even with its flag false.
TEST_F(DecryptApiTest, Sm2TakesDerAndRawAndFallsBackToTheSigningKey) {
    makeToken("T1", "sm2");
    verified();
    const Certificate sign = certificate(ZKDGetCertData);
    const std::string der = Sm2Cipher(sign.publicKey()).encrypt("sm4 key 16 bytes");
    const auto ecc = [](std::string& in, std::string& out) { return ZKDEccDeCrypt(in, out); };
    const auto sm2 = [](std::string& in, std::string& out) { return ZKDSM2PriDec(in, out, false); };
    EXPECT_EQ(outcome(ecc, base64::encode(der)), "sm4 key 16 bytes");
    EXPECT_EQ(outcome(sm2, base64::encode(der)), "sm4 key 16 bytes");

    // A key that is on no token: the ciphertext is well formed, but nothing here can open it.
    EvpPkeyPtr other = key::generate(KeyAlg::Sm2);
    EXPECT_EQ(outcome(ecc, base64::encode(Sm2Cipher(other.get()).encrypt("x"))), "!SM2解密失败");
    const auto rsa = [](std::string& in, std::string& out) { return ZKDRSAPriDec(in, out, true); };
    EXPECT_EQ(outcome(rsa, base64::encode(der)), "!不支持的服务");
}

// Reading the certificate works without the PIN; it is the use of the private key that is refused.
TEST_F(DecryptApiTest, PrivateKeyUseNeedsTheVerifiedPin) {
    makeToken("T1", "sm2");
    const Certificate sign = certificate(ZKDGetCertData);
    const std::string c = base64::encode(Sm2Cipher(sign.publicKey()).encrypt("x"));
    const auto ecc = [](std::string& in, std::string& out) { return ZKDEccDeCrypt(in, out); };
    EXPECT_EQ(outcome(ecc, c), "!用户没有登录");
    std::string envelope = base64::encode(envelope::make(sign, "x")), plain;
    EXPECT_FALSE(ZKDDecryptEnvelop(envelope, plain));
    EXPECT_EQ(ZKDGetLastError(), "用户没有登录");
}

TEST_F(DecryptApiTest, EnvelopeRoundTripsForTheTokenOfEitherAlgorithm) {
    for (const std::string alg : {"rsa", "sm2"}) {
        SCOPED_TRACE(alg);
        // The result is not checked, since in the first round there is no T1 to delete. In the
        // second it frees the id for the SM2 token.
        tool({"delete", "T1"});
        makeToken("T1", alg, {"--double"});
        verified();
        std::string cert;
        ASSERT_TRUE(ZKDGetEncCertData(cert));
        std::string data = "原文 with bytes \x01\x7f", envelope, plain;
        ASSERT_TRUE(ZKDEncryptEnvelop(cert, data, envelope)) << ZKDGetLastError();
        ASSERT_TRUE(ZKDDecryptEnvelop(envelope, plain)) << ZKDGetLastError();
        // Envelope calls take and give the data as it is, without the Base64 step that outcome()
        // needs.
        EXPECT_EQ(plain, data);

        // Made for the signing certificate: not addressed to the decryption key.
        ASSERT_TRUE(ZKDGetCertData(cert));
        ASSERT_TRUE(ZKDEncryptEnvelop(cert, data, envelope));
        plain = "untouched";
        EXPECT_FALSE(ZKDDecryptEnvelop(envelope, plain));
        EXPECT_EQ(ZKDGetLastError(), "数字信封解密失败");
        EXPECT_EQ(plain, "untouched");
    }
}

TEST_F(DecryptApiTest, EnvelopeForABadCertificateIsRefused) {
    std::string cert = "bm90IGEgY2VydGlmaWNhdGU=", data = "x", envelope = "untouched";
    EXPECT_FALSE(ZKDEncryptEnvelop(cert, data, envelope));
    EXPECT_EQ(ZKDGetLastError(), "无效的参数");
    EXPECT_EQ(envelope, "untouched");
}
