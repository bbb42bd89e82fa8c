// Decryption and envelope methods over the real service on software tokens.
// Ciphertexts are made here with OpenSSL under the token certificates'
// public keys, read from the same token store through the library.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "Base64.h"
#include "Certificates.h"
#include "Handles.h"
#include "LogScan.h"
#include "MethodFixture.h"
#include "Pellix.h"
#include "Rpc.h"
#include "SignatureCheck.h"
#include "TestKeys.h"

namespace {

using namespace e2e;

// Encrypts with OpenSSL under a token's public keys and has the service decrypt, then does the
// reverse with envelopes the service makes. A test first calls CreateToken, then Start, and reads
// the certificates through the library in its own process, from the same store the service uses.
// EncryptFor and EnvelopeOf produce the input, and DataReply builds the exact success text to
// compare with. Wrong, expired and unreadable PINs are tried next to the right one, so the order
// of calls within a test matters.
const std::string kToken = "TOKENA";
const std::string kPin = "PinDec6204";
// Also searched for in the service's files, so it must be a text that would not turn up there by
// chance.
const std::string kWrongPin = "PinBad1187";
const std::string kInvalidParameters = e2e::FaultReply(-32602, "Invalid parameters");

// Borrows the string's buffer: the pointer is good only while the string lives unchanged, for a
// temporary until the end of the full expression.
const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Public-key encryption as any other program does it: PKCS#1 v1.5 for RSA,
// OpenSSL's DER form for SM2. Base64 of the ciphertext.
std::string EncryptFor(EVP_PKEY* key, const std::string& plain) {
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    EXPECT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
    // Padding is an RSA setting; an SM2 context has none to set.
    if (EVP_PKEY_is_a(key, "RSA")) EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    size_t len = 0;
    // With no output buffer, the call only reports the largest size the ciphertext can have.
    EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), nullptr, &len, Bytes(plain), plain.size()), 1);
    std::string out(len, '\0');
    EXPECT_EQ(
        EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, Bytes(plain), plain.size()), 1);
    // The second call stored the real length in `len`. An SM2 ciphertext in DER may be shorter
    // than the announced maximum, and the spare bytes would spoil it.
    out.resize(len);
    return CBase64::Encode(out);
}

// A certificate that cannot be parsed is recorded as a failure and gives an empty text, so no null
// certificate is used.
std::string EncryptForCertificate(const std::string& base64Der, const std::string& plain) {
    X509Ptr cert = fakes::ParseCertificate(base64Der);
    EXPECT_TRUE(cert);
    // The public key still belongs to the certificate, which has to live until the encryption is
    // done; it is not freed here.
    return cert ? EncryptFor(X509_get0_pubkey(cert.get()), plain) : std::string();
}

// The success reply holding one data key ("data", "keyData" or "msg"),
// with the keys in byte order.
std::string DataReply(const std::string& method, const std::string& key, const std::string& value) {
    // The value goes in unescaped, so it must not contain quotes, backslashes or control
    // characters.
    const std::string data = "\"" + key + "\":\"" + value + "\"";
    const std::string answer = "\"message\":\"SUCCESS\",\"method\":\"" + method + "\"";
    // In byte order "msg" follows "message" and "method", while "data" and "keyData" fall between
    // "code" and "message". Hence the two layouts.
    if (key == "msg") return Reply("{\"code\":0," + answer + "," + data + "}");
    return Reply("{\"code\":0," + data + "," + answer + "}");
}

// The envelope of a successful "envelopedEncData" reply; empty for any other reply.
std::string EnvelopeOf(const std::string& reply) {
    const std::string prefix = R"({"jsonrpc":"2.0","id":1,"result":{"code":0,"data":")";
    if (reply.rfind(prefix, 0) != 0) return {};
    // Base64 contains no quote, so the next one ends the envelope.
    const std::string envelope = reply.substr(prefix.size(), reply.find('"', prefix.size()) - prefix.size());
    // Builds the whole reply again from the extracted text, which checks the part after the
    // envelope as well. The method named in the reply is "encryptEnvelop", not the
    // "envelopedEncData" that was called.
    return reply == DataReply("encryptEnvelop", "data", envelope) ? envelope : std::string();
}

std::string WithPaddingSpoiled(const std::string& base64Envelope) {
    // The content ends the envelope; this byte decides its last padding byte.
    std::string der = fakes::FromBase64(base64Envelope);
    // In CBC mode with 16-byte blocks, the byte 17 from the end is the last of the block before
    // the final one. Flipping its lowest bit flips the same bit in the last byte of the decrypted
    // text. For the 41 bytes of the round-trip text the padding is seven bytes of 7; the last
    // becomes 6, which no longer fits the others.
    der[der.size() - 17] ^= 0x01;
    return CBase64::Encode(der);
}

// Leaves creating the token to each test, because the algorithm differs. The certificate readers
// work only after CreateToken.
class DecryptionMethodsTest : public e2e::MethodFixture {
protected:
    // The PIN key is needed because tests send PINs encrypted with key().
    DecryptionMethodsTest() : MethodFixture(WithPinKey::Yes) {}

    // The certificates are read in this process from the service's store.
    void SetUp() override { bed.PointLibraryAtStore(); }

    // The test's token, with both key pairs of `alg`.
    void CreateToken(const std::string& alg) const {
        // "--double" adds the encryption pair to the signing pair, so a test can aim at either
        // key.
        bed.tokens().Run({"create", "--id", kToken, "--pin", kPin, "--alg", alg, "--cert", "--double", "--insert"});
    }

    // A failed read is recorded with the library's error text, and the test goes on with whatever
    // the text holds.
    static std::string SigningCertificate() {
        std::string text;
        EXPECT_TRUE(ZKDGetCertData(text)) << ZKDGetLastError();
        return text;
    }
    static std::string EncryptionCertificate() {
        std::string text;
        EXPECT_TRUE(ZKDGetEncCertData(text)) << ZKDGetLastError();
        return text;
    }
};

// Without "isSign" the encryption key decrypts; true selects the signing key. The first call comes
// before VerifyPin to show that the method needs a login.
TEST_F(DecryptionMethodsTest, RsaDecryptionWithEitherKeyOnceThePinIsVerified) {
    CreateToken("rsa");
    Start();
    // Ends in two control bytes: the plaintext is treated as bytes, which is why the reply carries
    // it in Base64.
    const std::string secret = "session key \x01\x02";
    const std::string forEnc = EncryptForCertificate(EncryptionCertificate(), secret);
    const std::string forSign = EncryptForCertificate(SigningCertificate(), secret);
    EXPECT_EQ(Call("RSAPriDec", NamedParams({{"encData", forEnc}})), Reply(Answer("RSAPriDec", 1, "用户没有登录")));
    VerifyPin(kToken, kPin);

    EXPECT_EQ(Call("RSAPriDec", NamedParams({{"encData", forEnc}})),
              DataReply("RSAPriDec", "keyData", CBase64::Encode(secret)));
    // Written as raw JSON because "isSign" has to be a boolean, not a string.
    EXPECT_EQ(Call("RSAPriDec", R"([{"encData":")" + forSign + R"(","isSign":true}])"),
              DataReply("RSAPriDec", "keyData", CBase64::Encode(secret)));
    // A ciphertext for the other key of the token.
    EXPECT_EQ(Call("RSAPriDec", R"([{"encData":")" + forSign + R"(","isSign":false}])"),
              Reply(Answer("RSAPriDec", 1, "RSA解密错误")));
    // Only a real boolean is accepted: the text "true", the number 1 and null are all parameter
    // faults.
    for (const char* isSign : {R"("true")", "1", "null"}) {
        EXPECT_EQ(Call("RSAPriDec", R"([{"encData":")" + forSign + R"(","isSign":)" + isSign + "}]"),
                  kInvalidParameters)
            << isSign;
    }
    EXPECT_EQ(Call("RSAPriDec", "[{}]"), kInvalidParameters);
}

TEST_F(DecryptionMethodsTest, Sm2DecryptionChecksThePinBeforeDecrypting) {
    CreateToken("sm2");
    Start();
    const std::string secret = "sm4 key material";
    const std::string encData = EncryptForCertificate(EncryptionCertificate(), secret);
    // The presence of "encrypted" tells the service that the PIN is encrypted; its value is left
    // empty.
    const auto ecc = [&](const std::string& pwd, bool encrypted) {
        std::vector<std::pair<std::string, std::string>> params{{"encData", encData}, {"pwd", pwd}};
        if (encrypted) params.emplace_back("encrypted", "");
        return Call("eccDecrypt", NamedParams(params));
    };
    EXPECT_EQ(ecc(kWrongPin, false), Reply(Answer("eccDecrypt", 1, "密码不正确")));
    // The second argument makes the encrypted PIN count as expired. The code is then -2, which
    // sets this case apart from a wrong or unreadable PIN, both code 1.
    EXPECT_EQ(ecc(key().Encrypt(kPin, 60000), true), Reply(Answer("eccDecrypt", -2, "PIN码已过期")));
    EXPECT_EQ(ecc("123456", true), Reply(Answer("eccDecrypt", 1, "PIN码解密失败")));
    // The first call with a good PIN. It leaves the token verified, which the remaining steps
    // build on.
    EXPECT_EQ(ecc(key().Encrypt(kPin), true), DataReply("eccDecrypt", "msg", CBase64::Encode(secret)));
    // Verified now, yet a wrong PIN still stops the method before the decryption.
    EXPECT_EQ(ecc(kWrongPin, false), Reply(Answer("eccDecrypt", 1, "密码不正确")));
    EXPECT_EQ(ecc(kPin, false), DataReply("eccDecrypt", "msg", CBase64::Encode(secret)));

    // Takes no PIN of its own and relies on the one verified by the eccDecrypt calls above.
    EXPECT_EQ(Call("SM2PriDec", NamedParams({{"encData", encData}})),
              DataReply("SM2PriDec", "keyData", CBase64::Encode(secret)));
    // A fresh key gives a well-formed ciphertext that the token's key cannot open, so the
    // decryption itself fails and not the parsing of the parameters.
    EvpPkeyPtr other(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    EXPECT_EQ(Call("SM2PriDec", NamedParams({{"encData", EncryptFor(other.get(), secret)}})),
              Reply(Answer("SM2PriDec", 1, "SM2解密失败")));
    EXPECT_EQ(Call("eccDecrypt", NamedParams({{"encData", encData}})), kInvalidParameters);

    // Stopped before the search, so that the service writes nothing more while its files are read.
    service->Stop();
    // Neither PIN, right or wrong, nor the decrypted text may appear in a file under the service's
    // directory.
    EXPECT_EQ(e2e::FilesContaining(service->appDir(), {kPin, kWrongPin, secret}), std::vector<std::string>{});
}

// The parameter is the algorithm name handed to CreateToken.
class EnvelopeRoundTripTest : public DecryptionMethodsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EnvelopeRoundTripTest, EnvelopeForTheTokenRoundTrips) {
    CreateToken(GetParam());
    Start();
    const std::string oriData = "信封内容: more than one block of text";
    // Returns an empty text when the service refuses, as EnvelopeOf accepts only the exact success
    // reply.
    const auto make = [&](const std::string& certificate) {
        return EnvelopeOf(
            Call("envelopedEncData", NamedParams({{"oriData", oriData}, {"base64EncCert", certificate}})));
    };
    const auto open = [&](const std::string& encData, const std::string& pin) {
        return Call("envelopedDecData", NamedParams({{"encData", encData}, {"pin", pin}}));
    };
    const std::string envelope = make(EncryptionCertificate());
    ASSERT_FALSE(envelope.empty());

    // Replies to "envelopedDecData" carry the method name "decryptEnvelop", here and in the cases
    // below.
    EXPECT_EQ(open(envelope, kWrongPin), Reply(Answer("decryptEnvelop", 1, "密码不正确")));
    EXPECT_EQ(Call("envelopedDecData",
                   NamedParams({{"encData", envelope}, {"pin", key().Encrypt(kPin, 60000)}, {"encrypted", ""}})),
              Reply(Answer("decryptEnvelop", -2, "PIN码已过期")));
    // Unlike the plain decryption methods, this one returns the content as text, not in Base64.
    EXPECT_EQ(open(envelope, kPin), DataReply("decryptEnvelop", "data", oriData));
    EXPECT_EQ(open(WithPaddingSpoiled(envelope), kPin), Reply(Answer("decryptEnvelop", 1, "数字信封解密失败")));
    // Made for the signing certificate: not addressed to the decryption key.
    EXPECT_EQ(open(make(SigningCertificate()), kPin), Reply(Answer("decryptEnvelop", 1, "数字信封解密失败")));
}

INSTANTIATE_TEST_SUITE_P(BothAlgorithms, EnvelopeRoundTripTest, ::testing::Values("rsa", "sm2"));

// Checks the envelope against an independent reader: the service encrypts for a certificate made
// here, and OpenSSL opens the result with the private key. It also shows that a PEM certificate is
// accepted where the other tests pass Base64 of DER.
TEST_F(DecryptionMethodsTest, RsaEnvelopeIsCmsThatOpenSslOpens) {
    CreateToken("rsa");
    Start();
    // A recipient of this test's own: an RSA key and a self-signed certificate, in PEM.
    EvpPkeyPtr privateKey = fakes::generateRsaKey(2048);
    X509Ptr x509(X509_new());
    ASSERT_TRUE(privateKey && x509);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 7);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x509.get()), "CN", MBSTRING_ASC, Bytes("envelope recipient"), -1,
                               -1, 0);
    // Issuer and subject are the same name, as the certificate is signed with its own key.
    X509_set_issuer_name(x509.get(), X509_get_subject_name(x509.get()));
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 3600);
    X509_set_pubkey(x509.get(), privateKey.get());
    // Signing comes last because the signature covers all the fields set above. The call returns
    // the signature's length, so success is any value above 0.
    ASSERT_GT(X509_sign(x509.get(), privateKey.get(), EVP_sha256()), 0);
    BioPtr pemBio(BIO_new(BIO_s_mem()));
    ASSERT_EQ(PEM_write_bio_X509(pemBio.get(), x509.get()), 1);
    char* pemData = nullptr;
    const long pemLen = BIO_get_mem_data(pemBio.get(), &pemData);
    // The data pointer belongs to the BIO and is not zero-terminated, so the text is copied by its
    // length.
    const std::string pem(pemData, static_cast<size_t>(pemLen));
    const std::string oriData = "for the test certificate";

    std::string pemInJson;
    // JSON allows no raw line break inside a string, so each one becomes a backslash and an "n".
    // PEM has no other character that needs escaping.
    for (const char c : pem) pemInJson += c == '\n' ? std::string("\\n") : std::string(1, c);
    const std::string reply =
        Call("envelopedEncData", R"([{"oriData":")" + oriData + R"(","base64EncCert":")" + pemInJson + R"("}])");
    const std::string envelope = EnvelopeOf(reply);
    ASSERT_FALSE(envelope.empty()) << reply;
    const std::string der = fakes::FromBase64(envelope);

    // The parser moves the pointer past what it has read, so it gets a variable of its own.
    const unsigned char* p = Bytes(der);
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())), CMS_ContentInfo_free);
    ASSERT_TRUE(cms);
    EXPECT_EQ(OBJ_obj2nid(CMS_get0_type(cms.get())), NID_pkcs7_enveloped);
    BioPtr out(BIO_new(BIO_s_mem()));
    // No certificate is passed, so OpenSSL tries the key on the envelope's recipients. CMS_BINARY
    // keeps the content byte for byte, without line-end conversion.
    ASSERT_EQ(CMS_decrypt(cms.get(), privateKey.get(), nullptr, nullptr, out.get(), CMS_BINARY), 1);
    char* data = nullptr;
    const long len = BIO_get_mem_data(out.get(), &data);
    EXPECT_EQ(std::string(data, static_cast<size_t>(len)), oriData);

    // A certificate that cannot be read is the method's own error with code 1; a left-out
    // "oriData" in the next call is a parameter fault.
    EXPECT_EQ(Call("envelopedEncData", NamedParams({{"oriData", oriData}, {"base64EncCert", "bm90IGEgY2VydA=="}})),
              Reply(Answer("encryptEnvelop", 1, "无效的参数")));
    EXPECT_EQ(Call("envelopedEncData", NamedParams({{"base64EncCert", "x"}})), kInvalidParameters);
}

}  // namespace
