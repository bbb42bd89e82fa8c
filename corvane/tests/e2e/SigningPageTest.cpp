// The sample signing page in a real browser: served from a listed origin,
// it finds the service, verifies the PIN that is typed in, signs the typed
// text and shows the signature with the certificate; the signature is
// checked here with OpenSSL against the token's own certificate. It says
// what failed, clears what no longer holds when the service stops and
// connects again when it is back. A driver page of the same origin types
// and clicks in the sample page's frame.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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
const std::string kBareToken = "BARETOKEN";  // holds no certificate

// The driver's frame around the sample page and its helpers: `element`,
// `until(ready, then)`, `post(path, body)`, `done(id)` (a result shows and is
// no longer "…") and `tokens()` (the listed token ids).
std::string DriverStart(int servicePort) {
    return R"(<!doctype html><meta charset="utf-8"><title>driver</title>
<iframe id="page" src="/index.html?ports=)" +
           std::to_string(servicePort) + R"("></iframe><script>
const frame = document.getElementById("page");
const post = (path, body) => fetch(path, {method: "POST", body: JSON.stringify(body)});
function until(ready, then) {
  const timer = setInterval(() => { if (ready()) { clearInterval(timer); then(); } }, 100);
}
let page;
const element = (id) => page.getElementById(id);
const done = (id) => !["", "…"].includes(element(id).textContent);
const tokens = () => Array.from(element("token").options, (option) => option.value);
const choose = (token) => {
  element("token").value = token;
  element("token").dispatchEvent(new Event("change"));
};
const click = (button, result, then) => {
  element(button).click();
  until(() => done(result), then);
};
)";
}

// A wrong PIN, a failed sign after a good one, the service stopped and
// started again; what the page shows at each step goes to /wrong-pin,
// /failed-sign, /stopped and /back.
std::string FailuresDriverFor(int servicePort) {
    return DriverStart(servicePort) + R"(
const stopped = () => element("status").classList.contains("failed");
frame.onload = () => {
  page = frame.contentDocument;
  until(() => tokens().includes(")" +
           kToken + R"("), () => {
    choose(")" +
           kToken + R"(");
    element("pin").value = "000000";
    click("verify", "pin-result", () => {
      post("/wrong-pin", {pin: element("pin-result").textContent});
      element("pin").value = ")" +
           kPin + R"(";
      click("verify", "pin-result", () => click("sign", "sign-result", () => {
        const firstSignature = element("signature").textContent;
        choose(")" +
           kBareToken + R"(");
        element("text").value = "another text";
        click("sign", "sign-result", () => {
          const failed = {sign: element("sign-result").textContent, signature: element("signature").textContent,
                          certificate: element("certificate").textContent, firstSignature};
          choose(")" +
           kToken + R"(");
          element("pin").value = ")" +
           kPin + R"(";
          click("verify", "pin-result", () => {
            failed.pinBeforeStop = element("pin-result").textContent;
            post("/failed-sign", failed);
            until(stopped, () => {
              const cleared = {status: element("status").textContent, tokens: tokens(),
                               pin: element("pin-result").textContent};
              click("sign", "sign-result", () => {
                cleared.sign = element("sign-result").textContent;
                post("/stopped", cleared);
                until(() => tokens().includes(")" +
           kToken + R"("),
                      () => post("/back", {status: element("status").textContent, tokens: tokens()}));
              });
            });
          });
        });
      }));
    });
  });
};
</script>)";
}

// Waits in the sample page's frame for the token, types the PIN, verifies
// it, types the text and signs; reports what the page shows to /signed,
// then the token list once a second token has come in to /listed.
std::string DriverFor(int servicePort) {
    return DriverStart(servicePort) + R"(
frame.onload = () => {
  page = frame.contentDocument;
  until(() => tokens().includes(")" +
           kToken + R"("), () => {
    element("token").value = ")" +
           kToken + R"(";
    element("pin").value = ")" +
           kPin + R"(";
    click("verify", "pin-result", () => {
      element("text").value = ")" +
           kText + R"(";
      click("sign", "sign-result", () => {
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

class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::BrowserAvailable()) GTEST_SKIP() << "no browser";
    }

    // The report posted to `path`; fails the test when none comes.
    rapidjson::Document Report(const e2e::BrowserSite& site, const std::string& path) {
        rapidjson::Document report;
        report.Parse(site.AwaitReport(path, std::chrono::seconds(60)).c_str());
        EXPECT_TRUE(report.IsObject()) << path << ": " << e2e::FileText(m_dir.path() + "/browser.err");
        return report;
    }

    pellix::test::TempDir m_dir;
    e2e::TestBed bed;
};

class SigningPageTest : public PageTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(SigningPageTest, VerifiesThePinSignsTheTextAndFollowsTheTokens) {
    bed.tokens().Run({"create", "--id", kToken, "--pin", kPin, "--alg", GetParam().alg, "--cert", "--insert"});
    bed.tokens().Run({"create", "--id", kLaterToken, "--alg", GetParam().alg, "--cert"});
    const e2e::ReservedPort reserved;
    const int servicePort = reserved.port();
    e2e::BrowserSite site;
    site.AddFolder(kPageDir);
    site.AddPage("/driver.html", DriverFor(servicePort));
    site.Start();
    const auto service = bed.Start({{servicePort}, R"("allowedOrigins":[")" + site.origin() + R"("])"});
    const auto browser = e2e::OpenInBrowser(site.origin() + "/driver.html", m_dir.path());

    const rapidjson::Document signedReport = Report(site, "/signed");
    ASSERT_TRUE(signedReport.IsObject());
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
    const rapidjson::Document listedReport = Report(site, "/listed");
    ASSERT_TRUE(listedReport.IsObject());
    EXPECT_EQ(Member(listedReport, "events"), "Token " + kLaterToken + " inserted");
    browser->Stop();
}

// The listed token ids, sorted, each followed by ";".
std::string Tokens(const rapidjson::Document& report) {
    if (!report.HasMember("tokens") || !report["tokens"].IsArray()) return "?";
    std::vector<std::string> ids;
    for (const auto& token : report["tokens"].GetArray()) ids.emplace_back(token.GetString());
    std::sort(ids.begin(), ids.end());
    std::string listed;
    for (const auto& id : ids) listed += id + ";";
    return listed;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

using SigningPageFailuresTest = PageTest;

// Each failure in English with the service's own words; nothing stale stays
// beside a failure or after the service stopped; the page comes back with it.
TEST_F(SigningPageFailuresTest, SaysWhatFailedClearsWhatNoLongerHoldsAndReconnects) {
    bed.tokens().Run({"create", "--id", kToken, "--pin", kPin, "--alg", "rsa", "--cert", "--insert"});
    bed.tokens().Run({"create", "--id", kBareToken, "--pin", kPin, "--alg", "rsa", "--insert"});
    const e2e::ReservedPort reserved;
    const int servicePort = reserved.port();
    e2e::BrowserSite site;
    site.AddFolder(kPageDir);
    site.AddPage("/driver.html", FailuresDriverFor(servicePort));
    site.Start();
    const e2e::ServiceConfig config{{servicePort}, R"("allowedOrigins":[")" + site.origin() + R"("])"};
    auto service = bed.Start(config);
    const auto browser = e2e::OpenInBrowser(site.origin() + "/driver.html", m_dir.path());

    const rapidjson::Document wrongPin = Report(site, "/wrong-pin");
    const std::string pinText = Member(wrongPin, "pin");
    EXPECT_TRUE(StartsWith(pinText, "The PIN was not verified. The service says: ")) << pinText;
    EXPECT_NE(pinText.find("密码不正确"), std::string::npos) << pinText;

    const rapidjson::Document failedSign = Report(site, "/failed-sign");
    EXPECT_FALSE(Member(failedSign, "firstSignature").empty());
    EXPECT_TRUE(StartsWith(Member(failedSign, "sign"), "The text was not signed. The service says: "))
        << Member(failedSign, "sign");
    EXPECT_EQ(Member(failedSign, "signature"), "");
    EXPECT_EQ(Member(failedSign, "certificate"), "");
    EXPECT_EQ(Member(failedSign, "pinBeforeStop"), "PIN verified.");

    service->Stop();
    const rapidjson::Document stopped = Report(site, "/stopped");
    const std::string notRunning =
        "The signing service is not running. Start it; this page connects to it as soon as it runs.";
    EXPECT_EQ(Member(stopped, "status"), notRunning);
    EXPECT_EQ(Tokens(stopped), "");
    EXPECT_EQ(Member(stopped, "pin"), "");
    EXPECT_EQ(Member(stopped, "sign"), "The text was not signed. " + notRunning);

    service = bed.Start(config);
    const rapidjson::Document back = Report(site, "/back");
    EXPECT_EQ(Member(back, "status"), "Connected to the signing service.");
    EXPECT_EQ(Tokens(back), kBareToken + ";" + kToken + ";");
    browser->Stop();
}

INSTANTIATE_TEST_SUITE_P(Algorithms, SigningPageTest, ::testing::Values(PageCase{"rsa", false}, PageCase{"sm2", true}),
                         [](const auto& info) { return std::string(info.param.alg); });

}  // namespace
