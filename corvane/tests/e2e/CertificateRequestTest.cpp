// Certificate requests and imports by reference over the real service on
// software tokens: the store's local CA issues at once and keeps the order
// until the import; the imported certificate is checked with the openssl
// command against the CA's root and used for signing.
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <rapidjson/document.h>

#include "Certificates.h"
#include "ChildProcess.h"
#include "MethodFixture.h"
#include "Rpc.h"
#include "SignatureCheck.h"

namespace {

using namespace e2e;

// Orders certificates by JSON-RPC calls on a software token and imports them by order reference,
// comparing whole reply texts. A test starts the service, verifies the PIN, places an order and
// then imports it. The order waits in the token store between the two calls, where the "orders"
// listing shows whether it is still there. ExpectCertificate then fetches the token's current
// certificate through the service and checks it outside the service. The last two tests go through
// refusals, which must leave no order behind.
const std::string kToken = "TOKENR";
const std::string kPin = "PinOrders4821";
// Compared as the whole reply, so a refusal by the method itself, which carries code 1 and a
// message of its own, cannot pass for a parameter fault.
const std::string kInvalid = FaultReply(-32602, "Invalid parameters");

// What the imported certificate should say.
struct Expected {
    // Chooses the CA directory whose root must verify the certificate, and the extra option
    // openssl needs for SM2.
    bool sm2;
    // The request's name and docId joined by "@": "Zhao Lei" and "110101" give "Zhao Lei@110101".
    std::string commonName;
    // Empty when the subject should carry no such entry; the same holds for the e-mail.
    std::string telephone;
    std::string email;
    // Years of 365 days, with no leap day added.
    int years;
};

class CertificateRequestTest : public e2e::MethodFixture {
protected:
    // No test here sends an encrypted PIN, so the fixture is built without the PIN key.
    CertificateRequestTest() : MethodFixture(WithPinKey::No, kKeyGenerationTimeout) {}

    void SetUp() override {
        // The token starts with an RSA certificate of its own, so a test can tell the old
        // certificate from the imported one. It is inserted before a test calls Start().
        bed.tokens().Run({"create", "--id", kToken, "--pin", kPin, "--alg", "rsa", "--cert", "--insert"});
    }

    // The PEM form of a DER certificate file.
    std::string PemOf(const std::string& derFile, const std::string& name) const {
        // The name alone tells the output files apart; a second call with the same name would
        // overwrite the first file.
        const std::string pem = bed.root() + "/" + name + ".pem";
        const e2e::RunResult run =
            e2e::Run({CORVANE_E2E_OPENSSL_BIN, "x509", "-inform", "DER", "-in", derFile, "-out", pem});
        // A function that returns a value cannot use ASSERT, so a failed conversion is recorded
        // here and the path is returned all the same.
        EXPECT_EQ(run.status, 0) << run.output;
        return pem;
    }

    // The token's certificate: verified by openssl against the local CA's
    // root, carrying what the request asked for, and signing with its key.
    void ExpectCertificate(const Expected& e) {
        const std::string certificate = ResultOf(Call("getCertData"))["Base64CertData"];
        const std::string der = fakes::FromBase64(certificate);
        const std::string certFile = bed.root() + "/cert.der";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // openssl reads it.
        std::ofstream(certFile, std::ios::binary) << der;
        const std::string root = PemOf(bed.tokens().store() + "/ca/" + (e.sm2 ? "sm2" : "rsa") + "/root.cer", "root");
        std::vector<std::string> argv{CORVANE_E2E_OPENSSL_BIN, "verify", "-CAfile", root, PemOf(certFile, "cert")};
        // An SM2 signature also covers an identifier of the signer, which openssl has to be told.
        // Position 2 is just after "verify", so the command becomes: verify, -vfyopt, the
        // identifier, -CAfile, root, certificate.
        if (e.sm2) argv.insert(argv.begin() + 2, {"-vfyopt", "distid:1234567812345678"});
        const e2e::RunResult verified = e2e::Run(argv);
        EXPECT_EQ(verified.status, 0) << verified.output;
        const X509Ptr cert = fakes::ParseCertificate(certificate);
        // Stops this helper before the null certificate is used; the calling test itself goes on.
        ASSERT_TRUE(cert);
        const X509_NAME* subject = X509_get_subject_name(cert.get());
        EXPECT_EQ(fakes::NameEntryText(subject, NID_commonName), e.commonName);
        EXPECT_EQ(fakes::NameEntryText(subject, NID_telephoneNumber), e.telephone);
        EXPECT_EQ(fakes::NameEntryText(subject, NID_pkcs9_emailAddress), e.email);
        int days = 0, seconds = 0;
        ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get()));
        // A validity of "2" must give 2 * 365 = 730 days from notBefore to notAfter, even when a
        // leap day falls between them.
        EXPECT_EQ(days, e.years * 365);
        // A null time means now, and -1 means not later than that: the certificate must already be
        // valid.
        EXPECT_EQ(X509_cmp_time(X509_get0_notBefore(cert.get()), nullptr), -1);
        ExpectSignsWith(certificate);
    }

    // Returns the names in the order of the reply. It expects a success reply, because rapidjson
    // asserts when "result" or "nameList" is not there.
    std::vector<std::string> SealNames() {
        rapidjson::Document doc;
        doc.Parse(Call("getDOriSealNameList").c_str());
        std::vector<std::string> names;
        for (const auto& n : doc["result"]["nameList"].GetArray()) names.push_back(n.GetString());
        return names;
    }
};

// Parameters shared by requestCert and personalRequestCert. Only the order reference varies, so
// the certificate expected from them is the same whatever the order is called.
std::string RequestCertParams(const std::string& orderId) {
    return NamedParams({{"name", "Zhao Lei"},
                        {"docId", "110101"},
                        {"telephone", "13800000000"},
                        {"e_mail", "zl@example.invalid"},
                        {"validity", "2"},
                        {"orderId", orderId},
                        {"platformName", "Platform"},
                        {"customerId", "C1"}});
}

// Raw text, so that `extra` can add members whose values are not strings. It is placed right after
// the closing quote of certAlg and must therefore start with a comma: ,"source":null ends the
// object as "certAlg":"RSA","source":null}].
std::string GatewayParams(const std::string& certAlg, const std::string& extra = "") {
    return R"([{"name":"Li","docId":"3301","tenantType":"1","customerId":"C2","caType":"ca","validity":"3",)"
           R"("orderId":"G-1","contact":"li@example.invalid","doriOrderCertId":"D-7","certAlg":")" +
           certAlg + "\"" + extra + "}]";
}

// Repeats the contact and doriOrderCertId of GatewayParams, so that an import differs from its
// request only in the two arguments.
std::string GatewayImportParams(const std::string& orderId, const std::string& certAlg) {
    return NamedParams({{"orderId", orderId},
                        {"contact", "li@example.invalid"},
                        {"doriOrderCertId", "D-7"},
                        {"certAlg", certAlg},
                        {"source", "web"}});
}

// Follows one order through its whole life: placed, listed, imported by its reference, gone. The
// sealId given to the import is the name under which the seal is found afterwards.
TEST_F(CertificateRequestTest, RequestCertThenImportCertWithArgAndItsSeal) {
    Start();
    VerifyPin(kToken, kPin);
    const std::string before = ResultOf(Call("getCertData"))["Base64CertData"];
    // Everything below needs this order, so the test ends here if it is refused.
    ASSERT_EQ(Call("requestCert", RequestCertParams("A-1")), Reply(Success("requestCert")));
    // Until the import the token keeps its certificate.
    EXPECT_EQ(ResultOf(Call("getCertData"))["Base64CertData"], before);
    EXPECT_NE(bed.tokens().Run({"orders"}).find(kToken + " cert order=\"A-1\""), std::string::npos);

    EXPECT_EQ(Call("importCertWithArg", NamedParams({{"orderId", "A-1"}, {"sealId", "合同章"}})),
              Reply(Success("importCertWithArg")));
    // Validity "2" becomes two years, and the telephone and e-mail of the request appear in the
    // subject.
    ExpectCertificate({false, "Zhao Lei@110101", "13800000000", "zl@example.invalid", 2});
    const auto seal = ResultOf(Call("getSealInfoByName", NamedParams({{"sealName", "合同章"}})));
    // Only the first eight bytes are compared, the PNG signature. It holds no zero byte, so the
    // literal is read to its end.
    EXPECT_EQ(fakes::FromBase64(seal.at("stampImage")).compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    EXPECT_EQ(ResultOf(Call("getDoriStampImg"))["sealName"], "合同章");
    // The import took the only order, so the listing is empty.
    EXPECT_EQ(bed.tokens().Run({"orders"}), "");
    // An order is taken once.
    EXPECT_EQ(Call("importCertWithArg", NamedParams({{"orderId", "A-1"}, {"sealId", ""}})),
              Reply(Answer("importCertWithArg", 1, "文件不存在")));
}

// Covers lenient input: an empty telephone leaves no entry in the subject, an empty orderId still
// places an order, and a validity that is no number gives one year.
TEST_F(CertificateRequestTest, PersonalRequestWithOptionalsAbsentOrEmptyThenImportCert) {
    Start();
    VerifyPin(kToken, kPin);
    // An empty optional text counts as absent: the latest order is taken.
    ASSERT_EQ(
        Call(
            "personalRequestCert",
            R"([{"name":"Wang","docId":"1","telephone":"","e_mail":"w@example.invalid","validity":"x","orderId":""}])"),
        Reply(Success("personalRequestCert")));
    // Called without parameters, so no reference is given and the waiting order is used.
    EXPECT_EQ(Call("importCert"), Reply(Success("importCert")));
    ExpectCertificate({false, "Wang@1", "", "w@example.invalid", 1});
    EXPECT_EQ(Call("importCert"), Reply(Answer("importCert", 1, "文件不存在")));
}

TEST_F(CertificateRequestTest, DoubleCertificateLeavesAWorkingEncryptionKey) {
    Start();
    VerifyPin(kToken, kPin);
    // Neither algorithm nor validity is sent. The result is an SM2 certificate for one year,
    // though the token was created with an RSA one.
    ASSERT_EQ(Call("requestDoubleCert", NamedParams({{"name", "Sun"}, {"docId", "5"}, {"orderId", "D-1"}})),
              Reply(Success("requestDoubleCert")));
    EXPECT_EQ(Call("importDoubleCert"), Reply(Success("importDoubleCert")));
    ExpectCertificate({true, "Sun@5", "", "", 1});
    const std::string encCert = ResultOf(Call("getEncCertData"))["Base64EncCertData"];
    const std::string envelope =
        ResultOf(Call("envelopedEncData", NamedParams({{"oriData", "秘密"}, {"base64EncCert", encCert}})))["data"];
    // The envelope was made for the encryption certificate, so opening it shows that the import
    // also stored the private key belonging to that certificate.
    const auto opened = ResultOf(Call("envelopedDecData", NamedParams({{"encData", envelope}, {"pin", kPin}})));
    EXPECT_EQ(opened.at("message"), "SUCCESS");
    EXPECT_EQ(Call("importDoubleCert"), Reply(Answer("importDoubleCert", 1, "文件不存在")));
}

// The steps build on each other: a refused algorithm, a real order, two failed imports that must
// leave the order in place, the successful import, and a repeat that finds nothing.
TEST_F(CertificateRequestTest, GatewayOrderAndItsRefusals) {
    Start();
    VerifyPin(kToken, kPin);
    const std::string image = bed.root() + "/seal.png";
    std::ofstream(image, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(64, 'x');
    // Gives the token a seal beforehand, so the empty name list after the failed import means that
    // "Old" was removed.
    bed.tokens().Run({"seal", kToken, "--name", "Old", "--image", image});
    EXPECT_EQ(Call("requestCertOnGW", GatewayParams("ECC")), Reply(Answer("requestCertOnGW", 1, "不支持的服务")));
    ASSERT_EQ(Call("requestCertOnGW", GatewayParams("SM2")), Reply(Success("requestCertOnGW")));

    // A failed gateway import leaves no seal image behind.
    EXPECT_EQ(Call("importCertOnGW", GatewayImportParams("G-2", "SM2")),
              Reply(Answer("importCertOnGW", 1, "文件不存在")));
    EXPECT_EQ(SealNames(), std::vector<std::string>{});
    // The algorithm is matched with its case: "sm2" is refused for an order placed as "SM2". The
    // order survives this, as the next import succeeds.
    EXPECT_EQ(Call("importCertOnGW", GatewayImportParams("G-1", "sm2")),
              Reply(Answer("importCertOnGW", 1, "不支持的服务")));

    EXPECT_EQ(Call("importCertOnGW", GatewayImportParams("G-1", "SM2")), Reply(Success("importCertOnGW")));
    // Validity "3" gives 1095 days. The gateway's contact address does not go into the subject, so
    // the e-mail is expected empty.
    ExpectCertificate({true, "Li@3301", "", "", 3});
    // The seal is named after the request's name alone, "Li", not after the common name "Li@3301".
    EXPECT_EQ(SealNames(), std::vector<std::string>{"Li"});
    EXPECT_EQ(Call("importCertOnGW", GatewayImportParams("G-1", "SM2")),
              Reply(Answer("importCertOnGW", 1, "文件不存在")));
}

// VerifyPin is left out on purpose. The parameters are well formed, so the login check is what
// refuses each call.
TEST_F(CertificateRequestTest, WithoutTheVerifiedPinNothingIsRequestedOrImported) {
    Start();
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"requestCert", RequestCertParams("A")},
        {"personalRequestCert", RequestCertParams("A")},
        {"requestDoubleCert", NamedParams({{"name", "n"}, {"docId", "d"}, {"orderId", "o"}})},
        {"requestCertOnGW", GatewayParams("RSA")},
        {"importCert", ""},
        {"importCertWithArg", NamedParams({{"orderId", "A"}, {"sealId", ""}})},
        {"importDoubleCert", ""},
    };
    for (const auto& [method, params] : calls)
        EXPECT_EQ(Call(method, params), Reply(Answer(method, 1, "用户没有登录")));
    EXPECT_EQ(bed.tokens().Run({"orders"}), "");
}

TEST_F(CertificateRequestTest, ParameterFaults) {
    Start();
    // With the PIN verified, a refusal below cannot come from the login check.
    VerifyPin(kToken, kPin);
    // A complete set of the required members without the closing brace. Each case adds one bad
    // optional member to it, so that member alone causes the fault.
    const std::string single = R"("name":"n","docId":"d","telephone":"t","e_mail":"e","validity":"1")";
    // Three kinds of fault: a required member left out, a value of the wrong type, and null for an
    // optional member, which does not count as absent. The last two cases pass an object to
    // methods that take no parameters.
    const std::vector<std::pair<std::string, std::string>> faults = {
        {"requestCert", R"([{"name":"n","docId":"d","telephone":"t","e_mail":"e"}])"},
        {"requestCert", "[{" + single + R"(,"orderId":5}])"},
        {"requestCert", "[{" + single + R"(,"customerId":null}])"},
        {"personalRequestCert", "[{" + single + R"(,"platformName":7}])"},
        {"personalRequestCert", R"([{"name":"n","docId":"d","telephone":1,"e_mail":"e","validity":"1"}])"},
        {"requestDoubleCert", R"([{"name":"n","docId":"d"}])"},
        {"requestDoubleCert", R"([{"name":"n","docId":"d","orderId":"o","organizationUnit":null}])"},
        {"requestCertOnGW", R"([{"name":"n","docId":"d","tenantType":"1","customerId":"c","caType":"c","validity":"1",)"
                            R"("orderId":"o","contact":"c","doriOrderCertId":"i"}])"},
        {"requestCertOnGW", GatewayParams("RSA", R"(,"source":null)")},
        {"requestCertOnGW", GatewayParams("RSA", R"(,"source":1)")},
        {"importCertWithArg", R"([{"orderId":"o"}])"},
        {"importCertWithArg", R"([{"orderId":1,"sealId":""}])"},
        {"importCertOnGW", R"([{"orderId":"o","contact":"c","doriOrderCertId":"i"}])"},
        {"importCertOnGW", R"([{"orderId":"o","contact":"c","doriOrderCertId":"i","certAlg":"RSA","source":false}])"},
        {"importCert", "[{}]"},
        {"importDoubleCert", "[{}]"},
    };
    for (const auto& [method, params] : faults) EXPECT_EQ(Call(method, params), kInvalid) << method << " " << params;
    // Parameters are checked before anything is stored, so none of the request cases has left an
    // order.
    EXPECT_EQ(bed.tokens().Run({"orders"}), "");
    // The empty "source" and an absent "organizationUnit" are the empty text.
    EXPECT_EQ(Call("requestCertOnGW", GatewayParams("RSA", R"(,"source":"")")), Reply(Success("requestCertOnGW")));
    EXPECT_EQ(Call("requestDoubleCert", NamedParams({{"name", "n"}, {"docId", "d"}, {"orderId", "o"}})),
              Reply(Success("requestDoubleCert")));
}

}  // namespace
