// The direct signing methods over the real service on software tokens. The
// signatures are checked with the token certificate's public key, read from
// the same token store through the library in this process.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/objects.h>

#include "LogScan.h"
#include "MethodFixture.h"
#include "Rpc.h"
#include "SignatureCheck.h"

namespace {

using namespace e2e;

const std::string kToken = "TOKENA";
const std::string kPin = "PinSign7315";
const std::string kWrongPin = "PinBad2046";
const std::string kNotLoggedIn = "用户没有登录";

// SM2 SignedData as the library makes it: signed data content equal to the
// message, the signer's certificate, SM3 as digest algorithm, the
// messageDigest attribute equal to SM3 of the message, and the signature over
// the DER of the signed attributes verifying with the certificate's key under
// the SM2 user id.
void ExpectSm2SignedData(const std::string& p7Base64, const std::string& message) {
    const auto parts = fakes::ReadSignedData(p7Base64);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->content, message);
    ASSERT_EQ(parts->certificates.size(), 1u);
    EXPECT_EQ(parts->digestNid, NID_sm3);
    EXPECT_EQ(parts->messageDigest, fakes::Sm3(message));
    // Over SM3 with the SM2 user id: only the SM2 key verifies it.
    EXPECT_TRUE(fakes::SignatureMatches(parts->certificates[0], parts->signedAttributes, parts->signature,
                                        fakes::Reading::TextMessage));
}

class SigningMethodsTest : public e2e::MethodFixture {
protected:
    SigningMethodsTest() : MethodFixture(WithPinKey::Yes) {}

    void CreateToken(const std::vector<std::string>& extra) const {
        std::vector<std::string> args{"create", "--id", kToken, "--cert", "--insert"};
        args.insert(args.end(), extra.begin(), extra.end());
        bed.tokens().Run(args);
    }

    void AddSeal() const {
        const std::string image = bed.root() + "/seal.png";
        std::ofstream(image, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "image-bytes";
        bed.tokens().Run({"seal", kToken, "--name", "公章", "--image", image});
    }

    // The token certificate, read from the service's store by this process.
    std::string Certificate() const {
        std::string certificate = bed.CurrentCertificate();
        EXPECT_FALSE(certificate.empty());
        return certificate;
    }
};

// The success reply of `method` whose data key `dataKey` holds a signature;
// gives the signature, or empty when the reply is anything else.
std::string SignatureOf(const std::string& reply, const std::string& method, const char* dataKey) {
    const std::string signature = ResultOf(reply)[dataKey];
    if (signature.empty()) return {};
    const std::string expected =
        std::string(dataKey) == "data"
            ? R"({"code":0,"data":")" + signature + R"(","message":"SUCCESS","method":")" + method + R"("})"
        : std::string(dataKey) == "result"
            ? R"({"code":0,"message":"SUCCESS","method":")" + method + R"(","result":")" + signature + R"("})"
            : R"({"code":0,"message":"SUCCESS","method":")" + method + R"(","signData":")" + signature + R"("})";
    return reply == Reply(expected) ? signature : std::string();
}

TEST_F(SigningMethodsTest, SignDataVerifiesThePinOnlyWhileNoneIsVerified) {
    CreateToken({"--pin", kPin, "--alg", "rsa"});
    Start();
    const std::string data = "合同正文 v1";
    const std::string digest = fakes::Sha256Hex("document");
    EXPECT_EQ(Call("signDigest", NamedParams({{"digest", digest}})), Reply(Answer("signDigest", 1, kNotLoggedIn)));
    EXPECT_EQ(Call("signData", NamedParams({{"OriData", data}})), Reply(Answer("signData", 1, "PIN长度错误")));
    EXPECT_EQ(Call("signData", NamedParams({{"OriData", data}, {"Pin", kWrongPin}})),
              Reply(Answer("signData", 1, "密码不正确")));
    EXPECT_EQ(
        Call("signData", NamedParams({{"OriData", data}, {"Pin", key().Encrypt(kPin, 60000)}, {"encrypted", ""}})),
        Reply(Answer("signData", -2, "PIN码已过期")));
    EXPECT_EQ(Call("signData", NamedParams({{"OriData", data}, {"Pin", "bm90IGVuY3J5cHRlZA=="}, {"encrypted", ""}})),
              Reply(Answer("signData", 1, "PIN码解密失败")));

    const std::string certificate = Certificate();
    const std::string first =
        SignatureOf(Call("signData", NamedParams({{"OriData", data}, {"Pin", key().Encrypt(kPin)}, {"encrypted", ""}})),
                    "signData", "data");
    EXPECT_TRUE(fakes::SignatureMatches(certificate, data, first, fakes::Reading::TextMessage));
    EXPECT_FALSE(fakes::SignatureMatches(certificate, data + " ", first, fakes::Reading::TextMessage));
    // Verified now: no PIN needed, and a wrong one is not even looked at.
    for (const std::string& params :
         {NamedParams({{"OriData", data}}), NamedParams({{"OriData", data}, {"Pin", kWrongPin}, {"encrypted", ""}})}) {
        SCOPED_TRACE(params);
        EXPECT_TRUE(fakes::SignatureMatches(
            certificate, data, SignatureOf(Call("signData", params), "signData", "data"), fakes::Reading::TextMessage));
    }
    EXPECT_TRUE(fakes::SignatureMatches(
        certificate, digest, SignatureOf(Call("signDigest", NamedParams({{"digest", digest}})), "signDigest", "result"),
        fakes::Reading::ReadyDigest));
    EXPECT_EQ(Call("signDigest", NamedParams({{"digest", "not a digest"}})),
              Reply(Answer("signDigest", 1, "无效的参数")));
    EXPECT_EQ(Call("signData", R"([{"OriData":"x","Pin":7}])"), e2e::FaultReply(-32602, "Invalid parameters"));
    EXPECT_EQ(Call("signDigest", "[{}]"), e2e::FaultReply(-32602, "Invalid parameters"));
}

TEST_F(SigningMethodsTest, SignSealNeedsTheRightPinEachTime) {
    CreateToken({"--pin", kPin, "--alg", "rsa"});
    AddSeal();
    Start();
    const std::string data = "seal-data";
    EXPECT_EQ(Call("signSeal", NamedParams({{"data", data}})), e2e::FaultReply(-32602, "Invalid parameters"));
    // The library's text alone, whatever number of tries is left.
    EXPECT_EQ(Call("signSeal", NamedParams({{"data", data}, {"pwd", kWrongPin}})),
              Reply(Answer("signSeal", 1, "密码不正确")));
    EXPECT_EQ(Call("signSeal", NamedParams({{"data", data}, {"pwd", key().Encrypt(kPin, 60000)}, {"encrypted", ""}})),
              Reply(Answer("signSeal", -2, "PIN码已过期")));
    const std::string signature =
        SignatureOf(Call("signSeal", NamedParams({{"data", data}, {"pwd", key().Encrypt(kPin)}, {"encrypted", ""}})),
                    "signSeal", "signData");
    EXPECT_TRUE(fakes::SignatureMatches(Certificate(), data, signature, fakes::Reading::TextMessage));

    service->Stop();
    EXPECT_FALSE(e2e::FilesContaining(service->appDir() + "/Logs", {"SignSeal strat"}).empty());
    EXPECT_EQ(e2e::FilesContaining(service->appDir(), {kPin, kWrongPin, data}), std::vector<std::string>{});
}

TEST_F(SigningMethodsTest, SignSealWithoutASealOnTheToken) {
    CreateToken({"--pin", kPin, "--alg", "rsa"});
    Start();
    EXPECT_EQ(Call("signSeal", NamedParams({{"data", "x"}, {"pwd", kPin}})),
              Reply(Answer("signSeal", 1, "文件不存在")));
}

TEST_F(SigningMethodsTest, Sm2SignedDataVerifiesAndATamperedMessageDoesNot) {
    CreateToken({"--type", "3", "--alg", "sm2"});
    Start();
    const std::string message = "报销单 #42";
    const std::string p7 = SignatureOf(Call("signSM2P7", NamedParams({{"message", message}})), "signSM2P7", "result");
    ASSERT_FALSE(p7.empty());
    ExpectSm2SignedData(p7, message);
    EXPECT_EQ(Call("verifySM2P7", NamedParams({{"message", message}, {"p7data", p7}})),
              Reply(e2e::Success("verifySM2P7")));
    EXPECT_EQ(Call("verifySM2P7", NamedParams({{"message", message + " "}, {"p7data", p7}})),
              Reply(Answer("verifySM2P7", 1, "非对称算法验签错误")));
    EXPECT_EQ(Call("verifySM2P7", NamedParams({{"message", message}})), e2e::FaultReply(-32602, "Invalid parameters"));
}

TEST_F(SigningMethodsTest, Sm2SignedDataNeedsAnSm2Certificate) {
    CreateToken({"--type", "3", "--alg", "rsa"});
    Start();
    EXPECT_EQ(Call("signSM2P7", NamedParams({{"message", "m"}})), Reply(Answer("signSM2P7", 1, "不支持的服务")));
}

}  // namespace
