#include <regex>

#include "Pellix.h"
#include "crypto/Base64.h"
#include "crypto/Certificate.h"
#include "store/TokenStore.h"
#include "support/StoreFixture.h"

using namespace pellix;
using namespace pellix::test;

// The outputs of ZKDGetCertInfo, counted from 0.
struct CertInfoTexts {
    std::string out[21];
    bool expired = false;
    bool read() {
        return ZKDGetCertInfo(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9], out[10],
                              out[11], out[12], out[13], out[14], out[15], out[16], out[17], out[18], out[19], out[20],
                              expired);
    }
};

class CertApiTest : public StoreFixture, public ::testing::WithParamInterface<const char*> {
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
    CertInfoTexts info;
    ASSERT_TRUE(info.read());
    const std::string* out = info.out;
    const bool expired = info.expired;
    EXPECT_EQ(out[0], "T1");
    EXPECT_EQ(out[1], "T1@T1");
    EXPECT_EQ(out[6], "CN=T1@T1");
    const std::regex time("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d");
    EXPECT_TRUE(std::regex_match(out[8], time)) << out[8];
    EXPECT_TRUE(std::regex_match(out[9], time)) << out[9];
    EXPECT_TRUE(std::regex_match(out[7], std::regex("[0-9A-F]+"))) << out[7];
    EXPECT_EQ(out[10], alg() == KeyAlg::Sm2 ? "SM2" : "RSA");
    EXPECT_EQ(out[11], std::string("Pellix Local ") + (alg() == KeyAlg::Sm2 ? "SM2" : "RSA") + " Root");
    EXPECT_EQ(out[20], "emailAddress=ca@pellix.invalid,CN=" + out[11] +
                           ",OU=Local CA,O=Pellix Software Token,L=Token Store,ST=Local,C=CN");
    EXPECT_EQ(out[18], "");
    EXPECT_FALSE(expired);
}

TEST_P(CertApiTest, ChosenSubjectAndCreditCodeAreRenderedAndAnExpiredCertificateSaysSo) {
    makeToken(
        "T1", GetParam(),
        {"--expired", "--subject", "/C=CN/ST=某省/O=示例单位/OU=签章部/CN=李四@T1/serialNumber=91110000MA00000001"});
    CertInfoTexts info;
    ASSERT_TRUE(info.read());
    const std::string* out = info.out;
    const bool expired = info.expired;
    EXPECT_EQ(out[1], "李四@T1");
    EXPECT_EQ(out[2], "CN");
    EXPECT_EQ(out[3], "示例单位");
    EXPECT_EQ(out[4], "签章部");
    EXPECT_EQ(out[5], "某省");
    EXPECT_EQ(out[6], "serialNumber=91110000MA00000001,CN=李四@T1,OU=签章部,O=示例单位,ST=某省,C=CN");
    EXPECT_EQ(out[18], "91110000MA00000001");
    EXPECT_TRUE(expired);
}

TEST_P(CertApiTest, CloudValidityAnswersForAnyCertificateOfTheStoresAuthority) {
    makeToken("T1", GetParam());
    mustTool({"create", "--id", "OTHER", "--alg", GetParam(), "--cert"});
    mustTool({"create", "--id", "OLD", "--alg", GetParam(), "--cert", "--expired"});
    const TokenStore store(storeDir());
    const auto certOf = [&](const std::string& id) {
        return base64::encode(store.load(id).containers.at(0).sign.certDer);
    };
    std::string tokenCert;
    ASSERT_TRUE(ZKDGetCertData(tokenCert));
    EXPECT_EQ(ZKDCheckValidityOnCloud(tokenCert), 0);
    EXPECT_EQ(ZKDCheckValidityOnCloud(certOf("OTHER")), 0);
    EXPECT_EQ(ZKDCheckValidityOnCloud(certOf("OLD")), 1);
    EXPECT_EQ(ZKDCheckValidityOnCloud(""), 1);
    EXPECT_EQ(ZKDCheckValidityOnCloud("garbage"), 1);
    mustTool({"revoke", "OTHER"});
    EXPECT_EQ(ZKDCheckValidityOnCloud(certOf("OTHER")), 2);
    EXPECT_EQ(ZKDCheckValidityOnCloud(tokenCert), 0);
    // Same name and key ids, but not this store's authority.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"init"}, {"create", "--id", "T1", "--alg", GetParam(), "--cert"}}) {
        std::vector<std::string> argv{PELLIX_TOKEN_TOOL, "--store", path("elsewhere")};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(runProgram(argv), 0);
    }
    const std::string stranger = base64::encode(TokenStore(path("elsewhere")).load("T1").containers.at(0).sign.certDer);
    EXPECT_EQ(ZKDCheckValidityOnCloud(stranger), 1);
}

TEST_P(CertApiTest, RootCertIsTheIssuingRootOfTheCertificate) {
    makeToken("T1", GetParam());
    std::string issuer, keyId, url, tokenCert;
    ASSERT_EQ(ZKDCheckDoriCertAuthorKeyId(issuer, keyId, url, tokenCert), 0);
    std::string root = "stale";
    ASSERT_TRUE(ZKDGetRootCert(issuer, tokenCert, url, root));
    EXPECT_EQ(root, rootText());
    EXPECT_EQ(ZKDCertValidity(tokenCert, root), 0);
    root = "stale";
    EXPECT_FALSE(ZKDGetRootCert(issuer, "garbage", url, root));
    EXPECT_EQ(root, "");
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
