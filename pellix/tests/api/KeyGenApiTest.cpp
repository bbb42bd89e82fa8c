/*
 * Checks the calls that make key pairs and certificate requests from two outside views: the
 * request as OpenSSL reads it, and the token file as the store loads it. A test starts from token
 * T1 with one container and a verified PIN. Requests go through opensslSubject for signature and
 * subject and through keyBits for key size, while token() shows which containers the calls added.
 * Container numbers build up within a test, so the order of its calls matters.
 */
#include <fstream>
#include <iterator>

#include <openssl/x509.h>

#include "Pellix.h"
#include "crypto/Base64.h"
#include "crypto/Key.h"
#include "store/TokenStore.h"
#include "support/StoreFixture.h"

using namespace pellix;
using namespace pellix::test;

class KeyGenApiTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        makeToken("T1");
        // -1 means the PIN was right; a wrong one gives the tries left. Without this login the key
        // calls are refused.
        ASSERT_EQ(ZKDVerifyPin("123456", "T1"), -1);
    }

    Token token() const { return TokenStore(storeDir()).load("T1"); }

    // What `openssl req -verify` says of the request: its RFC 2253 subject
    // when the signature verifies, else "".
    std::string opensslSubject(const std::string& csrBase64, bool sm2) {
        const std::string der = path("req.der");
        // The temporary stream dies at the end of this statement, which flushes and closes the
        // file before openssl opens it.
        std::ofstream(der, std::ios::binary) << base64::decode(csrBase64);
        std::vector<std::string> argv{PELLIX_OPENSSL, "req", "-verify",  "-noout",   "-inform",         "DER",
                                      "-in",          der,   "-subject", "-nameopt", "RFC2253,-esc_msb"};
        // An SM2 signature also covers the signer's identifier, so openssl must be given the one
        // used for signing or the check fails.
        if (sm2) argv.insert(argv.end(), {"-vfyopt", "distid:1234567812345678"});
        const std::string out = path("req.txt");
        if (runProgram(argv, out) != 0) return {};
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string prefix = "subject=";
        const auto at = text.find(prefix);
        if (at == std::string::npos) return {};
        const auto end = text.find('\n', at);
        // If no newline follows, end is npos, the length comes out huge and substr cuts it at the
        // end of the text.
        return text.substr(at + prefix.size(), end - at - prefix.size());
    }
};

namespace {

int keyBits(const std::string& csrBase64) {
    const std::string der = base64::decode(csrBase64);
    // d2i_X509_REQ moves the pointer it is given past the parsed bytes, so it works on this
    // separate variable.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509ReqPtr req(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
    return req ? EVP_PKEY_get_bits(X509_REQ_get0_pubkey(req.get())) : 0;
}

}  // namespace

TEST_F(KeyGenApiTest, RequestsVerifyAndCarryTheirSubjectInNewContainers) {
    std::string deviceId, csr, oldName, newName, dnText;
    ASSERT_TRUE(ZKDRequestP10("张三", "研发部", deviceId, csr, true)) << ZKDGetLastError();
    EXPECT_EQ(deviceId, "T1");
    // RFC 2253 output starts with the last name part, so this text means CN was encoded before OU.
    EXPECT_EQ(opensslSubject(csr, true), "OU=研发部,CN=张三");
    EXPECT_EQ(keyBits(csr), 256);
    ASSERT_TRUE(ZKDRequestP10("张三", "研发部", deviceId, csr, false));
    EXPECT_EQ(opensslSubject(csr, true), "CN=张三");

    ASSERT_TRUE(ZKDRequestP10FromWEB("Li", "110101", "", deviceId, csr, oldName, newName, dnText));
    EXPECT_EQ(opensslSubject(csr, false), "CN=Li@110101");
    EXPECT_EQ(keyBits(csr), 2048);
    EXPECT_EQ(oldName, "container1");
    EXPECT_EQ(newName, "container4");
    // A given DN replaces the subject built from name and number. Blanks around its parts are
    // dropped and their order is kept, which openssl then prints reversed.
    dnText = "CN=Li Lei, O=Corvane Test ,C=CN";
    ASSERT_TRUE(ZKDRequestP10FromWEB("Li", "110101", "", deviceId, csr, oldName, newName, dnText));
    EXPECT_EQ(opensslSubject(csr, false), "C=CN,O=Corvane Test,CN=Li Lei");

    // For RSA the third argument picks the key size: 1 gives 4096 bits, 0 gives 2048.
    ASSERT_TRUE(ZKDGenerateP10ByDn("CN=Big,OU=Keys", "RSA", 1, newName, csr));
    EXPECT_EQ(opensslSubject(csr, false), "OU=Keys,CN=Big");
    EXPECT_EQ(keyBits(csr), 4096);
    ASSERT_TRUE(ZKDGenerateP10ByDn("CN=Small", "RSA", 0, newName, csr));
    EXPECT_EQ(keyBits(csr), 2048);
    ASSERT_TRUE(ZKDGenerateP10ByDn("CN=Guo", "SM2", 1, newName, csr));
    EXPECT_EQ(opensslSubject(csr, true), "CN=Guo");
    EXPECT_EQ(newName, "container8");

    // Every request left its key in a container of its own; the current
    // container stays the one with the certificate.
    const Token t = token();
    // One container from makeToken, two from ZKDRequestP10, two from the WEB call and three by DN:
    // 1 + 2 + 2 + 3 = 8.
    EXPECT_EQ(t.containers.size(), 8u);
    EXPECT_EQ(t.current, "container1");
    EXPECT_EQ(ZKDGetContainers(),
              "container1;container2;container3;container4;container5;container6;container7;"
              "container8");
}

TEST_F(KeyGenApiTest, RefusalsLeaveTheTokenAsItWas) {
    const std::string before = token().toJson();
    std::string out1, out2;
    struct Case {
        const char* dn;
        const char* alg;
        const char* text;
    };
    // Escapes, quotes, multi-valued parts, hex values, empty values and unknown attributes are
    // refused rather than half understood. An empty DN is an error here, although the WEB call
    // takes it as "build one". Algorithm names are case-sensitive.
    const Case cases[] = {
        {"CN=a\\,b", "RSA", "无效的参数"},  {"CN=\"quoted\"", "RSA", "无效的参数"}, {"CN=a+OU=b", "RSA", "无效的参数"},
        {"CN=#0403", "RSA", "无效的参数"},  {"CN=a=b", "RSA", "无效的参数"},        {"CN=", "RSA", "无效的参数"},
        {"NOPE=x", "RSA", "无效的参数"},    {"CN=x,,OU=y", "RSA", "无效的参数"},    {"", "SM2", "无效的参数"},
        {"just text", "SM2", "无效的参数"}, {"CN=x", "rsa", "不支持的服务"},        {"CN=x", "ECC", "不支持的服务"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dn);
        EXPECT_FALSE(ZKDGenerateP10ByDn(c.dn, c.alg, 0, out1, out2));
        EXPECT_EQ(ZKDGetLastError(), c.text);
    }
    std::string deviceId, csr, oldName, newName, dnText = "CN=x;OU=y";
    EXPECT_FALSE(ZKDRequestP10FromWEB("n", "d", "", deviceId, csr, oldName, newName, dnText));
    EXPECT_EQ(ZKDGetLastError(), "无效的参数");
    EXPECT_FALSE(ZKDRequestP10("", "", deviceId, csr, false));
    EXPECT_EQ(ZKDGetLastError(), "无效的参数");

    ASSERT_TRUE(ZKDClearSecureState());
    // The arguments are valid ones, so the missing login is the sole reason left to refuse.
    EXPECT_FALSE(ZKDGenerateP10ByDn("CN=x", "SM2", 0, out1, out2));
    EXPECT_EQ(ZKDGetLastError(), "用户没有登录");
    EXPECT_FALSE(ZKDGenECCKeyPair(out1, out2));
    EXPECT_EQ(ZKDGetLastError(), "用户没有登录");
    std::string name = "n", doc = "d";
    EXPECT_FALSE(ZKDRequestP10OnRenewal(name, doc, "RSA", "", csr));
    EXPECT_EQ(ZKDGetLastError(), "用户没有登录");
    EXPECT_EQ(token().toJson(), before);
}

TEST_F(KeyGenApiTest, EccKeyPairGivesThePublicPointOfTheStoredKey) {
    std::string ex, ey;
    ASSERT_TRUE(ZKDGenECCKeyPair(ex, ey)) << ZKDGetLastError();
    const Token t = token();
    ASSERT_EQ(t.containers.size(), 2u);
    // The new container is appended after container1, hence index 1. The expected point is worked
    // out from the stored private key, not from anything the call returned.
    const key::EcPoint point = key::publicPoint(key::fromPem(t.containers[1].sign.keyPem).get());
    EXPECT_EQ(base64::decode(ex), point.x);
    EXPECT_EQ(base64::decode(ey), point.y);
    EXPECT_EQ(point.x.size(), 32u);
    EXPECT_EQ(t.current, "container1");
}

TEST_F(KeyGenApiTest, RenewalKeyWaitsBesideTheCurrentContainerOneAtATime) {
    std::string name = "Wang", doc = "3301", first, second;
    ASSERT_TRUE(ZKDRequestP10OnRenewal(name, doc, "SM2", "", first)) << ZKDGetLastError();
    EXPECT_EQ(opensslSubject(first, true), "CN=Wang@3301");
    ASSERT_TRUE(ZKDRequestP10OnRenewal(name, doc, "RSA", "", second));
    EXPECT_EQ(opensslSubject(second, false), "CN=Wang@3301");
    const Token t = token();
    // Two renewal requests leave two containers, not three: the second pending key took the place
    // of the first.
    ASSERT_EQ(t.containers.size(), 2u);
    EXPECT_EQ(t.current, "container1");
    EXPECT_EQ(t.containers[1].renews, "container1");
    EXPECT_TRUE(t.containers[1].sign.certDer.empty());
    EXPECT_FALSE(ZKDRequestP10OnRenewal(name, doc, "sm2", "", second));
    EXPECT_EQ(ZKDGetLastError(), "不支持的服务");
}

TEST_F(KeyGenApiTest, RenewalNeedsACertificateToRenew) {
    mustTool({"create", "--id", "T2", "--insert"});
    std::string id = "T2";
    ASSERT_TRUE(ZKDChangeCurrentDeviceId(id));
    // T2 is made without a certificate. It is logged in first so that the refusal below can't come
    // from the PIN check.
    ASSERT_EQ(ZKDVerifyPin("123456", "T2"), -1);
    std::string name = "n", doc = "d", csr;
    EXPECT_FALSE(ZKDRequestP10OnRenewal(name, doc, "RSA", "", csr));
    EXPECT_EQ(ZKDGetLastError(), "证书未发现");
}
