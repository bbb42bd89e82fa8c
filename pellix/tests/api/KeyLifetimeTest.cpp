// Parsed keys and token files are kept between calls: these tests change
// the token behind the library's back, or end its verified state, right
// after a signature, and check that the next signature sees it.
#include <functional>

#include "Pellix.h"
#include "crypto/Base64.h"
#include "crypto/Certificate.h"
#include "crypto/Signer.h"
#include "store/TokenStore.h"
#include "support/StoreFixture.h"

using namespace pellix;
using namespace pellix::test;

namespace {

const std::string kMessage = "contract";

// Signs kMessage with the selected token; the signature, or "" on failure.
std::string signMessage() {
    std::string input = base64::encode(kMessage), sig;
    return ZKDSignDigest(input, sig, false) ? base64::decode(sig) : std::string();
}

bool signedBy(const Token& token, const std::string& sig) {
    const Certificate cert = Certificate::fromDer(token.currentContainer()->sign.certDer);
    return signer::verifyMessage(cert.publicKey(), kMessage, sig);
}

}  // namespace

class KeyLifetimeTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        makeToken("T1");
        ASSERT_EQ(ZKDVerifyPin("123456", "T1"), -1);
        ASSERT_FALSE(signMessage().empty()) << ZKDGetLastError();
    }
};

// Runs the token tool on the test's store.
using Tool = std::function<void(const std::vector<std::string>&)>;

struct EndOfUse {
    const char* name;
    std::function<void(const Tool&)> act;
    const char* failure;
};

void PrintTo(const EndOfUse& event, std::ostream* out) { *out << event.name; }

class KeyEndsWith : public KeyLifetimeTest, public ::testing::WithParamInterface<EndOfUse> {};

TEST_P(KeyEndsWith, TheNextSignatureIsRefused) {
    GetParam().act([this](const std::vector<std::string>& args) { mustTool(args); });
    EXPECT_EQ(signMessage(), "");
    EXPECT_EQ(ZKDGetLastError(), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Events, KeyEndsWith,
    ::testing::Values(EndOfUse{"WrongPin", [](const Tool&) { ZKDVerifyPin("000000", "T1"); }, "用户没有登录"},
                      EndOfUse{"SecureStateCleared", [](const Tool&) { ZKDClearSecureState(); }, "用户没有登录"},
                      EndOfUse{"Locked",
                               [](const Tool&) {
                                   while (ZKDVerifyPin("000000", "T1") > 0) {
                                   }
                                   ZKDVerifyPin("123456", "T1");  // too late: locked
                               },
                               "用户没有登录"},
                      EndOfUse{"Removed",
                               [](const Tool& tool) {
                                   tool({"remove", "T1"});
                               },
                               "设备没有连接"},
                      EndOfUse{"ReInserted",
                               [](const Tool& tool) {
                                   tool({"remove", "T1"});
                                   tool({"insert", "T1"});
                               },
                               "用户没有登录"}),
    [](const auto& info) { return std::string(info.param.name); });

// The key comes from the file as it is now, whoever wrote it: another
// process through the store (with its lock), or a writer that takes no lock.
TEST_F(KeyLifetimeTest, ATokenFileRewrittenElsewhereIsSeenAtOnce) {
    mustTool({"create", "--id", "T2", "--cert"});
    const TokenStore store(storeDir());
    const Token original = store.load("T1");
    Token replaced = original;
    replaced.containers = store.load("T2").containers;
    replaced.current = store.load("T2").current;

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        {
            StoreLock lock = store.lock();
            store.save(replaced);
        }
        std::string sig = signMessage();
        EXPECT_TRUE(signedBy(replaced, sig));
        EXPECT_FALSE(signedBy(original, sig));

        store.save(original);  // no lock taken
        sig = signMessage();
        EXPECT_TRUE(signedBy(original, sig));
    }
}

// A PIN change made by another process counts for the next check here,
// though the key it guards is kept.
TEST_F(KeyLifetimeTest, APinChangedElsewhereIsCheckedAgainstTheNewPin) {
    const TokenStore store(storeDir());
    {
        StoreLock lock = store.lock();
        Token token = store.load("T1");
        token.pin = pin::hash("654321");
        store.save(token);
    }
    EXPECT_EQ(ZKDVerifyPin("123456", "T1"), 5);
    EXPECT_EQ(signMessage(), "");
    EXPECT_EQ(ZKDVerifyPin("654321", "T1"), -1);
    EXPECT_FALSE(signMessage().empty());
}

TEST_F(KeyLifetimeTest, ATokenFileDeletedElsewhereIsNoLongerInserted) {
    mustTool({"delete", "T1"});
    EXPECT_EQ(signMessage(), "");
    EXPECT_EQ(ZKDGetLastError(), "设备没有连接");
    EXPECT_TRUE(ZKDGetDeviceIds().empty());
}
