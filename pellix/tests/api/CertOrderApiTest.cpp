#include <fstream>
#include <functional>
#include <map>

#include <openssl/x509v3.h>

#include "Pellix.h"
#include "crypto/Base64.h"
#include "crypto/Certificate.h"
#include "crypto/Key.h"
#include "crypto/Signer.h"
#include "crypto/Sm2Cipher.h"
#include "common/Files.h"
#include "store/TokenStore.h"
#include "support/StoreFixture.h"

using namespace pellix;
using namespace pellix::test;

namespace {

std::string attribute(const X509_NAME* name, int nid) {
    const int at = X509_NAME_get_index_by_NID(name, nid, -1);
    if (at < 0) return {};
    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    if (len < 0) return {};
    OsslBuf owner(utf8);
    return std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
}

// Whole days between the certificate's two validity bounds.
int validDays(const Certificate& cert) {
    int days = 0;
    int seconds = 0;
    EXPECT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get())), 1);
    return days;
}

bool hasPersonalPurposes(const Certificate& cert) {
    const uint32_t usage = X509_get_extended_key_usage(cert.get());
    return usage != UINT32_MAX && (usage & XKU_SSL_CLIENT) && (usage & XKU_SMIME);
}

std::string gw(const std::string& name, const std::string& orderId, const std::string& certId,
               const std::string& certAlg, std::string validity = "2") {
    std::string docId = "110101", tenant = "1", customer = "C1", caType = "ca", contact = "c@x.invalid", source = "web";
    std::string order = orderId, cert = certId, holder = name;
    return ZKDRequestCertOnGW(holder, docId, tenant, customer, caType, validity, order, contact, cert, source, certAlg)
               ? ""
               : ZKDGetLastError();
}

std::string importGw(const std::string& orderId, const std::string& certId, const std::string& certAlg) {
    std::string contact = "c@x.invalid", cert = certId, source = "web";
    return ZKDImportCertOnGW(orderId, contact, cert, source, certAlg) ? "" : ZKDGetLastError();
}

// The outcome of a library call: "" on success, else its failure text.
std::string outcome(bool ok) { return ok ? "" : ZKDGetLastError(); }

}  // namespace

class CertOrderApiTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        makeToken("T1", "rsa");
        ASSERT_EQ(ZKDVerifyPin("123456", "T1"), -1);
    }

    TokenStore store() const { return TokenStore(storeDir()); }
    Token token() const { return store().load("T1"); }
    std::string tokenFile() const { return *files::read(storeDir() + "/tokens/T1.token"); }

    Certificate current() {
        std::string cert;
        EXPECT_TRUE(ZKDGetCertData(cert)) << ZKDGetLastError();
        return Certificate::fromText(cert);
    }

    void expectIssuedByLocalCa(const Certificate& cert) {
        const Certificate root = store().ca().root(cert.isSm2() ? KeyAlg::Sm2 : KeyAlg::Rsa);
        EXPECT_TRUE(cert.signedBy(root));
        EXPECT_EQ(cert.authorityKeyId(), root.subjectKeyId());
    }

    void expectSignsWith(const Certificate& cert) {
        // Flag false: the decoded input is the message.
        std::string data = "payload", input = base64::encode(data), signature;
        ASSERT_TRUE(ZKDSignDigest(input, signature, false)) << ZKDGetLastError();
        EXPECT_TRUE(signer::verifyMessage(cert.publicKey(), data, base64::decode(signature)));
    }
};

struct SingleCase {
    const char* name;
    std::function<std::string()> request;
    std::function<std::string()> import;
    bool sm2;
    bool personal;
    const char* telephone;
    const char* email;
    int years;
};

void PrintTo(const SingleCase& c, std::ostream* os) { *os << c.name; }

class SingleOrderTest : public CertOrderApiTest, public ::testing::WithParamInterface<SingleCase> {};

TEST_P(SingleOrderTest, TheRequestWaitsAsAnOrderThatTheImportMakesCurrent) {
    const SingleCase& c = GetParam();
    const Certificate before = current();
    ASSERT_EQ(c.request(), "");
    // The key waits in a new container; the token still uses its old one.
    EXPECT_EQ(token().containers.size(), 2u);
    EXPECT_EQ(token().current, "container1");
    EXPECT_EQ(current().der(), before.der());
    const std::vector<std::string> orderFiles = files::entries(storeDir() + "/orders");
    ASSERT_EQ(orderFiles.size(), 1u);
    EXPECT_EQ(orderFiles[0].size(), 64u + 6u);
    EXPECT_EQ(files::read(storeDir() + "/orders/" + orderFiles[0])->find("PRIVATE KEY"), std::string::npos);

    ASSERT_EQ(c.import(), "");
    EXPECT_EQ(token().current, "container2");
    const Certificate cert = current();
    expectIssuedByLocalCa(cert);
    EXPECT_EQ(cert.isSm2(), c.sm2);
    EXPECT_EQ(attribute(X509_get_subject_name(cert.get()), NID_commonName), "Zhao Lei@110101");
    EXPECT_EQ(attribute(X509_get_subject_name(cert.get()), NID_telephoneNumber), c.telephone);
    EXPECT_EQ(attribute(X509_get_subject_name(cert.get()), NID_pkcs9_emailAddress), c.email);
    EXPECT_EQ(validDays(cert), c.years * 365);
    EXPECT_EQ(hasPersonalPurposes(cert), c.personal);
    expectSignsWith(cert);
    EXPECT_TRUE(files::entries(storeDir() + "/orders").empty());
    // An order is taken once.
    EXPECT_EQ(c.import(), "文件不存在");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SingleOrderTest,
    ::testing::Values(SingleCase{"requestCert",
                                 [] {
                                     return outcome(ZKDRequestCert("Zhao Lei", "110101", "13800000000", "zl@x.invalid",
                                                                   "3", "A-1", "", "Platform", "Cust"));
                                 },
                                 [] { return outcome(ZKDImportCertFromJava("A-1", "")); }, false, false, "13800000000",
                                 "zl@x.invalid", 3},
                      SingleCase{"personalRequestCert",
                                 [] {
                                     return outcome(ZKDPersonalRequestCert("Zhao Lei", "110101", "", "zl@x.invalid",
                                                                           "x", "", "", "", ""));
                                 },
                                 [] { return outcome(ZKDImportCertFromJava("", "")); }, false, true, "", "zl@x.invalid",
                                 1},
                      SingleCase{"requestCertOnGW_RSA", [] { return gw("Zhao Lei", "G-1", "C-9", "RSA"); },
                                 [] { return importGw("G-1", "C-9", "RSA"); }, false, false, "", "", 2},
                      SingleCase{"requestCertOnGW_SM2", [] { return gw("Zhao Lei", "G-1", "", "SM2", "0"); },
                                 [] { return importGw("G-1", "", "SM2"); }, true, false, "", "", 1}),
    [](const ::testing::TestParamInfo<SingleCase>& info) { return std::string(info.param.name); });

TEST_F(CertOrderApiTest, RequestsAndImportsNeedTheVerifiedPin) {
    ASSERT_TRUE(ZKDRequestCert("Li", "1", "", "", "1", "A", "", "", "")) << ZKDGetLastError();
    ASSERT_TRUE(ZKDClearSecureState());
    const std::string before = tokenFile();
    const std::vector<std::pair<const char*, std::function<std::string()>>> calls = {
        {"requestCert", [] { return outcome(ZKDRequestCert("Li", "1", "", "", "1", "B", "", "", "")); }},
        {"personalRequestCert",
         [] { return outcome(ZKDPersonalRequestCert("Li", "1", "", "", "1", "B", "", "", "")); }},
        {"requestDoubleCert", [] { return outcome(ZKDRequestDoubleCert("Li", "", "1", "B")); }},
        {"requestCertOnGW", [] { return gw("Li", "B", "", "RSA"); }},
        {"importCertFromJava", [] { return outcome(ZKDImportCertFromJava("A", "")); }},
        {"importDoubleCert", [] { return outcome(ZKDImportDoubleCert()); }},
        {"importCertOnGW", [] { return importGw("A", "", "RSA"); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), "用户没有登录") << name;
    EXPECT_EQ(tokenFile(), before);
    EXPECT_EQ(files::entries(storeDir() + "/orders").size(), 1u);
}

TEST_F(CertOrderApiTest, OrdersAreFoundOnlyByTheirKeyAndTheirToken) {
    ASSERT_EQ(gw("Li", "G", "C1", "RSA"), "");
    ASSERT_TRUE(ZKDRequestCert("Li", "1", "", "", "1", "A", "", "", "")) << ZKDGetLastError();
    const std::string before = tokenFile();
    const std::vector<std::pair<std::string, std::function<std::string()>>> refused = {
        {"文件不存在", [] { return outcome(ZKDImportCertFromJava("B", "")); }},
        {"文件不存在", [] { return outcome(ZKDImportCertFromJava("G", "")); }},
        {"文件不存在", [] { return importGw("G", "C2", "RSA"); }},
        {"文件不存在", [] { return importGw("A", "", "RSA"); }},
        {"文件不存在", [] { return importGw("G", "C1", "SM2"); }},
        {"文件不存在", [] { return outcome(ZKDImportDoubleCert()); }},
        {"不支持的服务", [] { return importGw("G", "C1", "rsa"); }},
        {"不支持的服务", [] { return gw("Li", "G", "C1", "ECC"); }},
        {"无效的参数", [] { return outcome(ZKDImportCertFromJava("A", "a/b")); }},
        {"无效的参数", [] { return outcome(ZKDRequestCert("Li", "1", "", "", "51", "A", "", "", "")); }},
        {"无效的参数", [] { return outcome(ZKDRequestCert(std::string(70, 'x'), "1", "", "", "1", "Z", "", "", "")); }},
    };
    for (const auto& [text, call] : refused) EXPECT_EQ(call(), text);
    EXPECT_EQ(tokenFile(), before);

    // Another token sees none of T1's orders.
    mustTool({"create", "--id", "T2", "--cert", "--insert"});
    std::string t2 = "T2";
    ASSERT_TRUE(ZKDChangeCurrentDeviceId(t2));
    ASSERT_EQ(ZKDVerifyPin("123456", "T2"), -1);
    EXPECT_EQ(outcome(ZKDImportCertFromJava("A", "")), "文件不存在");
    EXPECT_EQ(outcome(ZKDImportCertFromJava("", "")), "文件不存在");
    EXPECT_EQ(importGw("G", "C1", "RSA"), "文件不存在");
    EXPECT_EQ(files::entries(storeDir() + "/orders").size(), 2u);
}

TEST_F(CertOrderApiTest, TheSameKeyReplacesAPendingOrderAndTheLatestIsTakenFirst) {
    ASSERT_TRUE(ZKDRequestCert("First", "1", "", "", "1", "", "", "", "")) << ZKDGetLastError();
    ASSERT_TRUE(ZKDRequestCert("Second", "1", "", "", "1", "", "", "", "")) << ZKDGetLastError();
    ASSERT_TRUE(ZKDRequestCert("Third", "1", "", "", "1", "X", "", "", "")) << ZKDGetLastError();
    EXPECT_EQ(files::entries(storeDir() + "/orders").size(), 2u);
    ASSERT_TRUE(ZKDImportCertFromJava("", "")) << ZKDGetLastError();
    EXPECT_EQ(attribute(X509_get_subject_name(current().get()), NID_commonName), "Third@1");
    ASSERT_TRUE(ZKDImportCertFromJava("", "")) << ZKDGetLastError();
    EXPECT_EQ(attribute(X509_get_subject_name(current().get()), NID_commonName), "Second@1");
    EXPECT_EQ(outcome(ZKDImportCertFromJava("", "")), "文件不存在");
}

TEST_F(CertOrderApiTest, DoubleCertificateBringsAWorkingEncryptionKey) {
    ASSERT_TRUE(ZKDRequestDoubleCert("Wang", "研发部", "3301", "D-1")) << ZKDGetLastError();
    ASSERT_TRUE(ZKDImportDoubleCert()) << ZKDGetLastError();
    const Certificate sign = current();
    EXPECT_TRUE(sign.isSm2());
    EXPECT_EQ(attribute(X509_get_subject_name(sign.get()), NID_organizationalUnitName), "研发部");
    expectIssuedByLocalCa(sign);
    expectSignsWith(sign);
    std::string encText;
    ASSERT_TRUE(ZKDGetEncCertData(encText)) << ZKDGetLastError();
    const Certificate enc = Certificate::fromText(encText);
    expectIssuedByLocalCa(enc);
    EXPECT_FALSE(enc.matchesKey(sign.publicKey()));
    std::string cipher = base64::encode(Sm2Cipher(enc.publicKey()).encrypt("session key")), plain;
    ASSERT_TRUE(ZKDSM2PriDec(cipher, plain, false)) << ZKDGetLastError();
    EXPECT_EQ(base64::decode(plain), "session key");
    EXPECT_EQ(outcome(ZKDImportDoubleCert()), "文件不存在");
}

TEST_F(CertOrderApiTest, TheOrderSealIsStoredUnderTheSealId) {
    ASSERT_TRUE(ZKDRequestCert("Zhao", "1", "", "", "1", "S", "", "", "")) << ZKDGetLastError();
    ASSERT_TRUE(ZKDImportCertFromJava("S", "公章")) << ZKDGetLastError();
    std::string name = "公章", info, image, expired;
    int type = -1, width = 0, height = 0;
    ASSERT_TRUE(ZKDGetSealInfoByName(name, type, info, image, width, height, expired)) << ZKDGetLastError();
    EXPECT_EQ(type, 0);
    EXPECT_TRUE(Seal::isImage(base64::decode(image)));
    EXPECT_NE(base64::decode(image).find("Zhao"), std::string::npos);  // its title
}

// A refused import changes neither the token nor the order, whose import
// works once the cause is gone.
TEST_F(CertOrderApiTest, AnImportWithoutRoomForTheSealLeavesTokenAndOrder) {
    ASSERT_TRUE(ZKDRequestCert("Zhao", "1", "", "", "1", "S", "", "", "")) << ZKDGetLastError();
    const Token t = token();
    const std::string big = path("big.png");
    {
        std::string bytes("\x89PNG\r\n\x1a\n", 8);
        bytes.resize(static_cast<size_t>(t.capacity - t.usedBytes() - 4000), 'x');
        std::ofstream(big, std::ios::binary) << bytes;
    }
    mustTool({"seal", "T1", "--name", "Big", "--image", big});
    const std::string before = tokenFile();
    EXPECT_EQ(outcome(ZKDImportCertFromJava("S", "Stamp")), "空间不足");
    EXPECT_EQ(tokenFile(), before);
    EXPECT_NE(toolOutput({"orders"}).find("T1 cert order=\"S\""), std::string::npos);
    ASSERT_TRUE(ZKDDeleteSealBySealName("Big")) << ZKDGetLastError();
    EXPECT_EQ(outcome(ZKDImportCertFromJava("S", "Stamp")), "");
    EXPECT_EQ(token().current, "container2");
}

TEST_F(CertOrderApiTest, TheToolListsPendingOrders) {
    ASSERT_TRUE(ZKDRequestCert("Zhao", "1", "", "", "1", "A\nB", "", "", "")) << ZKDGetLastError();
    ASSERT_EQ(gw("Li", "G", "C1", "SM2"), "");
    ASSERT_TRUE(ZKDRequestDoubleCert("Wang", "", "1", "D")) << ZKDGetLastError();
    const std::string listed = toolOutput({"orders", "T1"});
    EXPECT_NE(listed.find("T1 cert order=\"A?B\" alg=RSA container=container2 holder=\"Zhao\" seal requested="),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find("T1 gateway order=\"G\" certId=\"C1\" alg=SM2 container=container3 holder=\"Li\" seal"),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find("T1 double order=\"D\" alg=SM2 container=container4 holder=\"Wang\" requested="),
              std::string::npos)
        << listed;
    EXPECT_EQ(toolOutput({"orders", "T2"}), "");
}

// An import cut short after its order was set aside, before or after the
// token was written: the next holder of the store lock finds which.
TEST_F(CertOrderApiTest, AnImportCutShortIsSettledByTheNextHolderOfTheLock) {
    for (const bool tokenWritten : {false, true}) {
        SCOPED_TRACE(tokenWritten ? "token written" : "token not written");
        ASSERT_TRUE(ZKDRequestCert("Li", "1", "", "", "1", "K", "", "", "")) << ZKDGetLastError();
        const OrderStore orders = store().orders();
        const std::optional<Order> order = orders.find(OrderKind::Single, "T1", "K");
        ASSERT_TRUE(order);
        orders.setAside(*order);
        if (tokenWritten) {
            Token t = token();
            t.findContainer(order->container)->sign.certDer = order->signCertDer;
            store().save(t);
        }
        { const StoreLock lock = store().lock(); }
        EXPECT_TRUE(orders.leftAside().empty());
        EXPECT_EQ(token().holdsSigningCertificate(order->signCertDer), tokenWritten);
        EXPECT_EQ(orders.find(OrderKind::Single, "T1", "K").has_value(), !tokenWritten);
        EXPECT_EQ(outcome(ZKDImportCertFromJava("K", "")), tokenWritten ? "文件不存在" : "");
    }
}

// An import killed at each of its disk syncs in turn, each after the one
// before it had written what it syncs: its order is on the token or still
// pending, never both and never neither.
TEST_F(CertOrderApiTest, AnImportKilledAtAnySyncLeavesItsOrderTakenOrPending) {
    if (std::string(PELLIX_STRACE).empty()) GTEST_SKIP() << "strace is not installed: nothing can stop the import";
    // The leak check cannot run under a tracer.
    const char* sanitizer = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0").c_str(), 1);
    bool finished = false;
    for (int sync = 1; !finished; ++sync) {
        SCOPED_TRACE(sync);
        ASSERT_LT(sync, 100);
        const std::string orderId = "K" + std::to_string(sync);
        ASSERT_TRUE(ZKDRequestCert("Li", "1", "", "", "1", orderId, "", "", "")) << ZKDGetLastError();
        const std::string cert = store().orders().find(OrderKind::Single, "T1", orderId)->signCertDer;
        const int status = runProgram({PELLIX_STRACE, "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                                       "inject=fsync:signal=KILL:when=" + std::to_string(sync), PELLIX_IMPORT_ONCE,
                                       "T1", "123456", orderId});
        finished = status == 0;
        { const StoreLock lock = store().lock(); }
        const bool taken = token().holdsSigningCertificate(cert);
        const bool pending = store().orders().find(OrderKind::Single, "T1", orderId).has_value();
        EXPECT_NE(taken, pending);
        if (finished) {
            EXPECT_TRUE(taken);
        }
    }
}
