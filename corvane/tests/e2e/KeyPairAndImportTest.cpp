// Key pairs, certification requests, certificate imports and renewal over
// the real service on software tokens. Requests are checked with the
// openssl command, certified by the store's local CA through the token tool
// and imported back; signatures are checked with the imported certificate.
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "ChildProcess.h"
#include "MethodFixture.h"
#include "Rpc.h"
#include "SignatureCheck.h"

namespace {

using namespace e2e;
using Issued = std::map<std::string, std::string>;

// CreateToken gives the token this id and PIN, and the tests log in with the same pair.
const std::string kToken = "TOKENK";
const std::string kPin = "PinKeys4821";
// An SM2 signature hashes the signer's id in with the message, so openssl rejects a good request
// unless it is told the id used in signing.
const std::string kSm2Id = "distid:1234567812345678";

// Damages a Base64 text without making it malformed: the middle character becomes 'A', or 'B'
// where it was 'A', so the text always differs but keeps its length. "QUJDRA==" becomes
// "QUJDAA==". The text must not be empty, since the write would then hit the string's terminator.
std::string Flipped(std::string text) {
    char& c = text[text.size() / 2];
    c = c == 'A' ? 'B' : 'A';
    return text;
}

// Steps shared by the plain tests and, through ImportRoundTest, by the parameterized ones. The
// helpers write to fixed file names under bed.root(), so a second call overwrites the file of the
// first.
class KeyPairAndImportTest : public e2e::MethodFixture {
protected:
    KeyPairAndImportTest() : MethodFixture(WithPinKey::Yes, kKeyGenerationTimeout) {}

    void CreateToken(const std::string& alg = "rsa") const {
        // Each test calls this before Start(), and the token then already holds "container1" with
        // a certificate, which later checks use as the old one.
        bed.tokens().Run({"create", "--id", kToken, "--pin", kPin, "--alg", alg, "--cert", "--insert"});
    }

    std::string WriteDer(const std::string& base64) const {
        const std::string file = bed.root() + "/request.der";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before openssl opens it.
        std::ofstream(file, std::ios::binary) << fakes::FromBase64(base64);
        return file;
    }

    // What `openssl req -verify` prints of a request: its subject line and
    // text form; empty when the signature does not verify.
    std::string OpensslVerify(const std::string& csr, bool sm2) const {
        // RFC2253 prints the subject's parts in reverse of their encoded order, and "-esc_msb"
        // leaves UTF-8 bytes unescaped, so that 张三 can be searched for as it is written.
        std::vector<std::string> argv{
            CORVANE_E2E_OPENSSL_BIN, "req",      "-verify",  "-noout",          "-text", "-inform", "DER", "-in",
            WriteDer(csr),           "-subject", "-nameopt", "RFC2253,-esc_msb"};
        if (sm2) argv.insert(argv.end(), {"-vfyopt", kSm2Id});
        const e2e::RunResult run = e2e::Run(argv);
        // A failed run gives an empty text, in which neither the subject nor the key text is
        // found, so the caller's checks fail without one of their own for the status.
        return run.status == 0 ? run.output : std::string();
    }

    // The local CA's certificate for a request, with the encryption parts.
    Issued Issue(const std::string& csr) const {
        const std::string file = bed.root() + "/request.b64";
        // The request goes to the token tool as the Base64 text the service returned, not decoded
        // as for openssl.
        std::ofstream(file) << csr;
        std::istringstream lines(bed.tokens().Run({"issue", "--csr", file, "--enc"}));
        Issued out;
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            // Splits at the first '=', so Base64 padding stays in the value: "cert=MIIB==" gives
            // "cert" and "MIIB==". Lines without '=' are skipped, and a repeated name keeps its
            // last value.
            if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return out;
    }

    std::string CertData() const { return bed.CurrentCertificate(); }

    // Joins the names in the order of the reply, each followed by ';', so one comparison checks
    // number, names and order. The reply must hold the array, as RapidJSON by default asserts on a
    // missing member.
    std::string Containers() {
        rapidjson::Document doc;
        doc.Parse(Call("getDoriCnt").c_str());
        std::string joined;
        for (const auto& name : doc["result"]["DoriCnt"].GetArray()) joined += std::string(name.GetString()) + ";";
        return joined;
    }
};

TEST_F(KeyPairAndImportTest, RequestsVerifyWithOpensslAndCarryTheRequestedSubject) {
    CreateToken();
    Start();
    VerifyPin(kToken, kPin);
    // The subject is given as openssl prints it, not as it was requested, and keyText is the part
    // of openssl's text that tells the key's kind or size.
    struct Case {
        std::string method;
        std::string params;
        const char* csrKey;
        bool sm2;
        std::string subject;
        const char* keyText;
    };
    // The cases pin down how a subject is chosen. An organizationUnit is left out unless needOU is
    // true, name and docId join as "Li@110101", and a given dn replaces both. "CN=Li Lei,O=Test
    // Org,C=CN" is expected back as "C=CN,O=Test Org,CN=Li Lei" because of the reversed print. The
    // boolean keyBitsLen picks 4096 bits for true and 2048 for false. A case added here also
    // lengthens the container list checked at the end.
    const Case cases[] = {
        {"requestP10", NamedParams({{"name", "张三"}, {"organizationUnit", "研发部"}}), "encodeByteCSR", true,
         "CN=张三", "ASN1 OID: SM2"},
        {"requestP10", R"([{"name":"张三","organizationUnit":"研发部","needOU":true}])", "encodeByteCSR", true,
         "OU=研发部,CN=张三", "ASN1 OID: SM2"},
        {"requestRSAP10", NamedParams({{"name", "Li"}, {"docId", "110101"}}), "encodeByteCSR", false, "CN=Li@110101",
         "(2048 bit)"},
        {"requestRSAP10", NamedParams({{"name", "Li"}, {"docId", "1"}, {"dn", "CN=Li Lei,O=Test Org,C=CN"}}),
         "encodeByteCSR", false, "C=CN,O=Test Org,CN=Li Lei", "(2048 bit)"},
        {"generateP10ByDn", R"([{"dn":"CN=Big,OU=Keys","certAlg":"RSA","keyBitsLen":true}])", "base64CSR", false,
         "OU=Keys,CN=Big", "(4096 bit)"},
        {"generateP10ByDn", R"([{"dn":"CN=Small","certAlg":"RSA","keyBitsLen":false}])", "base64CSR", false, "CN=Small",
         "(2048 bit)"},
        {"generateP10ByDn", NamedParams({{"dn", "CN=Guo"}, {"certAlg", "SM2"}}), "base64CSR", true, "CN=Guo",
         "ASN1 OID: SM2"},
        {"requestP10OnRenewal", NamedParams({{"name", "Wang"}, {"docId", "3301"}, {"certAlg", "SM2"}, {"caType", ""}}),
         "encodeByteCSR", true, "CN=Wang@3301", "ASN1 OID: SM2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.params);
        auto result = ResultOf(Call(c.method, c.params));
        EXPECT_EQ(result["code"], "?");
        EXPECT_EQ(result["message"], "SUCCESS");
        // A reply without the field yields an empty request here, which openssl refuses.
        const std::string out = OpensslVerify(result[c.csrKey], c.sm2);
        // The prefix and the newline pin the whole subject: an unwanted OU would print
        // "subject=OU=研发部,CN=张三" and not match "subject=CN=张三".
        EXPECT_NE(out.find("subject=" + c.subject + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find(c.keyText), std::string::npos) << out;
    }
    // Each request made a container of its own beside the current one.
    EXPECT_EQ(Containers(),
              "container1;container2;container3;container4;container5;container6;container7;container8;"
              "container9;");
}

TEST_F(KeyPairAndImportTest, ResultShapesAndRefusals) {
    CreateToken();
    Start();
    const std::string p10 = NamedParams({{"dn", "CN=x"}, {"certAlg", "SM2"}});
    // Sent before VerifyPin on purpose: without a login both calls must answer "用户没有登录" (user not
    // logged in).
    EXPECT_EQ(Call("generateP10ByDn", p10), Reply(Answer("generateP10ByDn", 1, "用户没有登录")));
    EXPECT_EQ(Call("genECCKeyPair"), Reply(Answer("genECCKeyPair", 1, "用户没有登录")));
    VerifyPin(kToken, kPin);
    const auto pair = ResultOf(Call("genECCKeyPair"));
    EXPECT_EQ(pair.size(), 5u);
    EXPECT_EQ(fakes::FromBase64(pair.at("ex")).size(), 32u);
    EXPECT_EQ(fakes::FromBase64(pair.at("ey")).size(), 32u);
    const auto rsa = ResultOf(Call("requestRSAP10", NamedParams({{"name", "n"}, {"docId", "d"}})));
    EXPECT_EQ(rsa.at("deviceId"), kToken);
    // The key pair above took "container2" without becoming current, so the old name is still
    // "container1" and the new one is "container3".
    EXPECT_EQ(rsa.at("oldCntName"), "container1");
    EXPECT_EQ(rsa.at("newCntName"), "container3");
    EXPECT_EQ(rsa.size(), 7u);

    // Escapes, quotes, multi-valued parts, empty values, unknown attributes, an empty name and ';'
    // as separator are refused, not reinterpreted.
    for (const char* dn : {"CN=a\\,b", "CN=\"q\"", "CN=a+OU=b", "CN=", "NOPE=x", "", "CN=x;OU=y"}) {
        SCOPED_TRACE(dn);
        EXPECT_EQ(Call("generateP10ByDn", NamedParams({{"dn", dn}, {"certAlg", "RSA"}})),
                  Reply(Answer("generateP10ByDn", 1, "无效的参数")));
    }
    // The algorithm name is case-sensitive: "rsa" is an unsupported service, while "RSA" is
    // accepted elsewhere in this test.
    EXPECT_EQ(Call("generateP10ByDn", NamedParams({{"dn", "CN=x"}, {"certAlg", "rsa"}})),
              Reply(Answer("generateP10ByDn", 1, "不支持的服务")));
    const std::string invalid = FaultReply(-32602, "Invalid parameters");
    // Wrong types, missing fields and unexpected parameters end in a JSON-RPC error, not in a
    // method's answer with code 1. The last two show that caType decides which key field is
    // required: "cwca" needs encSessionKey, and "Cwca" does not count as "cwca".
    for (const auto& [method, params] : std::vector<std::pair<std::string, std::string>>{
             {"generateP10ByDn", R"([{"dn":"CN=x","certAlg":"RSA","keyBitsLen":2048}])"},
             {"generateP10ByDn", R"([{"dn":"CN=x","certAlg":"RSA","keyBitsLen":"true"}])"},
             {"generateP10ByDn", R"([{"dn":"CN=x"}])"},
             {"requestP10", R"([{"name":"n"}])"},
             {"requestP10", R"([{"name":"n","organizationUnit":"u","needOU":null}])"},
             {"requestRSAP10", R"([{"name":"n","docId":"d","dn":5}])"},
             {"genECCKeyPair", "[{}]"},
             {"requestP10OnRenewal", R"([{"name":"n","docId":"d","certAlg":"RSA"}])"},
             {"importRSADoubleCertOnPrivate",
              R"([{"pubCert":"x","encCert":"x","caType":"cwca","encEncPri":"x","encKey":"x"}])"},
             {"importRSADoubleCertOnPrivate",
              R"([{"pubCert":"x","encCert":"x","caType":"Cwca","encEncPri":"x","encSessionKey":"x"}])"},
         }) {
        SCOPED_TRACE(params);
        EXPECT_EQ(Call(method, params), invalid);
    }
    // The other branch's key is not read, whatever its type: the library judges the rest.
    EXPECT_EQ(Call("importRSADoubleCertOnPrivate",
                   R"([{"pubCert":"x","encCert":"x","caType":"cwca","encEncPri":"x","encSessionKey":"x","encKey":5}])"),
              Reply(Answer("importRSADoubleCertOnPrivate", 1, "无效的参数")));
    // Just the two successful key requests added containers; the refused calls left none behind.
    EXPECT_EQ(Containers(), "container1;container2;container3;");
}

// One round per import method: request, issue, import; the new container is
// current and signs for the imported certificate.
struct ImportCase {
    // Also the suffix of the test's name, so it must be unique and made of characters GoogleTest
    // allows there.
    const char* name;
    const char* tokenAlg;
    std::string requestMethod;
    std::string requestParams;
    // The reply field that holds the request, which differs between request methods.
    const char* csrKey;
    const char* successText;
    const char* envelopePart;  // the protected key's part to damage; "" for none
    // Turns on the PIN checks of the round. They edit the parameters as text, so the built JSON
    // must then end in "}]".
    bool takesPin;
    // The import's method and parameters, from the issued parts, the
    // container and the PIN.
    std::function<std::pair<std::string, std::string>(const Issued&, const std::string&, const std::string&)> import;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ImportCase; without it a failure would print the struct's raw bytes.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

// The builders pass the PIN on unchanged, so the round can hand them a wrong, clear or encrypted
// one. They read parts with at(), so a part the token tool did not issue throws instead of being
// sent empty.
std::vector<ImportCase> ImportCases() {
    const std::string rsaDn = NamedParams({{"dn", "CN=Zhao,O=Test Org"}, {"certAlg", "RSA"}});
    return {
        {"importRSACert", "rsa", "requestRSAP10", NamedParams({{"name", "Zhao"}, {"docId", "9"}}), "encodeByteCSR",
         "SUCCESS", "", true,
         [](const Issued& in, const std::string& cnt, const std::string& pin) {
             return std::make_pair(std::string("importRSACert"),
                                   NamedParams({{"data", in.at("cert")}, {"pin", pin}, {"doriCntName", cnt}}));
         }},
        {"importSM2Cert", "sm2", "requestP10", NamedParams({{"name", "Zhao"}, {"organizationUnit", "u"}}),
         "encodeByteCSR", "SUCCESS", "", true,
         [](const Issued& in, const std::string&, const std::string& pin) {
             // No container is named in this import, yet the round still expects the newly made
             // one to become current.
             return std::make_pair(std::string("importSM2Cert"), NamedParams({{"data", in.at("cert")}, {"pin", pin}}));
         }},
        {"importRSADoubleCert", "rsa", "generateP10ByDn", rsaDn, "base64CSR", "SUCCESS", "encPrivate", true,
         [](const Issued& in, const std::string& cnt, const std::string& pin) {
             return std::make_pair(std::string("importRSADoubleCert"), NamedParams({{"pubCert", in.at("cert")},
                                                                                    {"encCert", in.at("encCert")},
                                                                                    {"encPrivate", in.at("encPrivate")},
                                                                                    {"pin", pin},
                                                                                    {"doriCntName", cnt}}));
         }},
        {"importRSADoubleCertOnPrivate", "rsa", "generateP10ByDn", rsaDn, "base64CSR", "SUCCESS", "encEncPri", false,
         [](const Issued& in, const std::string&, const std::string&) {
             // The "cwca" form sends the protected key in two parts, encEncPri and encSessionKey,
             // and takes neither PIN nor container.
             return std::make_pair(std::string("importRSADoubleCertOnPrivate"),
                                   NamedParams({{"pubCert", in.at("cert")},
                                                {"encCert", in.at("encCert")},
                                                {"caType", "cwca"},
                                                {"encEncPri", in.at("encEncPri")},
                                                {"encSessionKey", in.at("encSessionKey")}}));
         }},
        {"importSM2DoubleCert", "sm2", "generateP10ByDn", NamedParams({{"dn", "CN=Zhao"}, {"certAlg", "SM2"}}),
         "base64CSR", "成功", "envelopData", true,
         [](const Issued& in, const std::string&, const std::string& pin) {
             return std::make_pair(std::string("importSM2DoubleCert"),
                                   NamedParams({{"sigCertData", in.at("cert")},
                                                {"encCertData", in.at("encCert")},
                                                {"envelopData", in.at("envelopData")},
                                                {"pin", pin}}));
         }},
    };
}

// The first base brings the fixture and its helpers, the second only GetParam().
class ImportRoundTest : public KeyPairAndImportTest, public ::testing::WithParamInterface<ImportCase> {
protected:
    // A certificate of the local CA for a key that is on no token.
    std::string ForeignCertificate() const {
        const std::string file = bed.root() + "/foreign.pem";
        // One run makes both key and request; "-nodes" leaves the key unencrypted, so openssl does
        // not stop to ask for a passphrase.
        const e2e::RunResult made =
            e2e::Run({CORVANE_E2E_OPENSSL_BIN, "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout",
                      bed.root() + "/foreign.key", "-subj", "/CN=Foreign", "-out", file});
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // and the function runs on.
        EXPECT_EQ(made.status, 0) << made.output;
        std::istringstream lines(bed.tokens().Run({"issue", "--csr", file}));
        std::string line;
        std::getline(lines, line);
        // Takes what follows the first '=' of the first line. Without one, npos + 1 wraps to 0 and
        // the whole line is returned.
        return line.substr(line.find('=') + 1);
    }
};

// The refusals come first and the good import last, on the same container and issued parts, so the
// round also proves that a refused import does not spoil a later one.
TEST_P(ImportRoundTest, RequestIssueImportThenSign) {
    const ImportCase& c = GetParam();
    CreateToken(c.tokenAlg);
    Start();
    VerifyPin(kToken, kPin);
    auto request = ResultOf(Call(c.requestMethod, c.requestParams));
    // Where the reply does not name its container, it is the first one made after "container1" on
    // a fresh token.
    const std::string container = request.count("newCntName") ? request["newCntName"] : "container2";
    const Issued issued = Issue(request[c.csrKey]);
    const std::string oldCert = CertData();

    std::vector<std::pair<Issued, std::string>> refused;
    Issued foreign = issued;
    // This certificate is well formed and from the same CA, but its public key is not the
    // container's.
    foreign["cert"] = ForeignCertificate();
    refused.emplace_back(foreign, "导入证书失败");
    // Imports of a single certificate have no envelope to damage.
    if (*c.envelopePart != '\0') {
        Issued damaged = issued;
        damaged[c.envelopePart] = Flipped(issued.at(c.envelopePart));
        refused.emplace_back(damaged, "数字信封解密失败");
    }
    for (const auto& [input, text] : refused) {
        // The PIN is correct here, so the altered part is the one reason left for the refusal.
        const auto [method, params] = c.import(input, container, kPin);
        EXPECT_EQ(Call(method, params), Reply(Answer(method, 1, text)));
    }
    if (c.takesPin) {
        const auto [method, wrongPin] = c.import(issued, container, "PinWrong0000");
        EXPECT_EQ(Call(method, wrongPin), Reply(Answer(method, 1, "密码不正确")));
        VerifyPin(kToken, kPin);
        // Encrypted PINs: too old, or not decryptable; the token is not asked.
        const auto stale = c.import(issued, container, key().Encrypt(kPin, 60000)).second;
        // Cuts the closing "}]" and adds a field before closing again: [{"pin":"p"}] becomes
        // [{"pin":"p","encrypted":true}]. An expired PIN has its own code, -2.
        EXPECT_EQ(Call(method, stale.substr(0, stale.size() - 2) + R"(,"encrypted":true}])"),
                  Reply(Answer(method, -2, "PIN码已过期")));
        const auto plain = c.import(issued, container, kPin).second;
        // A clear PIN fails to decrypt although "encrypted" is null: the field's presence counts,
        // not its value. The final import relies on this with an empty string.
        EXPECT_EQ(Call(method, plain.substr(0, plain.size() - 2) + R"(,"encrypted":null}])"),
                  Reply(Answer(method, 1, "PIN码解密失败")));
        // Holds the fields of all four imports that take a PIN, so one text serves them all and
        // the numeric PIN is what is wrong with it.
        EXPECT_EQ(Call(method, R"([{"data":"x","pin":123456,"doriCntName":"c","sigCertData":"x","encCertData":"x",)"
                               R"("envelopData":"x","pubCert":"x","encCert":"x","encPrivate":"x"}])"),
                  FaultReply(-32602, "Invalid parameters"));
    }
    // None of the refusals above may have changed the current certificate.
    EXPECT_EQ(CertData(), oldCert);

    const auto [method, params] = c.import(issued, container, key().Encrypt(kPin));
    // The import without a PIN ignores the encrypted one passed to its builder, so its parameters
    // go out as built.
    const std::string request2 = c.takesPin ? params.substr(0, params.size() - 2) + R"(,"encrypted":""}])" : params;
    EXPECT_EQ(Call(method, request2), Reply(Answer(method, 0, c.successText)));
    // An import keeps the old container beside the new one, unlike a renewal, which removes it.
    EXPECT_EQ(Containers(), "container1;" + container + ";");
    EXPECT_EQ(CertData(), issued.at("cert"));
    ExpectSignsWith(issued.at("cert"));
}

// The suffix allows a single method to be run by filter, as in
// "Methods/ImportRoundTest.RequestIssueImportThenSign/importRSACert".
INSTANTIATE_TEST_SUITE_P(Methods, ImportRoundTest, ::testing::ValuesIn(ImportCases()),
                         [](const ::testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

TEST_F(KeyPairAndImportTest, RenewalReplacesTheCertificateOnlyWhenTheImportSucceeds) {
    CreateToken("rsa");
    Start();
    VerifyPin(kToken, kPin);
    const std::string oldCert = CertData();
    const auto request =
        ResultOf(Call("requestP10OnRenewal",
                      NamedParams({{"name", "Wang"}, {"docId", "3301"}, {"certAlg", "RSA"}, {"caType", "cwca"}})));
    // Not const, because the [] used below needs a mutable map; a missing part would read as an
    // empty string there.
    Issued issued = Issue(request.at("encodeByteCSR"));
    // Built by hand so that `extra`, which starts with its own comma, can add a field of any JSON
    // type. Base64 values need no escaping.
    const auto renewal = [&](const std::string& encEncPri, const std::string& extra) {
        return R"([{"pubCert":")" + issued["cert"] + R"(","encCert":")" + issued["encCert"] +
               R"(","caType":"cwca","certAlg":"RSA","encEncPri":")" + encEncPri + R"(","encSessionKey":")" +
               issued["encSessionKey"] + "\"" + extra + "}]";
    };
    // The split form is read; "encKey" is not, whatever its type.
    EXPECT_EQ(Call("importCertOnRenewal", renewal(Flipped(issued["encEncPri"]), R"(,"encKey":7)")),
              Reply(Answer("importCertOnRenewal", 1, "数字信封解密失败")));
    // After the failed import the old certificate is still current and still signs, and the
    // requested container stays, so the renewal can be tried again.
    EXPECT_EQ(CertData(), oldCert);
    ExpectSignsWith(oldCert);
    EXPECT_EQ(Containers(), "container1;container2;");
    EXPECT_EQ(Call("importCertOnRenewal",
                   R"([{"pubCert":"x","encCert":"x","caType":"cwca","certAlg":"RSA","encEncPri":"x","encKey":"x"}])"),
              FaultReply(-32602, "Invalid parameters"));
    // Another case of "cwca" is the other branch, which needs "encKey".
    EXPECT_EQ(
        Call("importCertOnRenewal",
             R"([{"pubCert":"x","encCert":"x","caType":"CWCA","certAlg":"RSA","encEncPri":"x","encSessionKey":"x"}])"),
        FaultReply(-32602, "Invalid parameters"));

    // The same request and certificates now succeed, with the envelope undamaged as the difference
    // from the first try.
    EXPECT_EQ(Call("importCertOnRenewal", renewal(issued["encEncPri"], R"(,"encKey":7)")),
              Reply(e2e::Success("importCertOnRenewal")));
    // Success removes the old container, and the new certificate signs from the one that is left.
    EXPECT_EQ(Containers(), "container2;");
    EXPECT_EQ(CertData(), issued["cert"]);
    ExpectSignsWith(issued["cert"]);
}

}  // namespace
