// Every request the service takes up is answered: a reply larger than a
// connection may hold unsent comes back as an error carrying the request's
// id, and the connection goes on.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LogScan.h"
#include "Pellix.h"
#include "RawClient.h"
#include "Rpc.h"
#include "TestBed.h"
#include "WsClient.h"

namespace {

using namespace std::chrono_literals;

const std::string kToken = "TOKENA";
const std::string kPin = "PinLarge5521";
// The default of maxQueuedBytes.
constexpr size_t kDefaultQueueCap = 16U << 20;

// An envelope of `content` for the certificate given as Base64 DER, made
// in this process by the key-access library.
std::string EnvelopeFor(std::string base64Der, std::string content) {
    std::string envelope;
    EXPECT_TRUE(ZKDEncryptEnvelop(base64Der, content, envelope)) << ZKDGetLastError();
    return envelope;
}

// The success reply of "envelopedDecData" with `data` as JSON writes it.
std::string DecryptedReply(const std::string& jsonData) {
    return e2e::Reply(R"({"code":0,"data":")" + jsonData + R"(","message":"SUCCESS","method":"decryptEnvelop"})");
}

std::string TooLarge(size_t replyBytes, size_t cap) {
    return "reply too large: " + std::to_string(replyBytes) + " bytes, more than maxQueuedBytes (" +
           std::to_string(cap) + ")";
}

class LargeReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        bed.tokens().Run({"create", "--id", kToken, "--pin", kPin, "--alg", "rsa", "--cert", "--double", "--insert"});
    }

    e2e::TestBed bed;
};

// 2,900,000 control bytes, each written as \u0001: a reply of 17.4 MB, past
// the default cap, to a request of 3.87 MB, under the default message cap.
TEST_F(LargeReplyTest, ReplyPastTheQueueCapIsAnsweredWithAnErrorAndTheConnectionGoesOn) {
    const auto service = bed.Start();
    e2e::WsClient client(service->port());
    const std::string certificate = e2e::ResultOf(client.Call(e2e::Request("getEncCertData")))["Base64EncCertData"];
    ASSERT_FALSE(certificate.empty());
    const auto open = [&](const std::string& content) {
        const std::string envelope = EnvelopeFor(certificate, content);
        return client.Call(e2e::Request("envelopedDecData", e2e::NamedParams({{"encData", envelope}, {"pin", kPin}})));
    };

    const std::string controls(2900000, '\x01');
    const size_t replyBytes = DecryptedReply("").size() + controls.size() * std::string("\\u0001").size();
    EXPECT_EQ(open(controls), e2e::FaultReply(-32000, TooLarge(replyBytes, kDefaultQueueCap)));
    EXPECT_EQ(open("after the large one"), DecryptedReply("after the large one"));
}

// The error echoes the request's id: with an id past the cap itself, it
// cannot be sent either, and the connection is dropped with the reason in
// the log. Other clients are served on.
TEST_F(LargeReplyTest, ErrorPastTheQueueCapDropsItsConnectionWithTheReasonLogged) {
    constexpr size_t kCap = 1U << 20;
    const auto service = bed.Start({{}, R"("maxQueuedBytes":1048576)"});
    e2e::WsClient other(service->port());
    const size_t replyOfEmptyId = other.Call(e2e::VersionRequestOfSize(0)).size();

    constexpr size_t kIdBytes = kCap + 1000;
    e2e::RawClient client(service->port());
    ASSERT_TRUE(client.SendText(e2e::VersionRequestOfSize(kIdBytes)));
    EXPECT_TRUE(client.WaitClosedByService(30s));

    const std::string error = R"({"jsonrpc":"2.0","id":")" + std::string(kIdBytes, 'i') +
                              R"(","error":{"code":-32000,"message":")" + TooLarge(replyOfEmptyId + kIdBytes, kCap) +
                              R"("}})";
    const std::string log = e2e::FileText(service->appDir() + "/Logs/Corvane.log");
    EXPECT_NE(log.find("connection dropped: a message of " + std::to_string(error.size()) +
                       " bytes for it is more than maxQueuedBytes (" + std::to_string(kCap) + ")"),
              std::string::npos);
    EXPECT_NE(other.Call(e2e::Request("getVersion")).find(R"("method":"getVersion")"), std::string::npos);
}

}  // namespace
