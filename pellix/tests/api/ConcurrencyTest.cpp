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
                std::string message = "job " + std::to_string(t) + "/" + std::to_string(i), sig;
                if (!ZKDSignDigest(message, sig, false)) {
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
