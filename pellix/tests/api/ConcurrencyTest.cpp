#include <atomic>
#include <thread>

#include "Pellix.h"
#include "crypto/Base64.h"
#include "crypto/Certificate.h"
#include "crypto/Signer.h"
#include "store/TokenStore.h"
#include "support/StoreFixture.h"

using namespace pellix;
using namespace pellix::test;

class ConcurrencyTest : public StoreFixture {};

TEST_F(ConcurrencyTest, SigningThreadsRunBesideSelectionAndPinCalls) {
    makeToken("T1");
    mustTool({"create", "--id", "T2", "--cert", "--insert"});
    ASSERT_EQ(ZKDVerifyPin("123456", "T1"), -1);
    ASSERT_EQ(ZKDVerifyPin("123456", "T2"), -1);
    const TokenStore store(storeDir());
    std::vector<Certificate> certs;
    for (const char* id : {"T1", "T2"})
        certs.push_back(Certificate::fromDer(store.load(id).containers.at(0).sign.certDer));

    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                const std::string message = "job " + std::to_string(t) + "/" + std::to_string(i);
                std::string input = base64::encode(message), sig;
                if (!ZKDSignDigest(input, sig, false)) {
                    ++bad;
                    continue;
                }
                // Whichever token was selected at the call, one of them signed.
                const std::string raw = base64::decode(sig);
                if (!signer::verifyMessage(certs[0].publicKey(), message, raw) &&
                    !signer::verifyMessage(certs[1].publicKey(), message, raw))
                    ++bad;
            }
        });
    }
    threads.emplace_back([] {
        for (int i = 0; i < 30; ++i) {
            std::string id = i % 2 ? "T1" : "T2";
            ZKDChangeCurrentDeviceId(id);
            ZKDGetDeviceIds();
            ZKDIsPinVerified();
        }
    });
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad, 0);
}

TEST_F(ConcurrencyTest, ConcurrentWrongPinsAreEachCounted) {
    makeToken("T1");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            if (ZKDVerifyPin("000000", "T1") >= 0 && ZKDGetLastError() == "密码不正确") ++wrong;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 4);
    EXPECT_EQ(TokenStore(storeDir()).load("T1").triesLeft, 2);
}

// Both start from the same old PIN; the one that comes second must find it
// wrong rather than overwrite the first one's new PIN.
TEST_F(ConcurrencyTest, TwoChangesWithTheSameOldPinLeaveExactlyOneNewPin) {
    makeToken("T1");
    std::string current = "123456";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::vector<std::string> wanted{"first-" + std::to_string(round), "second-" + std::to_string(round)};
        std::vector<int> changed(2, 0);
        std::vector<std::string> errors(2);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                changed[t] = ZKDChangePIN(current, wanted[t]) ? 1 : 0;
                errors[t] = ZKDGetLastError();
            });
        for (auto& th : threads) th.join();
        ASSERT_EQ(changed[0] + changed[1], 1);
        const size_t winner = changed[0] ? 0 : 1;
        EXPECT_EQ(errors[1 - winner], "密码不正确");
        const Token token = TokenStore(storeDir()).load("T1");
        EXPECT_TRUE(pin::matches(token.pin, wanted[winner]));
        EXPECT_EQ(token.triesLeft, 5);
        current = wanted[winner];
    }
}

TEST_F(ConcurrencyTest, AnotherProcessReadsTheTriesThisOneCounted) {
    makeToken("T1");
    mustTool({"create", "--id", "T2"});
    EXPECT_EQ(ZKDVerifyPin("000000", "T1"), 5);
    EXPECT_EQ(ZKDVerifyPin("000000", "T1"), 4);
    EXPECT_EQ(toolOutput({"list"}),
              "T1 inserted type=1 tries=4/6 unlocked\n"
              "T2 removed type=1 tries=6/6 unlocked\n");
    for (int i = 0; i < 4; ++i) ZKDVerifyPin("000000", "T1");
    EXPECT_EQ(toolOutput({"list"}),
              "T1 inserted type=1 tries=0/6 locked\n"
              "T2 removed type=1 tries=6/6 unlocked\n");
}
