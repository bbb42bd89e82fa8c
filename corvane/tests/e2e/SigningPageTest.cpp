// The sample signing page in a real browser: served from a listed origin,
// it finds the service, verifies the PIN that is typed in, signs the typed
// text and shows the signature with the certificate; the signature is
// checked here with OpenSSL against the token's own certificate. A driver
// page of the same origin types and clicks in the sample page's frame.
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "BrowserSite.h"
#include "LogScan.h"
#include "Ports.h"
#include "SignatureCheck.h"
#include "support/TempDir.h"
#include "TestBed.h"

namespace {

const std::string kPageDir = CORVANE_E2E_SIGNING_PAGE_DIR;
const std::string kToken = "PAGETOKEN";
const std::string kLaterToken = "LATERTOKEN";
const std::string kPin = "Page4711";
const std::string kText = "合同 #7: agreed";

// Waits in the sample page's frame for the token, types the PIN, verifies
// it, types the text and signs; reports what the page shows to /signed,
// then the token list once a second token has come in to /listed.
std::string DriverFor(int servicePort) {
    return R"(<!doctype html><meta charset="utf-8"><title>driver</title>
<iframe id="page" src="/index.html?ports=)" +
           std::to_string(servicePort) + R"("></iframe><script>
const frame = document.getElementById("page");
const post = (path, body) => fetch(path, {method: "POST", body: JSON.stringify(body)});
function until(ready, then) {
  const timer = setInterval(() => { if (ready()) { clearInterval(timer); then(); } }, 100);
}
frame.onload = () => {
  const page = frame.contentDocument;
  const element = (id) => page.getElementById(id);
  const done = (id) => !["", "…"].includes(element(id).textContent);
  const tokens = () => Array.from(element("token").options, (option) => option.value);
  until(() => tokens().includes(")" +
           kToken + R"("), () => {
    element("token").value = ")" +
           kToken + R"(";
    element("pin").value = ")" +
           kPin + R"(";
    element("verify").click();
    until(() => done("pin-result"), () => {
      element("text").value = ")" +
           kText + R"(";
      element("sign").click();
      until(() => done("sign-result"), () => {
        post("/signed", {pin: element("pin-result").textContent, sign: element("sign-result").textContent,
                         signature: element("signature").textContent,
                         certificate: element("certificate").textContent});
        until(() => tokens().includes(")" +
           kLaterToken + R"("),
              () => post("/listed", {tokens: tokens(), events: element("events").textContent}));
      });
    });
  });
};
</script>)";
}

std::string Member(const rapidjson::Document& report, const char* name) {
    return report.HasMember(name) && report[name].IsString() ? report[name].GetString() : std::string();
}

// The Base64 body of a PEM certificate as the page shows it.
std::string PemBody(std::string pem) {
    for (const char* armour : {"-----BEGIN CERTIFICATE-----", "-----END CERTIFICATE-----"}) {
        const auto at = pem.find(armour);
        if (at != std::string::npos) pem.erase(at, std::string(armour).size());
    }
    std::string body;
    for (char c : pem)
        if (c != '\n') body += c;
    return body;
}

// True when `p7Base64` is a SignedData holding exactly `text`, signed under
// its messageDigest attribute with the key of `certificate` (Base64 DER).
bool SignedDataVerifies(const std::string& p7Base64, const std::string& certificate, const std::string& text) {
    const auto parts = fakes::ReadSignedData(p7Base64);
    return parts && parts->content == text && parts->messageDigest == fakes::Sm3(text) &&
           fakes::SignatureMatches(certificate, parts->signedAttributes, parts->signature, fakes::Reading::TextMessage);
}

struct PageCase {
    const char* alg;
    bool signedData;  // SM2 signs the text into a SignedData; RSA signs its digest
};

class SigningPageTest : public ::testing::TestWithParam<PageCase> {
protected:
    void SetUp() override {
        if (!e2e::BrowserAvailable()) GTEST_SKIP() << "no browser";
    }

    pellix::test::TempDir m_dir;
    e2e::TestBed bed;
};

TEST_P(SigningPageTest, VerifiesThePinSignsTheTextAndFollowsTheTokens) {
    bed.tokens().Run({"create", "--id", kToken, "--pin", kPin, "--alg", GetParam().alg, "--cert", "--insert"});
    bed.tokens().Run({"create", "--id", kLaterToken, "--alg", GetParam().alg, "--cert"});
    const int servicePort = e2e::FreePort();
    e2e::BrowserSite site;
    site.AddFolder(kPageDir);
    site.AddPage("/driver.html", DriverFor(servicePort));
    site.Start();
    const auto service = bed.Start({{servicePort}, R"("allowedOrigins":[")" + site.origin() + R"("])"});
    const auto browser = e2e::OpenInBrowser(site.origin() + "/driver.html", m_dir.path());

    rapidjson::Document signedReport;
    signedReport.Parse(site.AwaitReport("/signed", std::chrono::seconds(60)).c_str());
    ASSERT_TRUE(signedReport.IsObject()) << e2e::FileText(m_dir.path() + "/browser.err");
    EXPECT_EQ(Member(signedReport, "pin"), "PIN verified.");
    EXPECT_EQ(Member(signedReport, "sign"), "Signed.");
    const std::string certificate = PemBody(Member(signedReport, "certificate"));
    EXPECT_EQ(certificate, bed.CurrentCertificate());
    const std::string signature = Member(signedReport, "signature");
    if (GetParam().signedData)
        EXPECT_TRUE(SignedDataVerifies(signature, certificate, kText));
    else
        EXPECT_TRUE(fakes::SignatureMatches(certificate, kText, signature, fakes::Reading::TextMessage));

    bed.tokens().Insert(kLaterToken);
    rapidjson::Document listedReport;
    listedReport.Parse(site.AwaitReport("/listed", std::chrono::seconds(30)).c_str());
    ASSERT_TRUE(listedReport.IsObject());
    EXPECT_EQ(Member(listedReport, "events"), "Token " + kLaterToken + " inserted");
    browser->Stop();
}

INSTANTIATE_TEST_SUITE_P(Algorithms, SigningPageTest, ::testing::Values(PageCase{"rsa", false}, PageCase{"sm2", true}),
                         [](const auto& info) { return std::string(info.param.alg); });

}  // namespace
