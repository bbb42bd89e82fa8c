/*
 * Runs the CHttpClient exchanges against a fake platform and pins their paths, exact JSON bodies,
 * header order, log lines and error results. A job begins with a start request that fills digest,
 * key, keys and index; each sign request sends the last three back and has them replaced by the
 * reply, until flag turns true. Tests call start() first, because it creates the platform and
 * routes port 80 to it. The failure tests run one table of exchanges through each kind of failure,
 * so every exchange is held to the same rules.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CloudTestEnv.h"
#include "FakePlatform.h"
#include "HttplibPeer.h"
#include "HttpClient.h"

namespace {

using cloudtest::customHeaders;
using fakes::FakePlatform;
using fakes::RecordedRequest;

const std::string kService = std::string("http://") + cloudtest::kPlatformHost;
const std::string kJson = "Content-Type: application/json";

class PlatformExchange : public cloudtest::CloudTest {
protected:
    // digests sets how many sign rounds the job takes: after start(3) the third ResponseSign
    // raises the flag, after start(1) the first one does.
    void start(int digests) {
        platform = std::make_unique<FakePlatform>(digests);
        route(cloudtest::kPlatformHost, 80, platform->port());
    }

    // The request's lines the client chose, with its token checked against
    // the body that arrived.
    static void expectSigned(const RecordedRequest& req, bool tokenFirst) {
        // The token is worked out again from the body as received, so it matches only if the
        // client made it from exactly the bytes it sent.
        const std::string token = CHttpClient::MakeDoriToken(req.body);
        // The start and form requests send the token before the content type, the sign requests
        // after it. Comparing whole lists also rules out extra custom headers.
        const auto expected =
            tokenFirst ? std::vector<std::string>{token, kJson} : std::vector<std::string>{kJson, token};
        EXPECT_EQ(customHeaders(req), expected);
    }

    std::unique_ptr<FakePlatform> platform;
    // These starting values match nothing the platform sends, so an output that a call failed to
    // fill stands out in the checks.
    std::string digest = "untouched", key = "untouched", keys = "untouched";
    int index = -7;
    bool flag = false;
};

TEST_F(PlatformExchange, DocumentJobRunsToTheEndFlag) {
    start(3);
    // The log may already hold text from earlier tests. Its length is taken now so that only what
    // this job adds is searched later.
    const size_t logSize = cloudtest::logText("Corvane.log").size();
    CResult r = CHttpClient::RequestDigest(R"({"contractId":"c-1","pages":[1,2]})", "DORI-0001", "Q0VSVA==", kService,
                                           digest, key, keys, index, DOCUMENT_PDF);
    ASSERT_EQ(r.ErrorCode(), 0);
    EXPECT_EQ(r.GetErrorMsg(), "成功");
    EXPECT_EQ(digest, "digest-1");
    EXPECT_EQ(key, "key-1");
    EXPECT_EQ(keys, "keys-1");
    EXPECT_EQ(index, 0);
    int rounds = 0;
    // The limit of 10 ends the loop should the flag never come; the check on rounds then fails.
    while (!flag && rounds < 10) {
        ++rounds;
        // key, keys and index are both input and output. Round 1 sends key-1 and receives key-2,
        // round 2 sends key-2, and round 3 leaves key-4 behind, the value checked below.
        r = CHttpClient::ResponseSign("sig-" + std::to_string(rounds), key, keys, kService, digest, flag, index);
        ASSERT_EQ(r.ErrorCode(), 0);
    }
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(key, "key-4");

    const auto requests = platform->requests();
    // One start request and three sign requests; requests[2] is therefore the second sign round,
    // which carries key-2 and index 1.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].target, "/contract/ukeysign/start");
    // The first argument lands in signBean as raw JSON, while the token number and the certificate
    // are wrapped as JSON strings.
    EXPECT_EQ(requests[0].body,
              R"({"signBean":{"contractId":"c-1","pages":[1,2]},"doriNo":"DORI-0001","base64CertData":"Q0VSVA=="})");
    expectSigned(requests[0], true);
    EXPECT_EQ(requests[2].target, "/contract/ukeysign/sign");
    EXPECT_EQ(requests[2].body, R"({"base64SignedData":"sig-2","key":"key-2","keys":"keys-2","index":1})");
    expectSigned(requests[2], false);

    const std::string log = cloudtest::logText("Corvane.log").substr(logSize);
    EXPECT_NE(log.find("RequestDigest url:" + kService + "/contract/ukeysign/start"), std::string::npos);
    EXPECT_NE(log.find("ResponseSign Response:" + FakePlatform::digestReply(3)), std::string::npos);
    // Here the complete log files are searched, not just the part added by this job, since the
    // salt must not turn up in any of them.
    for (const char* file : {"Pellix.log", "Corvane.log", "Corvane_error.log"})
        EXPECT_EQ(cloudtest::logText(file).find(cloudtest::kSalt), std::string::npos) << file;
}

TEST_F(PlatformExchange, IdentificationJobLeavesOutTheTokenNumber) {
    start(1);
    ASSERT_EQ(CHttpClient::RequestDigestToIdentification(R"({"id":7})", "DORI-0001", "Q0VSVA==", kService, digest, key,
                                                         keys, index)
                  .ErrorCode(),
              0);
    EXPECT_EQ(digest, "digest-1");
    ASSERT_EQ(CHttpClient::ResponseSignToIdentification("sig", key, keys, kService, digest, flag, index).ErrorCode(),
              0);
    EXPECT_TRUE(flag);
    const auto requests = platform->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/corp/ukeysign/start");
    // The token number was passed to the call but must not appear in the body, unlike in the
    // document job.
    EXPECT_EQ(requests[0].body, R"({"signBean":{"id":7},"base64CertData":"Q0VSVA=="})");
    expectSigned(requests[0], true);
    EXPECT_EQ(requests[1].target, "/corp/ukeysign/sign");
    EXPECT_EQ(requests[1].body, R"({"base64SignedData":"sig","key":"key-1","keys":"keys-1","index":0})");
    expectSigned(requests[1], false);
}

TEST_F(PlatformExchange, FormVerificationSendsItsFourTexts) {
    start(1);
    const CResult r = CHttpClient::ResponseToFormVerify("ZGF0YQ==", "seal-9", "DORI-0001", kService, "user \"q\"");
    EXPECT_EQ(r.ErrorCode(), 0);
    const auto requests = platform->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/binary/signbyukey");
    // The quotes in the user id have to arrive escaped, otherwise they would end the JSON string
    // early.
    EXPECT_EQ(requests[0].body, R"({"sealId":"seal-9","data":"ZGF0YQ==","doriNo":"DORI-0001","userId":"user \"q\""})");
    expectSigned(requests[0], true);
}

TEST_F(PlatformExchange, ServiceAddressIsUsedAsGiven) {
    start(1);
    ASSERT_EQ(
        CHttpClient::RequestDigest("{}", "D", "C", kService + "/", digest, key, keys, index, DOCUMENT_PDF).ErrorCode(),
        0);
    ASSERT_EQ(platform->requests().size(), 1u);
    // Address and path are joined as they are, so a trailing slash in the address gives a double
    // slash in the target.
    EXPECT_EQ(platform->requests()[0].target, "//contract/ukeysign/start");
}

TEST_F(PlatformExchange, TextsAreSentUnchecked) {
    start(1);
    // The first text is no valid JSON and still goes out verbatim. The second is 3 bytes long but
    // is sent as "D", because it ends at its NUL. The results are ignored, as only the bodies sent
    // matter here.
    CHttpClient::RequestDigest("{not json", std::string("D\0X", 3), "C", kService, digest, key, keys, index,
                               DOCUMENT_PDF_AND_OFD);
    index = -1;
    CHttpClient::ResponseSign("s", key, keys, kService, digest, flag, index);
    const auto requests = platform->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, R"({"signBean":{not json,"doriNo":"D","base64CertData":"C"})");
    EXPECT_EQ(requests[1].body, R"({"base64SignedData":"s","key":"key-1","keys":"keys-1","index":-1})");
}

TEST_F(PlatformExchange, IndexBeyondIntComesBackNegative) {
    start(1);
    // 4294967295 fits an unsigned 32-bit number but not an int, so the caller sees the same 32
    // bits as -1.
    platform->replyWith({200, R"({"code":0,"result":{"digest":"d","index":4294967295}})"});
    ASSERT_EQ(CHttpClient::RequestDigest("{}", "D", "C", kService, digest, key, keys, index, DOCUMENT_PDF).ErrorCode(),
              0);
    EXPECT_EQ(index, -1);
}

// Each exchange as the failure tests drive it.
struct Exchange {
    const char* name;
    // The code reported when no reply is obtained: 43 for the start and form requests, 44 for the
    // sign requests.
    int transferCode;
    // Both line fields are line numbers inside HttpClient.cpp as the error location reports them.
    // An edit there that moves the reporting lines means updating this table.
    int transferLine;
    int platformLine;
    // Takes the service address, so the same exchange can run over http or https.
    std::function<CResult(const std::string& service)> call;
};

const std::vector<Exchange>& exchanges() {
    // Built on first use, so the list is ready when the suite is instantiated during static
    // initialisation, whatever order that runs in.
    static const std::vector<Exchange> all = {
        {"RequestDigest", 43, 219, 227,
         [](const std::string& s) {
             std::string d = "u", k = "u", ks = "u";
             int i = -7;
             const CResult r = CHttpClient::RequestDigest("{}", "D", "C", s, d, k, ks, i, DOCUMENT_OFD);
             // Checked inside the call, so each failure test also proves that a failed exchange
             // leaves the caller's outputs as they were.
             EXPECT_TRUE(d == "u" && k == "u" && ks == "u" && i == -7);
             return r;
         }},
        {"ResponseSign", 44, 261, 269,
         [](const std::string& s) {
             std::string d = "u", k = "u", ks = "u";
             int i = -7;
             // Starts as true so that a failure which cleared the flag would be noticed.
             bool f = true;
             const CResult r = CHttpClient::ResponseSign("sig", k, ks, s, d, f, i);
             EXPECT_TRUE(d == "u" && k == "u" && ks == "u" && i == -7 && f);
             return r;
         }},
        {"RequestDigestToIdentification", 43, 302, 310,
         [](const std::string& s) {
             std::string d = "u", k = "u", ks = "u";
             int i = -7;
             const CResult r = CHttpClient::RequestDigestToIdentification("{}", "D", "C", s, d, k, ks, i);
             EXPECT_TRUE(d == "u" && k == "u" && ks == "u" && i == -7);
             return r;
         }},
        {"ResponseSignToIdentification", 44, 343, 350,
         [](const std::string& s) {
             std::string d = "u", k = "u", ks = "u";
             int i = -7;
             bool f = true;
             const CResult r = CHttpClient::ResponseSignToIdentification("sig", k, ks, s, d, f, i);
             EXPECT_TRUE(d == "u" && k == "u" && ks == "u" && i == -7 && f);
             return r;
         }},
        {"ResponseToFormVerify", 43, 386, 393,
         [](const std::string& s) { return CHttpClient::ResponseToFormVerify("d", "s", "D", s, "u"); }},
    };
    return all;
}

std::string location(const char* function, int line) {
    // The location text uses \r\n after each of its three parts, including the last, and is
    // compared in full.
    return std::string("[FileName]:HttpClient.cpp\r\n[functionName]:") + function +
           "\r\n[Line]:" + std::to_string(line) + "\r\n";
}

class PlatformFailure : public PlatformExchange, public ::testing::WithParamInterface<Exchange> {};

TEST_P(PlatformFailure, PlatformMessageIsPassedOn) {
    start(1);
    platform->failWith(7, "该合同已签署");
    const CResult r = GetParam().call(kService);
    // The platform's own code, 7 here, is not handed on; the caller gets 999 and only the message
    // passes through unchanged.
    EXPECT_EQ(r.ErrorCode(), 999);
    EXPECT_EQ(r.GetErrorMsg(), "该合同已签署");
    EXPECT_EQ(r.GetErrorLocation(), location(GetParam().name, GetParam().platformLine));
}

TEST_P(PlatformFailure, CodeWithoutMessageGivesAnEmptyText) {
    start(1);
    platform->replyWith({200, R"({"code":7})"});
    const CResult r = GetParam().call(kService);
    EXPECT_EQ(r.ErrorCode(), 999);
    EXPECT_EQ(r.GetErrorMsg(), "");
}

TEST_P(PlatformFailure, ReplyWithoutCodeIsNoSuccess) {
    start(1);
    platform->replyWith({500, "<html><body>Internal Server Error</body></html>", "text/html"});
    // The transfer itself succeeds despite status 500. It is the missing code that makes the
    // result 999 and not the transfer code.
    EXPECT_EQ(GetParam().call(kService).ErrorCode(), 999);
}

TEST_P(PlatformFailure, TransferFailureHasTheExchangeCode) {
    start(1);
    platform->setSilent(true);
    settings.transferTimeoutCap = 1;
    install();
    const CResult r = GetParam().call(kService);
    EXPECT_EQ(r.ErrorCode(), GetParam().transferCode);
    // The text goes with the code: 43 says that the digest request failed, 44 that sending the
    // signature failed.
    EXPECT_EQ(r.GetErrorMsg(), GetParam().transferCode == 43 ? "摘要请求失败" : "签名发送失败");
    EXPECT_EQ(r.GetErrorLocation(), location(GetParam().name, GetParam().transferLine));
}

TEST_P(PlatformFailure, UnverifiedPlatformIsATransferFailure) {
    // start() is not needed here, as it would route only port 80. The peer gets no handlers
    // because the exchange has to end at the certificate check.
    fakes::HttplibPeer peer(&cloudtest::certs().untrusted);
    peer.start();
    route(cloudtest::kPlatformHost, 443, peer.port());
    const CResult r = GetParam().call(std::string("https://") + cloudtest::kPlatformHost);
    EXPECT_EQ(r.ErrorCode(), GetParam().transferCode);
}

INSTANTIATE_TEST_SUITE_P(Exchanges, PlatformFailure, ::testing::ValuesIn(exchanges()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
