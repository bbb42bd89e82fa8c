// The certificate data, field and validity methods over the real service on
// software tokens. Expected values come from the token files and the local
// CA's files, parsed here with OpenSSL, never from the library.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/x509.h>
#include <rapidjson/document.h>

#include "Base64.h"
#include "Certificates.h"
#include "Handles.h"
#include "LogScan.h"
#include "MethodFixture.h"
#include "Rpc.h"
#include "SignatureCheck.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// The three verdict texts go with fixed codes in the tests below: valid with 0, unknown with 1,
// revoked with 2. The revoked text is also what a "DORI" check answers for a token certificate
// that has merely expired.
const std::string kValid = "证书有效";
const std::string kUnknown = "无法校验吊销状态，有效性未知";
const std::string kRevoked = "当前证书已吊销，证书无效";
// Log text that marks one hand-out of a root. Counting it shows whether a check fetched the root
// or used the cached file, which the reply alone does not tell.
const std::string kRootHandedOut = "ZKDGetRootCert handed out root";

// The stream is a temporary, so it is flushed and closed when the statement ends. The service can
// read the new content as soon as the next call runs.
void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string ToBase64(const std::string& bytes) { return CBase64::Encode(bytes); }

// A token's certificate as its file holds it (Base64 of DER); `slot` is
// "sign" or "enc".
std::string StoredCertificate(const std::string& store, const std::string& id, const char* slot = "sign") {
    rapidjson::Document doc;
    doc.Parse(FileText(store + "/tokens/" + id + ".token").c_str());
    EXPECT_TRUE(doc.IsObject()) << id;
    // ASSERT macros need a void function, so a bad file is recorded as a failure and an empty
    // string goes back.
    if (!doc.IsObject()) return {};
    // Only the first container is read. The "enc" slot has to exist in it, so ask for it only on a
    // token created with "--double".
    return doc["containers"][0][slot]["cert"].GetString();
}

// The local CA's root of `alg` ("rsa" or "sm2") as Base64 of DER.
std::string StoredRoot(const std::string& store, const std::string& alg) {
    return ToBase64(FileText(store + "/ca/" + alg + "/root.cer"));
}

// A certificate the test is sure of: one that does not parse fails the test.
X509Ptr ExpectCertificate(const std::string& base64) {
    // A failed parse is recorded but the null pointer is still returned, so a test that goes on to
    // use the certificate asserts on it first.
    X509Ptr cert = fakes::ParseCertificate(base64);
    EXPECT_TRUE(cert) << "not a certificate: " << base64;
    return cert;
}

// RFC 2253 order with short names, UTF-8 unescaped, "," between.
std::string DistinguishedName(const X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // XN_FLAG_DN_REV turns the encoded order round: a name stored as L=某市, CN=王五 comes out as
    // "CN=王五,L=某市". No escaping flag is set, so Chinese characters stay as UTF-8 instead of
    // becoming backslash sequences.
    X509_NAME_print_ex(bio.get(), name, 0,
                       XN_FLAG_SEP_COMMA_PLUS | XN_FLAG_DN_REV | XN_FLAG_FN_SN | ASN1_STRFLGS_UTF8_CONVERT);
    char* data = nullptr;
    // The data belongs to the BIO and has no terminating zero, so it is copied by length before
    // the BIO is freed on return.
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

// "YYYY-MM-DD HH:MM:SS+hh:mm" in the local zone.
std::string LocalTime(const ASN1_TIME* time) {
    struct tm utc = {};
    EXPECT_EQ(ASN1_TIME_to_tm(time, &utc), 1);
    // The broken-down time is UTC, so timegm is needed here; mktime would read it as local time
    // and shift the result by the zone's offset. The later conversion uses the test process's
    // zone, so the texts match only if the service runs in the same one.
    const time_t seconds = timegm(&utc);
    struct tm local = {};
    localtime_r(&seconds, &local);
    char text[64];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S%z", &local);
    std::string out(text);
    // strftime writes the offset without a colon. Inserting one before the last two characters
    // turns "+0800" into "+08:00", so 00:00:00 UTC in that zone ends as "08:00:00+08:00".
    return out.insert(out.size() - 2, ":");
}

// Upper-case hex with two digits for each byte, so a serial number of 10 reads "0A". OpenSSL
// allocates the text, which is why it is copied and then released with OPENSSL_free.
std::string SerialHex(const X509* cert) {
    Handle<BIGNUM, BN_free> bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
    char* hex = BN_bn2hex(bn.get());
    std::string text(hex);
    OPENSSL_free(hex);
    return text;
}

std::string LowerHex(const ASN1_OCTET_STRING* bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < ASN1_STRING_length(bytes); ++i) {
        // The byte has to be unsigned: with a signed char, 0xA3 would shift to a negative index.
        // As it is, 0xA3 gives digits 10 and 3, "a3".
        const unsigned char b = ASN1_STRING_get0_data(bytes)[i];
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// The texts "getCertInfo" should answer for `cert` on token `id`, the
// conditional ones only when not empty.
std::map<std::string, std::string> ExpectedInfo(const std::string& id, const X509* cert) {
    // Both names point into the certificate and must not be freed; they are valid only as long as
    // it is.
    const X509_NAME* subject = X509_get_subject_name(cert);
    const X509_NAME* issuer = X509_get_issuer_name(cert);
    // These keys are expected in every reply, even with an empty value. A key that is not SM2
    // counts as RSA here, so another algorithm would need its own case.
    std::map<std::string, std::string> info = {
        {"DeviceId", id},
        {"CN", fakes::NameEntryText(subject, NID_commonName)},
        {"userDN", DistinguishedName(subject)},
        {"SN", SerialHex(cert)},
        {"StartTime", LocalTime(X509_get0_notBefore(cert))},
        {"EndTime", LocalTime(X509_get0_notAfter(cert))},
        {"CertType", EVP_PKEY_is_a(X509_get0_pubkey(cert), "SM2") ? "SM2" : "RSA"},
        {"IssuerCN", fakes::NameEntryText(issuer, NID_commonName)},
        {"IssuerDN", DistinguishedName(issuer)},
    };
    // "creditCode" is the subject's serialNumber attribute, not the certificate's serial number,
    // which is "SN". The subject's locality and e-mail address have no key of their own and are
    // expected only inside "userDN".
    const std::pair<const char*, std::string> conditional[] = {
        {"userC", fakes::NameEntryText(subject, NID_countryName)},
        {"userO", fakes::NameEntryText(subject, NID_organizationName)},
        {"userOU", fakes::NameEntryText(subject, NID_organizationalUnitName)},
        {"userS", fakes::NameEntryText(subject, NID_stateOrProvinceName)},
        {"IssuerC", fakes::NameEntryText(issuer, NID_countryName)},
        {"IssuerL", fakes::NameEntryText(issuer, NID_localityName)},
        {"IssuerS", fakes::NameEntryText(issuer, NID_stateOrProvinceName)},
        {"IssuerO", fakes::NameEntryText(issuer, NID_organizationName)},
        {"IssuerOU", fakes::NameEntryText(issuer, NID_organizationalUnitName)},
        {"IssuerE", fakes::NameEntryText(issuer, NID_pkcs9_emailAddress)},
        {"creditCode", fakes::NameEntryText(subject, NID_serialNumber)},
    };
    for (const auto& [key, value] : conditional)
        if (!value.empty()) info[key] = value;
    return info;
}

// Tests put their tokens in the store first and then call Start(), so the service finds them when
// it comes up.
class CertificateMethodsTest : public e2e::MethodFixture {
protected:
    // Makes `id` the token that later calls answer for. A failed assertion leaves only this
    // helper, and the test carries on with whichever token was current.
    void Select(const std::string& id) {
        ASSERT_EQ(Call("matchDeviceId", NamedParams({{"deviceId", id}})), Reply(e2e::Success("matchDeviceId")));
    }

    std::string Store() const { return bed.tokens().store(); }
};

TEST_F(CertificateMethodsTest, CertInfoAnswersEveryFieldOfTheCertificate) {
    // Sets every subject attribute that ExpectedInfo treats as conditional, plus a locality and an
    // e-mail address that show only in the full name.
    const std::string full =
        "/C=CN/ST=某省/L=某市/O=示例单位/OU=签章部/CN=张三@110101199001011234"
        "/serialNumber=91110000MA00000001/emailAddress=zhang@example.com";
    struct Token {
        std::string id;
        std::vector<std::string> options;
        bool expired;
    };
    const std::vector<Token> tokens = {
        {"FULLRSA", {"--alg", "rsa", "--subject", full}, false},
        {"FULLSM2", {"--alg", "sm2", "--subject", full}, false},
        {"BARERSA", {"--alg", "rsa", "--expired"}, true},
        {"BARESM2", {"--alg", "sm2", "--subject", "/L=某市/CN=王五", "--expired"}, true},
    };
    for (const Token& t : tokens) {
        std::vector<std::string> args{"create", "--id", t.id, "--cert", "--insert"};
        args.insert(args.end(), t.options.begin(), t.options.end());
        bed.tokens().Run(args);
    }
    Start();
    for (const Token& t : tokens) {
        SCOPED_TRACE(t.id);
        Select(t.id);
        X509Ptr cert = ExpectCertificate(StoredCertificate(Store(), t.id));
        ASSERT_TRUE(cert);
        const std::map<std::string, std::string> expected = ExpectedInfo(t.id, cert.get());

        rapidjson::Document reply;
        reply.Parse(Call("getCertInfo").c_str());
        ASSERT_TRUE(reply.IsObject() && reply.HasMember("result"));
        const auto& result = reply["result"];
        // The reply is split so that both halves can be compared whole, which catches extra keys
        // as well as missing ones. "method" is text but goes with the others, since it is no
        // certificate field. An "Expired" sent as a string would land among the texts and fail
        // both comparisons.
        std::map<std::string, std::string> texts;
        std::set<std::string> others;
        for (const auto& m : result.GetObject()) {
            if (m.value.IsString() && m.name != "method")
                texts[m.name.GetString()] = m.value.GetString();
            else
                others.insert(m.name.GetString());
        }
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(others, (std::set<std::string>{"Expired", "code", "method"}));
        EXPECT_EQ(result["method"], "getCertInfo");
        EXPECT_TRUE(result["code"].IsInt() && result["code"].GetInt() == 0);
        ASSERT_TRUE(result["Expired"].IsBool());
        EXPECT_EQ(result["Expired"].GetBool(), t.expired);
    }
    // The full subject left nothing out, the bare one every conditional key.
    Select("FULLSM2");
    // ExpectedInfo drops empty values, so the comparison above would still pass if both sides
    // missed an attribute; naming the keys rules that out. The closing quote and colon keep
    // "userO" from matching "userOU".
    for (const char* key : {"userC", "userO", "userOU", "userS", "creditCode"})
        EXPECT_NE(Call("getCertInfo").find(std::string("\"") + key + "\":"), std::string::npos) << key;
    Select("BARESM2");
    for (const char* key : {"userC", "userO", "userOU", "userS", "creditCode"})
        EXPECT_EQ(Call("getCertInfo").find(std::string("\"") + key + "\":"), std::string::npos) << key;
}

TEST_F(CertificateMethodsTest, CertDataIsTheTokensCertificateAndNothingWithoutIt) {
    bed.tokens().Run({"create", "--id", "DOUBLE", "--alg", "sm2", "--cert", "--double", "--insert"});
    bed.tokens().Run({"create", "--id", "SINGLE", "--alg", "rsa", "--cert", "--insert"});
    Start();
    const auto member = [](const std::string& reply, const char* key) {
        rapidjson::Document doc;
        doc.Parse(reply.c_str());
        return std::string(doc["result"][key].GetString());
    };
    const std::string sign = StoredCertificate(Store(), "DOUBLE");
    const std::string enc = StoredCertificate(Store(), "DOUBLE", "enc");
    // With equal certificates in both slots, a service that mixed up the slots would go unnoticed.
    ASSERT_NE(sign, enc);
    // No token has been selected yet, and both are inserted; the answers are expected to come from
    // DOUBLE.
    for (const auto& [method, key, expected] :
         {std::tuple<std::string, const char*, std::string>{"getCertData", "Base64CertData", sign},
          {"getEncCertData", "Base64EncCertData", enc}}) {
        SCOPED_TRACE(method);
        const std::string reply = Call(method);
        EXPECT_EQ(reply, Reply("{\"" + std::string(key) + "\":\"" + expected +
                               "\",\"code\":0,\"message\":\"SUCCESS\",\"method\":\"" + method + "\"}"));
        X509Ptr cert = ExpectCertificate(member(reply, key));
        ASSERT_TRUE(cert);
        // Given a null pointer, i2d_X509 allocates the buffer itself, hence the OPENSSL_free
        // below. Encoding the parsed certificate again must give the same Base64, so stray bytes
        // after the DER would show.
        unsigned char* der = nullptr;
        const int len = i2d_X509(cert.get(), &der);
        EXPECT_EQ(ToBase64(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(len))), expected);
        OPENSSL_free(der);
    }

    Select("SINGLE");
    EXPECT_EQ(member(Call("getCertData"), "Base64CertData"), StoredCertificate(Store(), "SINGLE"));
    EXPECT_EQ(Call("getEncCertData"), Reply(Answer("getEncCertData", 1, "证书未发现")));

    // Waiting for each removal event makes sure the service has noticed it before the calls below,
    // which expect no token at all. Their message differs from that of a connected token without
    // an encryption certificate.
    for (const std::string id : {"DOUBLE", "SINGLE"}) {
        bed.tokens().Remove(id);
        const auto pushed = client->Receive(std::chrono::seconds(20));
        ASSERT_TRUE(pushed);
        EXPECT_EQ(pushed->payload,
                  R"({"jsonrpc":"2.0","result":{"status":0,"method":"doriStatusChanged","deviceId":")" + id +
                      R"(","code":0}})");
    }
    for (const char* method : {"getCertInfo", "getCertData", "getEncCertData"})
        EXPECT_EQ(Call(method), Reply(Answer(method, 1, "设备没有连接"))) << method;
}

// Runs each test once per algorithm. The parameter serves both as the "--alg" option and as the
// name of the CA's folder, so a new value must fit both.
class CertValidityTest : public CertificateMethodsTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Leaves "base64CertData" out altogether. The overload below sends it even when empty, and the
    // service tells the two apart: for "CLOUD", a missing one means the token's certificate, an
    // empty one is answered as unknown.
    std::string Validity(const std::string& source) {
        return Call("certValidity", NamedParams({{"validitySource", source}}));
    }
    std::string Validity(const std::string& source, const std::string& certificate) {
        return Call("certValidity", NamedParams({{"validitySource", source}, {"base64CertData", certificate}}));
    }
    static std::string Verdict(int code, const std::string& message) {
        return Reply(Answer("certValidity", code, message));
    }
    // How often the library has handed out a root so far.
    size_t RootsHandedOut() const {
        // The log only grows during a test, so callers compare counts from before and after a
        // step.
        return e2e::Occurrences(FileText(service->appDir() + "/Logs/Pellix.log"), kRootHandedOut);
    }
    // The cache names a root by its subject key identifier in lower-case hex. The expected path is
    // worked out from the CA's own file, so the root must carry that extension.
    std::string CachedRootPath() const {
        X509Ptr root = ExpectCertificate(StoredRoot(Store(), GetParam()));
        return service->appDir() + "/RootCert/" + LowerHex(X509_get0_subject_key_id(root.get())) + ".cer";
    }
};

TEST_P(CertValidityTest, CloudAndTokenChecksFollowTheAuthorityAndCacheItsRoot) {
    const std::string alg = GetParam();
    // Only TOKEN is inserted, so calls answer for it without a selection. OTHER and OLD exist just
    // to supply certificates to hand in.
    bed.tokens().Run({"create", "--id", "TOKEN", "--alg", alg, "--cert", "--insert"});
    bed.tokens().Run({"create", "--id", "OTHER", "--alg", alg, "--cert"});
    bed.tokens().Run({"create", "--id", "OLD", "--alg", alg, "--cert", "--expired"});
    Start();
    const std::string other = StoredCertificate(Store(), "OTHER");
    const std::string old = StoredCertificate(Store(), "OLD");

    // From the cloud: the token's certificate, or the one handed in.
    EXPECT_EQ(Validity("CLOUD"), Verdict(0, kValid));
    EXPECT_EQ(Validity("CLOUD", other), Verdict(0, kValid));
    EXPECT_EQ(Validity("CLOUD", old), Verdict(1, kUnknown));
    EXPECT_EQ(Validity("CLOUD", ""), Verdict(1, kUnknown));
    EXPECT_EQ(Validity("CLOUD", "bm90IGEgY2VydGlmaWNhdGU="), Verdict(1, kUnknown));

    // Against the root: fetched and cached on the first call, read from
    // the cache on the second.
    const std::string root = StoredRoot(Store(), alg);
    EXPECT_EQ(Validity("DORI"), Verdict(0, kValid));
    EXPECT_EQ(RootsHandedOut(), 1u);
    // The cache holds the bare Base64 text, neither DER nor PEM, and without a trailing newline.
    EXPECT_EQ(FileText(CachedRootPath()), root);
    EXPECT_EQ(Validity("DORI"), Verdict(0, kValid));
    EXPECT_EQ(RootsHandedOut(), 1u);

    // A cached root that has run out, or that does not parse, is fetched again.
    const std::string unusable[] = {old, "not a certificate", "-----BEGIN CERTIFICATE-----\n" + root};
    for (const std::string& content : unusable) {
        SCOPED_TRACE(content);
        const size_t before = RootsHandedOut();
        WriteFile(CachedRootPath(), content);
        EXPECT_EQ(Validity("DORI"), Verdict(0, kValid));
        // One fetch per pass: the count goes from 1 to 2, 3 and then 4, and the file is the proper
        // root again each time.
        EXPECT_EQ(RootsHandedOut(), before + 1);
        EXPECT_EQ(FileText(CachedRootPath()), root);
    }

    bed.tokens().Run({"revoke", "TOKEN"});
    // The cached root is good at this point, so none of the checks that follow has a reason to
    // fetch it.
    const size_t fetched = RootsHandedOut();
    EXPECT_EQ(Validity("CLOUD"), Verdict(2, kRevoked));
    EXPECT_EQ(Validity("DORI"), Verdict(2, kRevoked));
    EXPECT_EQ(Validity("DORI", other), Verdict(2, kRevoked));  // the token's own certificate counts
    EXPECT_EQ(Validity("CLOUD", other), Verdict(0, kValid));
    // Any other source is not asked about.
    for (const char* source : {"cloud", "dori", "", "CLOUD "})
        EXPECT_EQ(Validity(source), Verdict(1, kUnknown)) << source;
    // Still 4. The revoked verdicts used the cached root, and source names that differ only in
    // case or by a trailing space fetched nothing.
    EXPECT_EQ(RootsHandedOut(), fetched);

    // A missing source, a source of the wrong type and a null certificate are faults of the call,
    // not verdicts. Null is therefore not the same as leaving the certificate out, which is
    // allowed.
    const std::string invalidParameters = FaultReply(-32602, "Invalid parameters");
    EXPECT_EQ(Call("certValidity", "[{}]"), invalidParameters);
    EXPECT_EQ(Call("certValidity", R"([{"validitySource":1}])"), invalidParameters);
    EXPECT_EQ(Call("certValidity", R"([{"validitySource":"CLOUD","base64CertData":null}])"), invalidParameters);
}

TEST_P(CertValidityTest, ExpiredOrUnknownIssuerIsAnsweredAndLogged) {
    const std::string alg = GetParam();
    bed.tokens().Run({"create", "--id", "OLD", "--alg", alg, "--cert", "--expired", "--insert"});
    // A token whose certificate comes from another store's authority.
    e2e::TokenTool elsewhere(bed.root() + "/elsewhere");
    elsewhere.Run({"create", "--id", "STRANGER", "--alg", alg, "--cert"});
    // Only the token file is copied, not the authority that issued it, so this store has no root
    // for the certificate. The copy must come before Insert, which looks for the token in this
    // store.
    fs::copy_file(elsewhere.store() + "/tokens/STRANGER.token", Store() + "/tokens/STRANGER.token");
    bed.tokens().Insert("STRANGER");
    Start();
    const std::string log = service->appDir() + "/Logs/Pellix.log";

    Select("OLD");
    // The verdict is the same as for a revoked certificate; the log line checked next is what
    // tells expiry apart.
    EXPECT_EQ(Validity("DORI"), Verdict(2, kRevoked));
    EXPECT_EQ(e2e::Occurrences(FileText(log), "CertValidity Dori cert is expired"), 1u);
    EXPECT_EQ(Validity("CLOUD"), Verdict(1, kUnknown));

    Select("STRANGER");
    EXPECT_EQ(Validity("DORI"), Verdict(1, kUnknown));
    EXPECT_EQ(e2e::Occurrences(FileText(log), "CertValidity get root cert Failed or root cert unauthorized"), 1u);
    EXPECT_EQ(Validity("CLOUD"), Verdict(1, kUnknown));
    // Neither token led to a root being handed out: the expired one was settled without it, and
    // the stranger's issuer has none here. The directory must exist though empty, since is_empty
    // throws on a missing path.
    EXPECT_EQ(RootsHandedOut(), 0u);
    EXPECT_TRUE(fs::is_empty(service->appDir() + "/RootCert"));
}

// Each algorithm gets a fresh fixture, so the store, the logs and the root cache start empty and
// the exact counts hold in both runs.
INSTANTIATE_TEST_SUITE_P(Algs, CertValidityTest, ::testing::Values("rsa", "sm2"));

}  // namespace
