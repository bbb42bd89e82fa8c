/*
 * Takes a certificate from request to use: the token generates a key and a request, the local tool
 * issues certificates for it, a ZKD call imports them, and the test signs and decrypts to show
 * that key and certificate belong together. The fixture leaves T1 with an RSA key and a verified
 * PIN. The import tests run once for each way of delivering the encryption key, the renewal tests
 * once for each algorithm. For refused imports, the token file is compared with a copy read
 * beforehand.
 */
#include <fstream>
#include <map>
#include <sstream>

#include <openssl/rsa.h>

#include "Pellix.h"
#include "crypto/Base64.h"
#include "crypto/Certificate.h"
#include "crypto/Key.h"
#include "crypto/PkeyCall.h"
#include "crypto/Signer.h"
#include "crypto/Sm2Cipher.h"
#include "common/Files.h"
#include "store/TokenStore.h"
#include "support/StoreFixture.h"

using namespace pellix;
using namespace pellix::test;

namespace {

using Issued = std::map<std::string, std::string>;

// RSA PKCS#1 v1.5 encryption or decryption with the key.
std::string rsaCrypt(EVP_PKEY* key, const std::string& input, bool encrypting) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    EXPECT_EQ(encrypting ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get()), 1);
    // The padding belongs to the operation that was started, so it is set after the init call.
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    return runPkeyOperation(encrypting ? EVP_PKEY_encrypt : EVP_PKEY_decrypt, ctx.get(), input, "RSA failed");
}

// Flips one character in the middle of a Base64 text.
std::string tampered(std::string text) {
    // The middle lies away from any "=" at the end, and the new character is in the Base64
    // alphabet, so a long text still decodes, but to other bytes. An "A" becomes "B" and anything
    // else "A", so the text does change.
    char& c = text[text.size() / 2];
    c = c == 'A' ? 'B' : 'A';
    return text;
}

}  // namespace

class ImportApiTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        makeToken("T1", "rsa");
        ASSERT_EQ(ZKDVerifyPin("123456", "T1"), -1);
    }

    // Loads from the store at each call, so a test sees what the last ZKD call saved.
    Token token() const { return TokenStore(storeDir()).load("T1"); }
    std::string tokenFile() const { return *files::read(storeDir() + "/tokens/T1.token"); }

    // The local CA's answer to a request, by name ("cert", "encCert", ...).
    Issued issue(const std::string& csr, bool enc) {
        const std::string file = path("req.b64");
        // The temporary stream closes at the end of this statement, so the request is complete on
        // disk before the tool reads it.
        std::ofstream(file) << csr;
        std::vector<std::string> args{"issue", "--csr", file};
        if (enc) args.push_back("--enc");
        std::istringstream lines(toolOutput(args));
        Issued out;
        for (std::string line; std::getline(lines, line);) {
            // Splits at the first "=" only, because a Base64 value may end in some: "cert=QUI="
            // gives the name "cert" and the value "QUI=". Lines without "=" are skipped.
            const auto eq = line.find('=');
            if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return out;
    }

    // The request puts a new key into a container of its own and changes the token file;
    // `container`, if given, receives that container's name.
    Issued requestAndIssue(const std::string& alg, bool enc, std::string* container = nullptr) {
        std::string name, csr;
        EXPECT_TRUE(ZKDGenerateP10ByDn("CN=Zhao,O=Corvane Test", alg, 0, name, csr)) << ZKDGetLastError();
        if (container != nullptr) *container = name;
        return issue(csr, enc);
    }

    // The current signing key signs data that the certificate verifies.
    void expectSignsFor(const std::string& certText) {
        // Flag false: the decoded input is the message.
        std::string data = "payload", input = base64::encode(data), signature;
        ASSERT_TRUE(ZKDSignDigest(input, signature, false)) << ZKDGetLastError();
        const Certificate cert = Certificate::fromText(certText);
        EXPECT_TRUE(signer::verifyMessage(cert.publicKey(), data, base64::decode(signature)));
    }

    // The stored encryption key decrypts what was encrypted to the certificate.
    void expectDecryptsFor(const std::string& encCertText) {
        const Certificate encCert = Certificate::fromText(encCertText);
        const Token t = token();
        const Container* c = t.currentContainer();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->enc.certDer, encCert.der());
        // Uses the stored PEM key directly, so the check does not depend on the library's
        // decryption calls or on the login.
        PkeyPtr key = key::fromPem(c->enc.keyPem);
        const std::string secret = "session key 0123456789";
        if (encCert.isSm2()) {
            const std::string sealed = Sm2Cipher(encCert.publicKey()).encrypt(secret);
            EXPECT_EQ(Sm2Cipher(key.get()).decrypt(sealed), secret);
        } else {
            EXPECT_EQ(rsaCrypt(key.get(), rsaCrypt(encCert.publicKey(), secret, true), false), secret);
        }
    }
};

TEST_F(ImportApiTest, SigningCertificateForANewKeyBecomesCurrent) {
    std::string container;
    const Issued rsa = requestAndIssue("RSA", false, &container);
    ASSERT_TRUE(ZKDImportCertFromWEB(rsa.at("cert"), container)) << ZKDGetLastError();
    EXPECT_EQ(token().current, container);
    expectSignsFor(rsa.at("cert"));

    // This time the import gets no container name and has to find the container by the
    // certificate's key.
    const Issued sm2 = requestAndIssue("SM2", false, &container);
    ASSERT_TRUE(ZKDImportCertFromWEB(sm2.at("cert"), "")) << ZKDGetLastError();
    EXPECT_EQ(token().current, container);
    expectSignsFor(sm2.at("cert"));
    // The container that came with T1 and the two requested here.
    EXPECT_EQ(token().containers.size(), 3u);
}

// The ways in which the encryption key reaches the token. Cms and CmsOnPrivate carry the same part
// through different calls, Split passes the key and its session key separately, and Sm2Envelope is
// the one for SM2.
enum class Form { Cms, CmsOnPrivate, Split, Sm2Envelope };

// GoogleTest calls this to print the parameter. The names are in the order of the enum, whose
// value is the index, so a new form needs its name at the same place.
void PrintTo(Form form, std::ostream* os) {
    static const char* const names[] = {"Cms", "CmsOnPrivate", "Split", "Sm2Envelope"};
    *os << names[static_cast<int>(form)];
}

class DoubleImportTest : public ImportApiTest, public ::testing::WithParamInterface<Form> {
protected:
    bool sm2() const { return GetParam() == Form::Sm2Envelope; }

    // Takes a copy because operator[] needs a map it can change; a part that was not issued
    // becomes an empty string. The container name is used by the Cms form alone.
    bool importDouble(Issued in, const std::string& container = "") {
        std::string none;
        switch (GetParam()) {
            case Form::Cms:
                return ZKDImportDoubleCertFromWEB(in["cert"], in["encCert"], in["encPrivate"], container);
            case Form::CmsOnPrivate:
                return ZKDImportRSADoubleCertOnPrivate(in["cert"], in["encCert"], in["encPrivate"], none, none, "CWCA");
            case Form::Split:
                // The last argument is lower case here and upper case above; both spellings must
                // be accepted.
                return ZKDImportRSADoubleCertOnPrivate(in["cert"], in["encCert"], "", in["encEncPri"],
                                                       in["encSessionKey"], "cwca");
            case Form::Sm2Envelope:
                return ZKDImportSM2DoubleCert(in["cert"], in["encCert"], in["envelopData"]);
        }
        return false;
    }

    // The parts that carry the protected key in this form.
    std::vector<std::string> keyParts() const {
        switch (GetParam()) {
            case Form::Split:
                return {"encEncPri", "encSessionKey"};
            case Form::Sm2Envelope:
                return {"envelopData"};
            default:
                return {"encPrivate"};
        }
    }
};

TEST_P(DoubleImportTest, EncryptionKeyIsOpenedAndDecryptsForItsCertificate) {
    std::string container;
    const Issued issued = requestAndIssue(sm2() ? "SM2" : "RSA", true, &container);
    // No container name is passed, so the import itself must choose the one that holds the
    // requested key.
    ASSERT_TRUE(importDouble(issued)) << ZKDGetLastError();
    EXPECT_EQ(token().current, container);
    expectSignsFor(issued.at("cert"));
    expectDecryptsFor(issued.at("encCert"));
}

TEST_P(DoubleImportTest, RefusedImportsLeaveTheTokenFileAsItWas) {
    const std::string alg = sm2() ? "SM2" : "RSA";
    const Issued good = requestAndIssue(alg, true);
    const Issued other = requestAndIssue(alg, true);
    // Read after both requests, since each of them adds a container to the file.
    const std::string before = tokenFile();
    struct Case {
        std::string what;
        Issued input;
        const char* text;
    };
    std::vector<Case> cases;
    // Damages one part at a time and leaves the others intact. Split has two parts and so 2 * 2 +
    // 2 = 6 cases with those added below; the other forms have 4.
    for (const std::string& part : keyParts()) {
        Issued damaged = good;
        damaged[part] = tampered(good.at(part));
        cases.push_back({"tampered " + part, damaged, "数字信封解密失败"});
        Issued misaddressed = good;
        misaddressed[part] = other.at(part);
        cases.push_back({"addressed to another key " + part, misaddressed, "数字信封解密失败"});
    }
    Issued wrongEnc = good;
    // The protected key still opens but does not match this certificate, hence another text than
    // for a damaged key.
    wrongEnc["encCert"] = other.at("encCert");
    cases.push_back({"encryption certificate of another key", wrongEnc, "导入加密证书失败"});
    // A certificate for a key that is not on the token.
    mustTool({"create", "--id", "F1", "--alg", sm2() ? "sm2" : "rsa", "--cert"});
    Issued foreign = good;
    foreign["cert"] = Certificate::fromDer(TokenStore(storeDir()).load("F1").containers[0].sign.certDer).base64();
    cases.push_back({"foreign signing certificate", foreign, "导入证书失败"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(importDouble(c.input));
        EXPECT_EQ(ZKDGetLastError(), c.text);
        // With == inside EXPECT_TRUE, a failure does not print the contents of the token file.
        EXPECT_TRUE(tokenFile() == before);
    }
    // The same input would be accepted with the PIN verified, so the refusal is due to the lost
    // login alone.
    ASSERT_TRUE(ZKDClearSecureState());
    EXPECT_FALSE(importDouble(good));
    EXPECT_EQ(ZKDGetLastError(), "用户没有登录");
    EXPECT_TRUE(tokenFile() == before);
}

INSTANTIATE_TEST_SUITE_P(Forms, DoubleImportTest,
                         ::testing::Values(Form::Cms, Form::CmsOnPrivate, Form::Split, Form::Sm2Envelope));

TEST_F(ImportApiTest, NamedContainerMustHoldTheKey) {
    std::string first, second;
    const Issued a = requestAndIssue("RSA", false, &first);
    requestAndIssue("RSA", false, &second);
    const std::string before = tokenFile();
    // The container exists but holds the key of the second request, so the certificate does not
    // fit it.
    EXPECT_FALSE(ZKDImportCertFromWEB(a.at("cert"), second));
    EXPECT_EQ(ZKDGetLastError(), "导入证书失败");
    EXPECT_FALSE(ZKDImportCertFromWEB(a.at("cert"), "container99"));
    EXPECT_EQ(ZKDGetLastError(), "容器不存在");
    EXPECT_FALSE(ZKDImportCertFromWEB("not a certificate", ""));
    EXPECT_EQ(ZKDGetLastError(), "无效的参数");
    EXPECT_TRUE(tokenFile() == before);
}

class RenewalTest : public ImportApiTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RenewalTest, RenewedCertificateReplacesTheOldContainer) {
    const std::string alg = GetParam();
    std::string name = "Wang", doc = "3301", csr;
    ASSERT_TRUE(ZKDRequestP10OnRenewal(name, doc, alg, "", csr)) << ZKDGetLastError();
    Issued issued = issue(csr, true);
    // Read after the renewal request, which has already added the new key; the refused imports
    // must keep that key as well as the old one.
    const std::string before = tokenFile();
    // The protected key has another name for each algorithm but goes into the same argument of the
    // import.
    std::string encKey = alg == "SM2" ? issued["envelopData"] : issued["encPrivate"], none;

    // A damaged key, or a certificate that renews nothing, leaves the old one in use.
    std::string bad = tampered(encKey);
    EXPECT_FALSE(ZKDImportCertOnRenewal(issued["cert"], issued["encCert"], bad, none, none, alg, ""));
    EXPECT_EQ(ZKDGetLastError(), "数字信封解密失败");
    std::string current;
    ASSERT_TRUE(ZKDGetCertData(current));
    // This certificate fits a key on the token, but that key was not requested as a renewal. The
    // algorithm is "RSA" in both runs because T1 began with an RSA key.
    EXPECT_FALSE(ZKDImportCertOnRenewal(current, "", "", none, none, "RSA", ""));
    EXPECT_EQ(ZKDGetLastError(), "导入证书失败");
    // The certificate is a good one; the algorithm name is what is refused.
    EXPECT_FALSE(ZKDImportCertOnRenewal(issued["cert"], "", "", none, none, "ECC", ""));
    EXPECT_EQ(ZKDGetLastError(), "不支持的服务");
    EXPECT_TRUE(tokenFile() == before);
    expectSignsFor(current);

    ASSERT_TRUE(ZKDImportCertOnRenewal(issued["cert"], issued["encCert"], encKey, none, none, alg, ""))
        << ZKDGetLastError();
    const Token t = token();
    // The old container is gone and the new one no longer has its renewal mark, so it counts as an
    // ordinary container.
    ASSERT_EQ(t.containers.size(), 1u);
    EXPECT_EQ(t.current, "container2");
    EXPECT_TRUE(t.containers[0].renews.empty());
    expectSignsFor(issued.at("cert"));
    expectDecryptsFor(issued.at("encCert"));
}

TEST_P(RenewalTest, SplitKeyAndSigningCertificateAloneRenewToo) {
    const std::string alg = GetParam();
    std::string name = "Wang", doc = "3301", csr, none;
    ASSERT_TRUE(ZKDRequestP10OnRenewal(name, doc, alg, "cwca", csr));
    Issued issued = issue(csr, true);
    // RSA covers the key sent in two parts, SM2 the signing certificate alone, after which the
    // container has no encryption key.
    if (alg == "RSA") {
        ASSERT_TRUE(ZKDImportCertOnRenewal(issued["cert"], issued["encCert"], "", issued["encEncPri"],
                                           issued["encSessionKey"], alg, "cwca"))
            << ZKDGetLastError();
        expectDecryptsFor(issued.at("encCert"));
    } else {
        ASSERT_TRUE(ZKDImportCertOnRenewal(issued["cert"], "", "", none, none, alg, "cwca")) << ZKDGetLastError();
        const Token t = token();
        ASSERT_NE(t.currentContainer(), nullptr);
        EXPECT_TRUE(t.currentContainer()->enc.empty());
    }
    // In both cases the old container is replaced, even when no encryption key came with the
    // renewal.
    EXPECT_EQ(ZKDGetContainers(), "container2");
    expectSignsFor(issued.at("cert"));
}

INSTANTIATE_TEST_SUITE_P(Algorithms, RenewalTest, ::testing::Values("RSA", "SM2"));
