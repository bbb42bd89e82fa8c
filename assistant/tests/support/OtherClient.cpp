/*
 * Sends one request at a time over a WebSocket and blocks until its reply comes. Replies are
 * matched by the method name in their result, and other messages are dropped. Failures are thrown
 * as runtime_error.
 */
#include "OtherClient.h"

#include <chrono>
#include <stdexcept>

#include "Rpc.h"

namespace {

// Limits the wait for each message, not for a whole call: every skipped message starts it afresh.
constexpr std::chrono::seconds kWait(30);

}  // namespace

std::string OtherClient::call(const std::string& method, const Params& params) {
    m_client.Send(e2e::Request(method, params.empty() ? "" : e2e::NamedParams(params)));
    for (;;) {
        const auto message = m_client.Receive(kWait);
        if (!message) throw std::runtime_error("no answer to " + method);
        if (e2e::ResultOf(message->payload)["method"] == method) return message->payload;
    }
}

std::string OtherClient::text(const std::string& method, const char* key, const Params& params) {
    return e2e::ResultOf(call(method, params))[key];
}

void OtherClient::selectAndVerify(const std::string& id) {
    call("matchDeviceId", {{"deviceId", id}});
    // The reply to matchDeviceId is awaited but not examined; only this one decides.
    if (text("verifyPin", "message", {{"pin", m_pin}, {"deviceId", id}}) != "SUCCESS")
        throw std::runtime_error("the other client cannot verify " + id);
}

int OtherClient::sealCount() {
    const std::string reply = call("getAllDoriStamp");
    int count = 0;
    // Counts occurrences of the key's name in the raw reply, so no JSON is parsed.
    for (auto at = reply.find("stampImage"); at != std::string::npos; at = reply.find("stampImage", at + 1)) ++count;
    return count;
}
