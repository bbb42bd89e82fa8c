// The steps shared by the token methods, against a software token store of
// the test's own.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "HandlerFrame.h"
#include "Pellix.h"
#include "PinKey.h"
#include "jsonrpc/Fault.h"
#include "Settings.h"
#include "support/TempDir.h"
#include "TokenTool.h"

namespace {

using namespace handler_frame;

class HandlerFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PELLIX_STORE", tokens.store().c_str(), 1);
        ::setenv("PELLIX_LOG_DIR", root.path().c_str(), 1);
        Settings settings;
        settings.pinKeyPem = key.PrivatePem();
        Settings::install(settings);
    }
    // Installed settings outlast the fixture, so the key is taken out again for the next test.
    void TearDown() override { Settings::install(Settings()); }

    void InsertToken() const {
        tokens.Run({"create", "--id", "TOKENA", "--pin", "123456", "--alg", "rsa", "--cert", "--insert"});
        ZKDUpdateDoriInfo();
    }

    // The order matters: tokens takes its path from root, so root must be built first and
    // destroyed last.
    pellix::test::TempDir root;
    e2e::TokenTool tokens{root.path() + "/store"};
    e2e::PinKey key;
    jsonrpc::ValueMap result = NewResult("m");
};

std::string Text(const jsonrpc::ValueMap& result) {
    std::string text = std::to_string(result.at("code").AsInteger32()) + " " + result.at("message").AsString();
    return text;
}

TEST_F(HandlerFrameTest, ResultObjectCarriesTheMethodName) {
    EXPECT_EQ(result.at("method").AsString(), "m");
    PutSuccess(result);
    EXPECT_EQ(Text(result), "0 SUCCESS");
    EXPECT_EQ(result.size(), 3u);
}

TEST_F(HandlerFrameTest, RequiredStringRefusesMissingAndMistypedParameters) {
    jsonrpc::ValueMap params;
    params["n"] = 5;
    params["s"] = "text";
    EXPECT_EQ(RequiredString(params, "s"), "text");
    EXPECT_THROW(RequiredString(params, "n"), jsonrpc::InvalidParametersFault);
    // A missing name surfaces as the out_of_range of a lookup, not as a fault like the mistyped
    // one.
    EXPECT_THROW(RequiredString(params, "missing"), std::out_of_range);
}

struct PinCase {
    const char* what;
    std::vector<std::string> pins;  // as sent
    bool encrypted;
    bool goesOn;
    std::string answer;  // when it stops
};

TEST_F(HandlerFrameTest, EncryptedPinStepDecryptsOrStops) {
    const std::string fresh = key.Encrypt("123456");
    const std::string stale = key.Encrypt("123456", 10000);
    // A failed decryption outranks an expired PIN, even when the expired one comes first: stale
    // plus 123456 gives 1, not -2. One expired PIN is enough to stop a pair.
    const std::vector<PinCase> cases = {
        {"plain PIN, no key", {"123456"}, false, true, ""},
        {"fresh encrypted PIN", {fresh}, true, true, ""},
        {"plain digits under the key", {"123456"}, true, false, "1 PIN码解密失败"},
        {"stale encrypted PIN", {stale}, true, false, "-2 PIN码已过期"},
        {"stale and undecryptable", {stale, "123456"}, true, false, "1 PIN码解密失败"},
        {"fresh and stale", {fresh, stale}, true, false, "-2 PIN码已过期"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        jsonrpc::ValueMap params;
        // The presence of the key switches decryption on, not its value: false still makes plain
        // digits fail.
        if (c.encrypted) params["encrypted"] = false;
        // A copy, since the step replaces each PIN with its plain text through the pointers.
        std::vector<std::string> pins = c.pins;
        jsonrpc::ValueMap answer = NewResult("m");
        const bool goesOn = pins.size() == 1 ? EncryptedPinStep(params, {&pins[0]}, answer)
                                             : EncryptedPinStep(params, {&pins[0], &pins[1]}, answer);
        EXPECT_EQ(goesOn, c.goesOn);
        if (goesOn) {
            EXPECT_EQ(pins[0], "123456");
            // Just the method entry: a step that goes on adds neither code nor message.
            EXPECT_EQ(answer.size(), 1u);
        } else {
            EXPECT_EQ(Text(answer), c.answer);
        }
    }
}

TEST_F(HandlerFrameTest, CurrentDeviceStepWithoutTokenAnswersTheLibraryText) {
    std::string id = "stale";
    // The -3 passed in comes back as the code of the answer.
    EXPECT_FALSE(CurrentDeviceStep(id, result, -3));
    EXPECT_EQ(Text(result), "-3 设备没有连接");
}

TEST_F(HandlerFrameTest, CurrentDeviceStepGivesTheSelectedToken) {
    InsertToken();
    std::string id;
    EXPECT_TRUE(CurrentDeviceStep(id, result));
    EXPECT_EQ(id, "TOKENA");
    EXPECT_EQ(result.size(), 1u);
}

TEST_F(HandlerFrameTest, PinGateAnswersTheLibraryTextOrTheLockText) {
    InsertToken();
    // A passed gate leaves the result alone, so the failures below can write into the same object.
    EXPECT_TRUE(PinGate("123456", "TOKENA", result, GateFailure::LockText));
    EXPECT_EQ(result.size(), 1u);

    ASSERT_FALSE(PinGate("000000", "TOKENA", result, GateFailure::LibraryText));
    EXPECT_EQ(Text(result), "1 密码不正确");

    ASSERT_FALSE(PinGate("000000", "TOKENA", result, GateFailure::LockText, -3));
    EXPECT_EQ(Text(result).rfind("-3 密码不正确，剩余次数", 0), 0u) << Text(result);

    // Wrong PINs use up the tries until the message no longer names a remaining count; the bound
    // of 20 ends the loop if the lock never comes. The code is back to 1 because no other is
    // passed.
    for (int i = 0; i < 20 && Text(result).find("剩余次数") != std::string::npos; ++i)
        PinGate("000000", "TOKENA", result, GateFailure::LockText);
    EXPECT_EQ(Text(result), "1 密码不正确，错误次数已达上限，Dori已锁定");
}

TEST_F(HandlerFrameTest, LockTextCountsTriesLeft) {
    InsertToken();
    ASSERT_NE(ZKDVerifyPin("000000", "TOKENA"), -1);
    // The count in the text is the argument; 0 selects the locked wording instead.
    EXPECT_EQ(LockText(5), "密码不正确，剩余次数5次");
    EXPECT_EQ(LockText(0), "密码不正确，错误次数已达上限，Dori已锁定");
}

}  // namespace
