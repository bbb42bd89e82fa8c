#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "PinKey.h"
#include "Service.h"
#include "TestBed.h"
#include "WsClient.h"

namespace e2e {

// Whether the service is given the private half of a PIN key of the test's
// own, for the PINs the test encrypts.
enum class WithPinKey : bool { No, Yes };

// How long a reply is awaited where the service makes keys: RSA-4096 above
// all can take minutes on a loaded machine under the sanitizers.
inline constexpr std::chrono::minutes kKeyGenerationTimeout{2};

// A test of the service's methods: the real service on a token store of the
// test's own, one WebSocket connection to it, and the calls made over it.
class MethodFixture : public ::testing::Test {
protected:
    explicit MethodFixture(WithPinKey pinKey = WithPinKey::No, std::chrono::milliseconds replyTimeout = kReplyTimeout);

    // Starts the service with `extraSettings` as ServiceConfig takes them
    // (and the PIN key's file, when the test has one) and connects to it; a
    // service started before is stopped first.
    void Start(const std::string& extraSettings = "");
    // The reply to `method` with `params` (raw JSON; none when empty);
    // throws when none comes in time.
    std::string Call(const std::string& method, const std::string& params = "");
    // The service accepts `pin` for token `id`.
    void VerifyPin(const std::string& id, const std::string& pin);
    // "signDigest" signs with the key of `certificate` (Base64 DER).
    void ExpectSignsWith(const std::string& certificate);

    // The PIN key the service is given; only with WithPinKey::Yes.
    const PinKey& key() const { return m_pinKey.value(); }

    TestBed bed;
    std::unique_ptr<Service> service;
    std::unique_ptr<WsClient> client;

private:
    // `extraSettings` and, with a PIN key, its file, written for the service.
    std::string SettingsWithPinKey(const std::string& extraSettings) const;

    std::optional<PinKey> m_pinKey;
    std::chrono::milliseconds m_replyTimeout;
};

}  // namespace e2e
