#include <regex>

#include "Pellix.h"
#include "crypto/Certificate.h"
#include "store/TokenStore.h"
#include "support/StoreFixture.h"

using namespace pellix;
using namespace pellix::test;

class CertApiTest : public StoreFixture,
                    public ::testing::WithParamInterface<const char*> {
protected:
    KeyAlg alg() const { return std::string(GetParam()) == "sm2" ? KeyAlg::Sm2 : KeyAlg::Rsa; }
    std::string rootText() const { return TokenStore(storeDir()).ca().root(alg()).base64(); }
};

TEST_P(CertApiTest, CertificateDataIsOneLineBase64OfTheStoredDer) {
    makeToken("T1", GetParam(), {"--double"});
    const Token token = TokenStore(storeDir()).load("T1");
    const Container& c = token.containers.at(0);
    std::string sign, enc;
    ASSERT_TRUE(ZKDGetCertData(sign));
    ASSERT_TRUE(ZKDGetEncCertData(enc));
    EXPECT_EQ(Certificate::fromText(sign).der(), c.sign.certDer);
    EXPECT_EQ(Certificate::fromText(enc).der(), c.enc.certDer);
    EXPECT_EQ(sign.find_first_of("\r\n-"), std::string::npos);
    EXPECT_EQ(ZKDCurrentCertIsSM2(), alg() == KeyAlg::Sm2);
}

TEST_P(CertApiTest, CertificateInfoHasTheRenderingsTheAssistantReads) {
    makeToken("T1", GetParam());
    std::string out[21];
    bool expired = true;
    ASSERT_TRUE(ZKDGetCertInfo(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7],
                               out[8], out[9], out[10], out[11], out[12], out[13], out[14],
                               out[15], out[16], out[17], out[18], out[19], out[20], expired));
    EXPECT_EQ(out[0], "T1");
    EXPECT_EQ(out[1], "T1@T1");
    EXPECT_EQ(out[6], "CN=T1@T1");
    const std::regex time("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d");
    EXPECT_TRUE(std::regex_match(out[8], time)) << out[8];
    EXPECT_TRUE(std::regex_match(out[9], time)) << out[9];
    EXPECT_TRUE(std::regex_match(out[7], std::regex("[0-9A-F]+"))) << out[7];
    EXPECT_EQ(out[10], alg() == KeyAlg::Sm2 ? "SM2" : "RSA");
    EXPECT_EQ(out[11], out[20].substr(3));
    EXPECT_EQ(out[20].rfind("CN=Pellix Local ", 0), 0u);
    EXPECT_FALSE(expired);
}

TEST_P(CertApiTest, ValidityChainFromKeyIdToRevocation) {
    makeToken("T1", GetParam());
    std::string issuer, keyId, url, tokenCert;
    ASSERT_EQ(ZKDCheckDoriCertAuthorKeyId(issuer, keyId, url, tokenCert), 0);
    const std::string root = rootText();
    EXPECT_EQ(keyId, Certificate::fromText(root).subjectKeyId());
    EXPECT_TRUE(std::regex_match(keyId, std::regex("[0-9a-f]+")));
    EXPECT_EQ(url, "");
    std::string direct;
    ASSERT_TRUE(ZKDGetCertData(direct));
    EXPECT_EQ(tokenCert, direct);

    EXPECT_EQ(ZKDCertValidity(tokenCert, root), 0);
    mustTool({"revoke", "T1"});
    EXPECT_EQ(ZKDCertValidity(tokenCert, root), 2);
}

TEST_P(CertApiTest, ValidityIsNotCheckableAgainstTheWrongRootOrGarbage) {
    makeToken("T1", GetParam());
    std::string tokenCert;
    ASSERT_TRUE(ZKDGetCertData(tokenCert));
    const KeyAlg other = alg() == KeyAlg::Rsa ? KeyAlg::Sm2 : KeyAlg::Rsa;
    EXPECT_EQ(ZKDCertValidity(tokenCert, TokenStore(storeDir()).ca().root(other).base64()), 1);
    EXPECT_EQ(ZKDCertValidity(tokenCert, tokenCert), 1);
    EXPECT_EQ(ZKDCertValidity("garbage", rootText()), 1);
}

INSTANTIATE_TEST_SUITE_P(Algs, CertApiTest, ::testing::Values("rsa", "sm2"));

class CertRefusalTest : public StoreFixture {};

TEST_F(CertRefusalTest, NoCertificateOrNoTokenIsReported) {
    std::string cert = "", a, b, c, d;
    EXPECT_FALSE(ZKDGetCertData(cert));
    EXPECT_EQ(ZKDGetLastError(), "设备没有连接");
    EXPECT_EQ(ZKDCheckDoriCertAuthorKeyId(a, b, c, d), 1);
    mustTool({"create", "--id", "K1", "--insert"});
    EXPECT_FALSE(ZKDGetCertData(cert));
    EXPECT_EQ(ZKDGetLastError(), "证书未发现");
    EXPECT_EQ(cert, "");
    EXPECT_FALSE(ZKDGetEncCertData(cert));
    EXPECT_EQ(ZKDGetLastError(), "证书未发现");
    EXPECT_EQ(ZKDCheckDoriCertAuthorKeyId(a, b, c, d), 1);
    EXPECT_EQ(d, "");
}
