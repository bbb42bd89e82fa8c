/*
 * Exercises the library's ZKD signing calls on tokens that the token tool makes, and checks the
 * results with code other than the call under test. A test makes an inserted token, verifies its
 * PIN where signing needs it, signs, then reads the token's certificate back through the API and
 * verifies with that public key. The verified PIN and the last error are state kept inside the
 * library between calls, so each error text is read right after the call that failed. Signatures
 * come back as Base64 text and are decoded before they are verified.
 */
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "Pellix.h"
#include "crypto/Base64.h"
#include "crypto/Certificate.h"
#include "crypto/Pkcs7.h"
#include "crypto/Signer.h"
#include "store/TokenStore.h"
#include "support/StoreFixture.h"

using namespace pellix;
using namespace pellix::test;

namespace {

Certificate tokenCertificate() {
    std::string text;
    // ASSERT_TRUE returns from a void function and cannot be used here, so a failed read is
    // recorded and the text is parsed all the same.
    EXPECT_TRUE(ZKDGetCertData(text));
    return Certificate::fromText(text);
}

std::string hashOf(const EVP_MD* md, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    // The digest is raw bytes and may hold a zero byte, so the string is built from the length and
    // not from a terminator.
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps both indexes within 0 to 15: byte 0xab gives digits[10] and
    // digits[11], "ab". As a negative char, its shift would index before the table.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Verifies a signature over a ready digest (no hashing, no Z).
bool verifyDigest(EVP_PKEY* key, const std::string& digest, const std::string& sig, const EVP_MD* md) {
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    EVP_PKEY_verify_init(ctx.get());
    // A PKCS #1 v1.5 signature wraps the digest in a structure that names its hash, so RSA callers
    // pass md. SM2 callers pass null, and the digest is then taken as the number e itself.
    if (md != nullptr) {
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md);
    }
    // EVP_PKEY_verify gives 1 for a match, 0 for a mismatch and a negative number for an error, so
    // only 1 may count as verified.
    return EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                           reinterpret_cast<const unsigned char*>(digest.data()), digest.size()) == 1;
}

}  // namespace

class SignApiTest : public StoreFixture {};

TEST_F(SignApiTest, SigningNeedsTheVerifiedPin) {
    makeToken("T1");
    // 64 hex digits are a well-formed 32-byte digest, so the refusal is about the PIN and not the
    // input. The old text in sig shows below that a refused call leaves its output alone.
    std::string digest(64, 'a'), sig = "old";
    EXPECT_FALSE(ZKDSignDigest(digest, sig, true));
    EXPECT_EQ(ZKDGetLastError(), "用户没有登录");
    EXPECT_EQ(sig, "old");
    std::string data = "x";
    // An empty PIN is no attempt at all: the error is the one for not being logged in, not the one
    // for a wrong password.
    EXPECT_FALSE(ZKDSignData(data, "", sig, false));
    EXPECT_EQ(ZKDGetLastError(), "用户没有登录");
    EXPECT_FALSE(ZKDSignSM2P7(data, sig));
    EXPECT_EQ(ZKDGetLastError(), "用户没有登录");
}

// One digest to sign: its hash, and whether it is handed over as hex or as Base64. The hash is
// held as the OpenSSL getter, so the getter is called when the test runs and not while the cases
// are being registered.
struct RsaDigestCase {
    const char* name;
    const EVP_MD* (*md)();
    bool asHex;
};

class RsaDigestSigning : public SignApiTest, public ::testing::WithParamInterface<RsaDigestCase> {};

TEST_P(RsaDigestSigning, SignatureVerifiesWithTheCertificateKey) {
    makeToken("T1");
    // Success is -1 here, not zero or true; a wrong PIN gives another number.
    ASSERT_EQ(ZKDVerifyPin("123456", "T1"), -1);
    const EVP_MD* md = GetParam().md();
    const std::string digest = hashOf(md, "document");
    std::string input = GetParam().asHex ? hex(digest) : base64::encode(digest);
    // Old text in the output shows that the call replaces it: a signature appended to it would not
    // verify below.
    std::string sig = "previous signature text";
    ASSERT_TRUE(ZKDSignDigest(input, sig, true));
    // The result must be one line, so an encoder that wraps its Base64, as PEM does after 64
    // characters, fails here.
    EXPECT_EQ(sig.find_first_of("\r\n"), std::string::npos);
    EXPECT_TRUE(verifyDigest(tokenCertificate().publicKey(), digest, base64::decode(sig), md));
}

// The call is told neither hash nor encoding, so it has to find both from the text. Length alone
// does not settle it: 48 SHA-384 bytes make 64 Base64 characters, just as many as 32 SHA-256 bytes
// make in hex.
INSTANTIATE_TEST_SUITE_P(Digests, RsaDigestSigning,
                         ::testing::Values(RsaDigestCase{"Sha1Hex", EVP_sha1, true},
                                           RsaDigestCase{"Sha256Hex", EVP_sha256, true},
                                           RsaDigestCase{"Sha256Base64", EVP_sha256, false},
                                           RsaDigestCase{"Sha384Base64", EVP_sha384, false},
                                           RsaDigestCase{"Sha512Hex", EVP_sha512, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Flag false: the digest text is decoded, and the decoded bytes are hashed
// and signed; the text itself is not what is signed.
TEST_F(SignApiTest, RsaMessageSigningHashesTheDecodedInputAndOddDigestsAreRefused) {
    makeToken("T1");
    ASSERT_EQ(ZKDVerifyPin("123456", "T1"), -1);
    const Certificate cert = tokenCertificate();
    EVP_PKEY* pub = cert.publicKey();
    const std::string message = "合同正文";
    // Both encodings are tried. The hex input decodes to 32 bytes that happen to be a digest, yet
    // with the flag false they are a message like any other and are hashed again.
    for (std::string input : {hex(hashOf(EVP_sha256(), message)), base64::encode(message)}) {
        SCOPED_TRACE(input);
        std::string sig;
        ASSERT_TRUE(ZKDSignDigest(input, sig, false));
        EXPECT_TRUE(signer::verifyMessage(pub, base64::decodeDigest(input), base64::decode(sig)));
        EXPECT_FALSE(signer::verifyMessage(pub, input, base64::decode(sig)));
    }
    // "!!!" has no character of either the hex or the Base64 alphabet, so nothing can be decoded
    // from it.
    std::string sig, blank = "!!!";
    EXPECT_FALSE(ZKDSignDigest(blank, sig, false));
    EXPECT_EQ(ZKDGetLastError(), "无效的参数");
    // The Base64 is valid, but 31 bytes is one short of a SHA-256 digest and fits none of the
    // digests signed above.
    std::string odd = base64::encode(std::string(31, 'x'));
    EXPECT_FALSE(ZKDSignDigest(odd, sig, true));
    EXPECT_EQ(ZKDGetLastError(), "无效的参数");
}

TEST_F(SignApiTest, Sm2SignaturesVerifyWithTheCertificateKey) {
    makeToken("S1", "sm2");
    ASSERT_EQ(ZKDVerifyPin("123456", "S1"), -1);
    EXPECT_TRUE(ZKDCurrentCertIsSM2());
    const Certificate cert = tokenCertificate();
    EVP_PKEY* pub = cert.publicKey();

    const std::string message = "message";
    std::string input = base64::encode(message), sig;
    ASSERT_TRUE(ZKDSignDigest(input, sig, false));  // SM3 with Z over the decoded bytes
    EXPECT_TRUE(signer::verifyMessage(pub, message, base64::decode(sig)));
    EXPECT_FALSE(signer::verifyMessage(pub, input, base64::decode(sig)));

    // With the flag true these 32 bytes are signed as they stand, so the check must not add Z or
    // hash again; verifyDigest with a null md does neither.
    const std::string e = hashOf(EVP_sm3(), "anything");
    std::string digest = hex(e);
    ASSERT_TRUE(ZKDSignDigest(digest, sig, true));  // e as given
    EXPECT_TRUE(verifyDigest(pub, e, base64::decode(sig), nullptr));
}

TEST_F(SignApiTest, SignDataVerifiesAGivenPinOnlyWhenNotVerified) {
    makeToken("T1");
    std::string data = "payload", sig;
    EXPECT_FALSE(ZKDSignData(data, "000000", sig, false));
    EXPECT_EQ(ZKDGetLastError(), "密码不正确");
    // The right PIN both signs and leaves the token verified, which the next line and the later
    // call with a meaningless PIN depend on.
    ASSERT_TRUE(ZKDSignData(data, "123456", sig, false));
    EXPECT_TRUE(ZKDIsPinVerified());
    EXPECT_TRUE(signer::verifyMessage(tokenCertificate().publicKey(), data, base64::decode(sig)));
    // Verified: the PIN text is ignored, and costs no try.
    EXPECT_TRUE(ZKDSignData(data, "not-a-pin", sig, false));
    EXPECT_EQ(ZKDVerifyPin("123456", "T1"), -1);
    // The count is read from the store on disk, not from the library's memory. It is at the full
    // six again in spite of the wrong PIN at the start.
    EXPECT_EQ(pellix::TokenStore(storeDir()).load("T1").triesLeft, 6);
}

TEST_F(SignApiTest, SealSignatureNeedsASeal) {
    makeToken("T1");
    ASSERT_EQ(ZKDVerifyPin("123456", "T1"), -1);
    std::string sig;
    EXPECT_FALSE(ZKDSignSeal("seal data", sig));
    EXPECT_EQ(ZKDGetLastError(), "文件不存在");
    writeSealImage(path("s.png"));
    // The tool adds the seal from another process after the PIN was verified, so the next call has
    // to notice the changed token and still count as logged in.
    mustTool({"seal", "T1", "--name", "s", "--image", path("s.png")});
    ASSERT_TRUE(ZKDSignSeal("seal data", sig));
    EXPECT_TRUE(signer::verifyMessage(tokenCertificate().publicKey(), "seal data", base64::decode(sig)));
}

TEST_F(SignApiTest, Sm2Pkcs7RoundTripAndRefusals) {
    makeToken("S1", "sm2");
    ASSERT_EQ(ZKDVerifyPin("123456", "S1"), -1);
    std::string message = "签名原文", p7;
    ASSERT_TRUE(ZKDSignSM2P7(message, p7));
    EXPECT_EQ(p7.find_first_of("\r\n"), std::string::npos);
    EXPECT_TRUE(ZKDVerifySM2P7(message, p7));
    EXPECT_TRUE(pkcs7::verifySm2(base64::decode(p7), message));

    ZKDClearSecureState();  // verifying needs no PIN
    EXPECT_TRUE(ZKDVerifySM2P7(message, p7));
    std::string other = "签名原文2";
    EXPECT_FALSE(ZKDVerifySM2P7(other, p7));
    EXPECT_EQ(ZKDGetLastError(), "非对称算法验签错误");
    // "AAAA" is valid Base64 for three zero bytes, so it decodes but holds no PKCS #7 message; the
    // error is the same as for a wrong signature.
    std::string garbage = "AAAA";
    EXPECT_FALSE(ZKDVerifySM2P7(message, garbage));
    EXPECT_EQ(ZKDGetLastError(), "非对称算法验签错误");
}

TEST_F(SignApiTest, Sm2Pkcs7RefusesAnRsaToken) {
    makeToken("T1");
    // The PIN is verified first so that the refusal is about the RSA key and not about the login.
    ASSERT_EQ(ZKDVerifyPin("123456", "T1"), -1);
    EXPECT_FALSE(ZKDCurrentCertIsSM2());
    std::string message = "m", p7;
    EXPECT_FALSE(ZKDSignSM2P7(message, p7));
    EXPECT_EQ(ZKDGetLastError(), "不支持的服务");
    EXPECT_EQ(p7, "");
}

TEST_F(SignApiTest, TokenWithoutCertificateIsNotSm2) {
    // Without --cert the token has an SM2 key but no certificate, and the answer depends on the
    // certificate.
    mustTool({"create", "--id", "K1", "--alg", "sm2", "--insert"});
    EXPECT_FALSE(ZKDCurrentCertIsSM2());
}
