/*
 * Runs the service from a test bed and sends it calls over one WebSocket connection. Start has to
 * come first, since it makes the client that Call, and through it the other helpers, use.
 */
#include "MethodFixture.h"

#include "Rpc.h"
#include "SignatureCheck.h"

namespace e2e {

MethodFixture::MethodFixture(WithPinKey pinKey, std::chrono::milliseconds replyTimeout) : m_replyTimeout(replyTimeout) {
    if (pinKey == WithPinKey::Yes) m_pinKey.emplace();
}

void MethodFixture::Start(const std::string& extraSettings) {
    // The old client goes before the service it is connected to, and both are gone before the next
    // service starts.
    client.reset();
    service.reset();
    service = bed.Start({{}, SettingsWithPinKey(extraSettings)});
    client = std::make_unique<WsClient>(service->port());
}

std::string MethodFixture::Call(const std::string& method, const std::string& params) {
    return client->Call(Request(method, params), m_replyTimeout);
}

void MethodFixture::VerifyPin(const std::string& id, const std::string& pin) {
    // A failed ASSERT_EQ leaves only this helper; the calling test runs on.
    ASSERT_EQ(Call("verifyPin", NamedParams({{"pin", pin}, {"deviceId", id}})), Reply(Success("verifyPin")));
}

void MethodFixture::ExpectSignsWith(const std::string& certificate) {
    const std::string digest = fakes::Sha256Hex("contract");
    const std::string signature = ResultOf(Call("signDigest", NamedParams({{"digest", digest}})))["result"];
    EXPECT_TRUE(fakes::SignatureMatches(certificate, digest, signature, fakes::Reading::ReadyDigest));
}

std::string MethodFixture::SettingsWithPinKey(const std::string& extraSettings) const {
    if (!m_pinKey) return extraSettings;
    const std::string file = bed.root() + "/pin-key.pem";
    m_pinKey->WritePrivatePem(file);
    // The settings are JSON members without braces, so a comma is needed only behind existing
    // ones.
    return extraSettings + (extraSettings.empty() ? "" : ",") + "\"pinKeyFile\":\"" + file + "\"";
}

}  // namespace e2e
