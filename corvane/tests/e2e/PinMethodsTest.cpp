// The PIN methods over the real service, on a software token, with the fake
// signing platform and the fake gateway (HTTPS, trusted through a test CA).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeJsonService.h"
#include "FakePlatform.h"
#include "LogScan.h"
#include "PinKey.h"
#include "RawClient.h"
#include "Ports.h"
#include "Rpc.h"
#include "TestBed.h"
#include "TestCa.h"
#include "WsClient.h"
#include "support/WaitUntil.h"

namespace {

using namespace e2e;

// Recognisable, so that a leak into a log shows.
const std::string kPin = "PinOld4821";
const std::string kNewPin = "PinNew9377";
const std::string kWrongPin = "PinBad5550";
const std::string kAdminPin = "PinAdm7204";
const std::string kToken = "TOKENA";
// Host of the gateway once "setURL" has made the domain suffix "test".
const std::string kGatewayPrefix = "gateway.corvane.";
const std::string kGatewayHost = kGatewayPrefix + "test";
const std::string kPlatformHost = "platform.corvane.test";

const std::string kWrongPinText = "密码不正确";
const std::string kLockedText = "密码不正确，错误次数已达上限，Dori已锁定";
const std::string kNotBlocked = "Dori密码尚未锁定，不需要解锁";
const std::string kNotAuthorized = "查询授权失败";

constexpr long long kTenYearsMs = 10LL * 365 * 24 * 3600 * 1000;

std::string TriesLeft(int n) { return "密码不正确，剩余次数" + std::to_string(n) + "次"; }

struct Step {
    std::string method;
    std::string params;
    std::string result;
};

class PinMethodsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing may leave through a proxy from the environment.
        ::setenv("no_proxy", "*", 1);
        key.WritePrivatePem(bed.root() + "/pin-key.pem");
    }
    // The dialog script goes with this test's folder.
    void TearDown() override { ::unsetenv("PELLIX_ASKPASS"); }

    void CreateToken() const {
        bed.tokens().Run(
            {"create", "--id", kToken, "--pin", kPin, "--admin-pin", kAdminPin, "--alg", "rsa", "--cert", "--insert"});
    }

    // The PIN dialog that the service's library runs: `askpass` is its
    // shell script body, given the dialog's text as "$1".
    void SetDialog(const std::string& askpass) const {
        const std::string script = bed.root() + "/askpass.sh";
        std::ofstream(script) << "#!/bin/sh\n" << askpass << "\n";
        ::chmod(script.c_str(), 0755);
        ::setenv("PELLIX_ASKPASS", script.c_str(), 1);
    }

    // Starts the service; `askpass` as for SetDialog, `extraSettings` as
    // for ServiceConfig.
    void Start(const std::string& askpass = "exit 1", const std::string& extraSettings = "") {
        SetDialog(askpass);
        const std::string settings =
            extraSettings + "\"pinKeyFile\":\"" + bed.root() + "/pin-key.pem\",\"gatewayHostPrefix\":\"" +
            kGatewayPrefix + "\",\"caBundle\":\"" + ca.caFile() + "\",\"connectTo\":[\"" + kGatewayHost +
            ":443:127.0.0.1:" + std::to_string(gateway.port()) + "\",\"" + kPlatformHost +
            ":80:127.0.0.1:" + std::to_string(platform.port()) + "\",\"::127.0.0.1:1\"],\"transferTimeoutCap\":10";
        service = bed.Start({{}, settings});
        client = std::make_unique<e2e::WsClient>(service->port());
        Run({{"setURL", R"([{"URL":"test"}])", Success("setURL")}});
    }

    void Run(const std::vector<Step>& steps) {
        for (const auto& s : steps) {
            SCOPED_TRACE(s.method + " " + s.params);
            EXPECT_EQ(client->Call(Request(s.method, s.params)), Reply(s.result));
        }
    }

    std::string VerifyParams(const std::string& pin, bool encrypted = false) const {
        if (encrypted) return NamedParams({{"pin", pin}, {"deviceId", kToken}, {"encrypted", "1"}});
        return NamedParams({{"pin", pin}, {"deviceId", kToken}});
    }

    // Wrong PINs until the token is locked, from `triesLeft` tries.
    void LockToken(int triesLeft = 6) {
        for (int left = triesLeft - 1; left >= 0; --left)
            Run({{"verifyPin", VerifyParams(kWrongPin), Answer("verifyPin", 1, left ? TriesLeft(left) : kLockedText)}});
    }

    e2e::TestBed bed;
    e2e::PinKey key;
    fakes::TestCa ca{bed.root(), "pin-test"};
    fakes::ServerCert gatewayCert = ca.issue("gateway", {kGatewayHost});
    fakes::FakeJsonService gateway{&gatewayCert};
    fakes::FakePlatform platform;
    std::unique_ptr<e2e::Service> service;
    std::unique_ptr<e2e::WsClient> client;
};

TEST_F(PinMethodsTest, WrongPinsCountDownToTheLockAndUnblockReopens) {
    CreateToken();
    Start();
    Run({{"isPinVerified", "", Answer("isPinVerified", 1, "用户没有登录")},
         {"unblockPIN", NamedParams({{"NewPIN", kNewPin}}), Answer("unblockPIN", 1, kNotBlocked)},
         {"verifyPin", VerifyParams(kPin), Success("verifyPin")},
         {"isPinVerified", "", Success("isPinVerified")},
         // The request's device id counts, not the selected token.
         {"verifyPin", NamedParams({{"pin", kPin}, {"deviceId", "TOKENX"}}), Answer("verifyPin", 1, "设备名称错误")}});
    LockToken();
    Run({{"isPinVerified", "", Answer("isPinVerified", 1, "用户没有登录")},
         {"verifyPin", VerifyParams(kPin), Answer("verifyPin", 1, "PIN被锁死")}});
    SetDialog("echo " + kAdminPin);
    Run({{"unblockPIN", NamedParams({{"NewPIN", kNewPin}}), Success("unblockPIN")},
         {"verifyPin", VerifyParams(kPin), Answer("verifyPin", 1, TriesLeft(5))},
         {"verifyPin", VerifyParams(kNewPin), Success("verifyPin")}});
}

// Whoever can lock the token cannot unblock it: the library's dialog asks
// for the administrator PIN, naming the token and why, and counts its tries.
TEST_F(PinMethodsTest, UnblockTakesTheAdministratorPinFromTheDialog) {
    CreateToken();
    Start();
    LockToken();
    const std::string said = bed.root() + "/dialog-text";
    const struct {
        std::string askpass;
        std::string failure;
    } refusals[] = {
        {"exit 1", "DORI解锁失败"},  // cancelled
        {"echo " + kWrongPin, "PIN不正确"},
        {"echo " + kPin, "PIN不正确"},  // the user PIN is not the administrator's
    };
    for (const auto& r : refusals) {
        SetDialog(r.askpass);
        Run({{"unblockPIN", NamedParams({{"NewPIN", kNewPin}}), Answer("unblockPIN", 1, r.failure)}});
    }
    Run({{"verifyPin", VerifyParams(kNewPin), Answer("verifyPin", 1, "PIN被锁死")}});
    SetDialog("printf '%s' \"$1\" > " + said + "; echo " + kAdminPin);
    Run({{"unblockPIN", NamedParams({{"NewPIN", kNewPin}}), Success("unblockPIN")},
         {"verifyPin", VerifyParams(kNewPin), Success("verifyPin")}});
    std::ifstream in(said);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(kToken), std::string::npos) << text;
    EXPECT_NE(text.find("管理员PIN码"), std::string::npos) << text;
    EXPECT_NE(bed.tokens().Run({"list"}).find(kToken + " inserted type=1 tries=6/6 unlocked"), std::string::npos);
}

// A small file system of its own mounted on a folder, while it lives.
class SmallMount {
public:
    explicit SmallMount(std::string dir) : m_dir(std::move(dir)) {
        m_mounted = ::mount("tmpfs", m_dir.c_str(), "tmpfs", 0, "size=2m,mode=0700") == 0;
        if (!m_mounted) m_error = std::strerror(errno);
    }
    ~SmallMount() {
        if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    SmallMount(const SmallMount&) = delete;
    SmallMount& operator=(const SmallMount&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& error() const { return m_error; }
    // Takes every free block.
    void Fill() const {
        std::ofstream out(m_dir + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    }
    void MakeRoom() const { std::remove((m_dir + "/filler").c_str()); }

private:
    std::string m_dir;
    bool m_mounted = false;
    std::string m_error;
};

// On a full token store no PIN try goes uncounted: each is refused, the
// right PIN included, until there is room to count it again.
TEST_F(PinMethodsTest, AFullStoreRefusesPinTriesItCannotCount) {
    const SmallMount small(bed.tokens().store());
    if (!small.mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted on the store here (" << small.error()
                     << "); the full store needs a test allowed to mount";
    bed.tokens().Run({"init"});
    CreateToken();
    Start("echo " + kAdminPin);
    small.Fill();
    for (int i = 0; i < 10; ++i) Run({{"verifyPin", VerifyParams(kWrongPin), Answer("verifyPin", 1, "空间不足")}});
    Run({{"verifyPin", VerifyParams(kPin), Answer("verifyPin", 1, "空间不足")},
         {"isPinVerified", "", Answer("isPinVerified", 1, "用户没有登录")}});
    small.MakeRoom();
    Run({{"verifyPin", VerifyParams(kWrongPin), Answer("verifyPin", 1, TriesLeft(5))}});
    LockToken(5);
    small.Fill();
    Run({{"unblockPIN", NamedParams({{"NewPIN", kNewPin}}), Answer("unblockPIN", 1, "空间不足")}});
    small.MakeRoom();
    Run({{"unblockPIN", NamedParams({{"NewPIN", kNewPin}}), Success("unblockPIN")},
         {"verifyPin", VerifyParams(kNewPin), Success("verifyPin")}});
}

TEST_F(PinMethodsTest, ChangePinChecksTheOldPinFirst) {
    CreateToken();
    Start();
    Run({{"changePIN", NamedParams({{"NewPIN", kNewPin}, {"OldPIN", kWrongPin}}),
          Answer("changePIN", -3, TriesLeft(5))},
         {"changePIN", NamedParams({{"NewPIN", "12345"}, {"OldPIN", kPin}}),
          Answer("changePIN", 1, "密码不能少于六位数")},
         {"changePIN", NamedParams({{"NewPIN", kNewPin}, {"OldPIN", kPin}}), Success("changePIN")},
         {"verifyPin", VerifyParams(kPin), Answer("verifyPin", 1, TriesLeft(5))},
         {"verifyPin", VerifyParams(kNewPin), Success("verifyPin")}});
}

// Two services on one store change the PIN with the same old PIN at once:
// one wins, the other finds its old PIN wrong (at its gate, or in the change
// itself), and only the winner's new PIN opens the token.
TEST_F(PinMethodsTest, TwoServicesChangingWithTheSameOldPinKeepOneNewPin) {
    CreateToken();
    Start();
    const auto otherService = bed.Start();
    e2e::WsClient other(otherService->port());
    const std::vector<std::string> newPins{kNewPin, "PinOther6402"};
    client->Send(Request("changePIN", NamedParams({{"NewPIN", newPins[0]}, {"OldPIN", kPin}})));
    other.Send(Request("changePIN", NamedParams({{"NewPIN", newPins[1]}, {"OldPIN", kPin}})));
    // Two services' PIN work on a loaded machine: a deadline well beyond it.
    const std::vector<std::optional<e2e::WsClient::Message>> replies{client->Receive(std::chrono::seconds(60)),
                                                                     other.Receive(std::chrono::seconds(60))};
    ASSERT_TRUE(replies[0] && replies[1]);
    const std::string success = Reply(Success("changePIN"));
    const size_t winner = replies[0]->payload == success ? 0 : 1;
    EXPECT_EQ(replies[winner]->payload, success);
    const std::string& loser = replies[1 - winner]->payload;
    EXPECT_TRUE(loser == Reply(Answer("changePIN", -3, TriesLeft(5))) ||
                loser == Reply(Answer("changePIN", 1, kWrongPinText)))
        << loser;
    EXPECT_EQ(client->Call(Request("verifyPin", VerifyParams(newPins[winner]))), Reply(Success("verifyPin")));
    EXPECT_NE(client->Call(Request("verifyPin", VerifyParams(newPins[1 - winner]))), Reply(Success("verifyPin")));
}

TEST_F(PinMethodsTest, ChangePinOnALockedTokenAnswersTheLock) {
    CreateToken();
    Start();
    LockToken();
    Run({{"changePIN", NamedParams({{"NewPIN", kNewPin}, {"OldPIN", kPin}}), Answer("changePIN", -3, "PIN被锁死")}});
}

TEST_F(PinMethodsTest, EncryptedPinsAreDecryptedOrRefused) {
    CreateToken();
    Start();
    const std::string undecryptable = "bm90IGEgY2lwaGVy";
    const auto change = [](const std::string& newPin, const std::string& oldPin) {
        return NamedParams({{"NewPIN", newPin}, {"OldPIN", oldPin}, {"encrypted", "1"}});
    };
    Run({{"verifyPin", VerifyParams(key.Encrypt(kPin), true), Success("verifyPin")},
         {"verifyPin", VerifyParams(key.Encrypt(kPin, 60000), true), Answer("verifyPin", -2, "PIN码已过期")},
         // A stamp far ahead would let the text be replayed until then.
         {"verifyPin", VerifyParams(key.Encrypt(kPin, -60000), true), Answer("verifyPin", -2, "PIN码已过期")},
         {"verifyPin", VerifyParams(key.Encrypt(kPin, -kTenYearsMs), true), Answer("verifyPin", -2, "PIN码已过期")},
         {"verifyPin", VerifyParams(undecryptable, true), Answer("verifyPin", 1, "PIN码解密失败")},
         // A plain PIN is not taken for an encrypted one.
         {"verifyPin", VerifyParams(kPin, true), Answer("verifyPin", 1, "PIN码解密失败")},
         // Decryption failures are judged before stale PINs, whichever PIN they are in.
         {"changePIN", change(undecryptable, key.Encrypt(kPin, 60000)), Answer("changePIN", 1, "PIN码解密失败")},
         {"changePIN", change(key.Encrypt(kNewPin, 60000), undecryptable), Answer("changePIN", 1, "PIN码解密失败")},
         {"changePIN", change(key.Encrypt(kNewPin, 60000), key.Encrypt(kPin)), Answer("changePIN", -2, "PIN码已过期")},
         {"changePIN", change(key.Encrypt(kNewPin), key.Encrypt(kPin, 60000)),
          Answer("changePIN", -2, "PIN码已过期")}});
    // Fresh PINs are encrypted right before their call: each PIN check takes
    // its time, and a list made at once would age them.
    Run({{"changePIN", change(key.Encrypt(kNewPin), key.Encrypt(kPin)), Success("changePIN")},
         {"verifyPin", VerifyParams(kNewPin), Success("verifyPin")}});
    Run({{"unblockPIN", NamedParams({{"NewPIN", key.Encrypt(kPin, 60000)}, {"encrypted", "1"}}),
          Answer("unblockPIN", -2, "PIN码已过期")},
         {"unblockPIN", NamedParams({{"NewPIN", key.Encrypt(kPin)}, {"encrypted", "1"}}),
          Answer("unblockPIN", 1, kNotBlocked)},
         {"clearDoriCnt",
          NamedParams({{"pin", undecryptable}, {"deviceId", kToken}, {"doriCntName", "x"}, {"encrypted", "1"}}),
          Answer("clearDoriCnt", 1, "PIN码解密失败")}});
}

TEST_F(PinMethodsTest, FormVerificationReachesThePlatformOnlyAfterTheRightPin) {
    CreateToken();
    Start();
    const auto form = [](const std::string& pin) {
        return NamedParams({{"pin", pin},
                            {"deviceId", kToken},
                            {"sealId", "seal-1"},
                            {"data", "form-data"},
                            {"service", "http://" + kPlatformHost},
                            {"userId", "user-9"}});
    };
    Run({{"verifyPinToFormVerify", form(kWrongPin), Answer("verifyPinToFormVerify", 1, kWrongPinText)}});
    EXPECT_EQ(client->Call(Request("verifyPinToFormVerify", NamedParams({{"pin", kPin}, {"deviceId", kToken}}))),
              e2e::FaultReply(-32602, "Invalid parameters"));
    EXPECT_TRUE(platform.requests().empty());

    Run({{"verifyPinToFormVerify", form(kPin), Answer("verifyPinToFormVerify", 0, "成功")}});
    const auto requests = platform.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/binary/signbyukey");
    EXPECT_EQ(requests[0].body, R"({"sealId":"seal-1","data":"form-data","doriNo":"TOKENA","userId":"user-9"})");

    platform.failWith(7, "表单不存在");
    Run({{"verifyPinToFormVerify", form(kPin), Answer("verifyPinToFormVerify", 999, "表单不存在")}});

    // Only HTTP(S): a local file is neither read nor answered.
    const std::string secret = bed.root() + "/secret.json";
    std::ofstream(secret) << R"({"code":7,"message":"LOCAL-SECRET-2718"})";
    std::string params = form(kPin);
    params.replace(params.find("http://" + kPlatformHost), kPlatformHost.size() + 7, "file://" + secret + "#");
    Run({{"verifyPinToFormVerify", params, Answer("verifyPinToFormVerify", 43, "摘要请求失败")}});
    service->Stop();
    EXPECT_EQ(e2e::FilesContaining(service->appDir(), {"LOCAL-SECRET-2718"}), std::vector<std::string>{});
}

TEST_F(PinMethodsTest, AuthorityUnblockNeedsTheGatewaysApproval) {
    CreateToken();
    Start();
    const auto unblock = [](const std::string& pin, bool encrypted = false) {
        if (encrypted) return NamedParams({{"newPIN", pin}, {"taskID", "task-7"}, {"encrypted", "1"}});
        return NamedParams({{"newPIN", pin}, {"taskID", "task-7"}});
    };
    gateway.setReply(R"({"code":0,"result":false})");
    Run({{"authorityUnblockPIN", unblock(kNewPin), Answer("authorityUnblockPIN", 1, kNotAuthorized)}});
    ASSERT_EQ(gateway.requests().size(), 1u);
    EXPECT_EQ(gateway.requests()[0].target, "/common/order/dori/checkunlock");
    EXPECT_EQ(gateway.requests()[0].body, R"({"doriNo":"TOKENA","value":"task-7"})");

    gateway.setReply(R"({"code":0,"result":true})");
    Run({{"authorityUnblockPIN", unblock(kNewPin), Answer("authorityUnblockPIN", 1, kNotBlocked)}});
    LockToken();
    // The gateway's approval is not enough: the library asks for the
    // administrator PIN as well.
    SetDialog("echo " + kWrongPin);
    Run({{"authorityUnblockPIN", unblock(kNewPin), Answer("authorityUnblockPIN", 1, "PIN不正确")}});
    SetDialog("echo " + kAdminPin);
    Run({{"authorityUnblockPIN", unblock(key.Encrypt(kNewPin, 60000), true),
          Answer("authorityUnblockPIN", -2, "PIN码已过期")},
         {"authorityUnblockPIN", unblock(key.Encrypt(kNewPin), true), Success("authorityUnblockPIN")},
         {"verifyPin", VerifyParams(kNewPin), Success("verifyPin")}});
    EXPECT_EQ(gateway.requests().size(), 5u);

    // A domain suffix that routes nowhere: no gateway answers.
    LockToken();
    Run({{"setURL", R"([{"URL":"absent"}])", Success("setURL")},
         {"authorityUnblockPIN", unblock(kPin), Answer("authorityUnblockPIN", 1, kNotAuthorized)},
         {"verifyPin", VerifyParams(kNewPin), Answer("verifyPin", 1, "PIN被锁死")}});
    EXPECT_EQ(gateway.requests().size(), 5u);
}

// "setURL" names the last label of the gateway's host, which approves an
// unblock: a text that would make another host, port or user of the address
// is refused and the suffix in force stays, so the gateway is still asked.
TEST_F(PinMethodsTest, GatewaySuffixIsOneDnsLabelOrRefused) {
    CreateToken();
    Start();
    gateway.setReply(R"({"code":0,"result":false})");
    const std::string unblock = NamedParams({{"newPIN", kNewPin}, {"taskID", "task-7"}});
    const auto setUrl = [](const std::string& jsonText) { return Request("setURL", R"([{"URL":)" + jsonText + "}]"); };
    const std::string label63(63, 'a');
    const std::string port = std::to_string(gateway.port());
    size_t asked = 0;
    for (const std::string& refused :
         std::vector<std::string>{"\"x@localhost:" + port + "\"", "\"test@127.0.0.1:" + port + "\"", R"("a/b")",
                                  R"("test/x")", R"("test:443")", R"("test?x=1")", R"("test#x")", R"("test\\x")",
                                  R"("test.")", R"(".test")", R"("corvane.test")", R"("-test")", R"("test-")",
                                  R"("te st")", R"("tést")", R"("te\u0000st")", "\"" + label63 + "b\""}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(client->Call(setUrl(refused)), e2e::FaultReply(-32602, "Invalid parameters"));
        Run({{"authorityUnblockPIN", unblock, Answer("authorityUnblockPIN", 1, kNotAuthorized)}});
        EXPECT_EQ(gateway.requests().size(), ++asked) << "the suffix in force is still the gateway's";
    }
    // Accepted labels route nowhere here: nobody is asked.
    for (const std::string& accepted : std::vector<std::string>{"cn", "com", "a-1", "X9", label63}) {
        SCOPED_TRACE(accepted);
        Run({{"setURL", NamedParams({{"URL", accepted}}), Success("setURL")},
             {"authorityUnblockPIN", unblock, Answer("authorityUnblockPIN", 1, kNotAuthorized)}});
        EXPECT_EQ(gateway.requests().size(), asked);
    }
    // The empty suffix is kept and names no host: nothing is asked of anyone.
    Run({{"setURL", R"([{"URL":""}])", Success("setURL")},
         {"authorityUnblockPIN", unblock, Answer("authorityUnblockPIN", 1, kNotAuthorized)}});
    EXPECT_EQ(gateway.requests().size(), asked);
    Run({{"setURL", R"([{"URL":"test"}])", Success("setURL")},
         {"authorityUnblockPIN", unblock, Answer("authorityUnblockPIN", 1, kNotAuthorized)}});
    EXPECT_EQ(gateway.requests().size(), asked + 1);
}

TEST_F(PinMethodsTest, WithoutATokenNothingIsAskedOrChanged) {
    Start();
    gateway.setReply(R"({"code":0,"result":true})");
    Run({{"authorityUnblockPIN", NamedParams({{"newPIN", kNewPin}, {"taskID", "task-7"}}),
          Answer("authorityUnblockPIN", 1, kNotAuthorized)},
         {"changePIN", NamedParams({{"NewPIN", kNewPin}, {"OldPIN", kPin}}), Answer("changePIN", -3, "设备没有连接")},
         {"unblockPIN", NamedParams({{"NewPIN", kNewPin}}), Answer("unblockPIN", 1, "设备没有连接")},
         {"isPinVerified", "", Answer("isPinVerified", 1, "设备没有连接")}});
    EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(PinMethodsTest, ClearDoriCntClearsAContainerAfterTheRightPin) {
    CreateToken();
    Start();
    const std::string listing = client->Call(Request("getDoriCnt"));
    std::smatch match;
    ASSERT_TRUE(std::regex_search(listing, match, std::regex(R"re("DoriCnt":\["([^"]+)"\])re"))) << listing;
    const std::string name = match[1];
    const auto clear = [](const std::string& pin, const std::string& container) {
        return NamedParams({{"pin", pin}, {"deviceId", kToken}, {"doriCntName", container}});
    };
    Run({{"clearDoriCnt", clear(kWrongPin, name), Answer("clearDoriCnt", 1, TriesLeft(5))},
         {"clearDoriCnt", clear(kPin, "no-such-container"), Answer("clearDoriCnt", 1, "容器不存在")},
         {"clearDoriCnt", clear(kPin, name), Success("clearDoriCnt")},
         {"clearDoriCnt", clear(kPin, name), Answer("clearDoriCnt", 1, "容器不存在")}});
    EXPECT_EQ(client->Call(Request("getDoriCnt")).find(name), std::string::npos);
}

struct DialogCase {
    const char* name;
    std::string askpass;
    std::string result;
};

class PinDialogTest : public PinMethodsTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(PinDialogTest, VerifiedOnlyWhenTheDialogGaveTheRightPin) {
    CreateToken();
    Start(GetParam().askpass);
    Run({{"verifyPinOnDialog", "", GetParam().result}});
}

const std::string kNoPin = Answer("verifyPinOnDialog", 1, "用户未输入PIN码或取消操作");

INSTANTIATE_TEST_SUITE_P(Answers, PinDialogTest,
                         ::testing::Values(DialogCase{"RightPin", "echo " + kPin, Success("verifyPinOnDialog")},
                                           DialogCase{"WrongPin", "echo " + kWrongPin, kNoPin},
                                           DialogCase{"Cancelled", "exit 1", kNoPin}),
                         [](const auto& info) { return std::string(info.param.name); });

// The dialog program sees nothing of the service: no socket, log or store
// file, only standard input, output and error.
TEST_F(PinMethodsTest, DialogProgramInheritsNoDescriptorOfTheService) {
    CreateToken();
    const std::string list = bed.root() + "/descriptors.txt";
    Start(std::string(CORVANE_E2E_LIST_DESCRIPTORS_BIN) + " " + list + " && echo " + kPin);
    Run({{"verifyPin", VerifyParams(kPin), Success("verifyPin")},
         {"resetPinStatus", "", Success("resetPinStatus")},
         {"verifyPinOnDialog", "", Success("verifyPinOnDialog")}});
    std::ifstream in(list);
    std::vector<int> descriptors;
    for (int fd; in >> fd;) descriptors.push_back(fd);
    EXPECT_FALSE(descriptors.empty());
    for (int fd : descriptors) EXPECT_LE(fd, 2) << "descriptor " << fd << " reached the dialog program";
}

// What the dialog program writes on its standard error (the desktop's PIN
// entry writes a few lines on every dialog) goes to the log folder, not to
// the service's standard error, which the user's journal keeps.
TEST_F(PinMethodsTest, DialogProgramsErrorOutputGoesToTheLogFolder) {
    CreateToken();
    Start("echo 'dialog note one' >&2; echo 'dialog note two' >&2; echo " + kPin);
    Run({{"verifyPinOnDialog", "", Success("verifyPinOnDialog")}});
    const std::string log = e2e::FileText(service->appDir() + "/Logs/PinDialog.log");
    EXPECT_NE(log.find("dialog note one\ndialog note two\n"), std::string::npos) << log;
    EXPECT_EQ(service->Output().find("dialog note"), std::string::npos) << service->Output();
}

// The limit holds for the program's whole run: one that gives the right PIN,
// closes its output and runs on is killed, and the dialog counts as cancelled.
TEST_F(PinMethodsTest, DialogProgramOutlivingTheLimitIsCancelled) {
    CreateToken();
    Start("echo " + kPin + "; exec sleep 30 >&-", "\"pinDialogTimeout\":1,");
    Run({{"verifyPinOnDialog", "", kNoPin}, {"isPinVerified", "", Answer("isPinVerified", 1, "用户没有登录")}});
}

// A dialog that stays open until the test releases it, and is then
// cancelled; it notes each time it opens.
class HeldDialogTest : public PinMethodsTest {
protected:
    void SetUp() override {
        PinMethodsTest::SetUp();
        ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
    }

    // A limit far beyond the test's waits: a second dialog would show as a
    // missing reply, not as a dialog ended by time.
    void StartWithHeldDialog() {
        Start("echo shown >> " + shown + "; read line < " + release + "; exit 1", "\"pinDialogTimeout\":600,");
    }

    int DialogsShown() const {
        std::ifstream in(shown);
        int lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    }

    // Waits for the dialog's opening while the service cannot answer
    // anything; false when it has not opened `count` times in time.
    bool WaitShown(int count) const {
        return pellix::test::WaitUntil([&] { return DialogsShown() >= count; });
    }

    void Release() const {
        const int writer = ::open(release.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, "\n", 1), 1);
        ::close(writer);
    }

    const std::string shown = bed.root() + "/shown";
    const std::string release = bed.root() + "/release";
};

struct Caller {
    std::string method;
    std::string params;
    std::string result;
};

void PrintTo(const Caller& caller, std::ostream* out) { *out << caller.method; }

const std::string kNoUnblock = Answer("unblockPIN", 1, "DORI解锁失败");
const Caller kUserDialog{"verifyPinOnDialog", "", kNoPin};
const Caller kAdminDialog{"unblockPIN", NamedParams({{"NewPIN", kNewPin}}), kNoUnblock};

class OneDialogTest : public HeldDialogTest, public ::testing::WithParamInterface<Caller> {};

// Five clients ask for a dialog at once and a sixth for something else:
// the first dialog holds every client, but once it closes the others are
// answered at once, the dialog requests as cancelled, with no dialog more.
TEST_P(OneDialogTest, RequestsThatArriveWhileADialogIsOpenGetNoDialogOfTheirOwn) {
    CreateToken();
    StartWithHeldDialog();
    LockToken();
    const std::vector<Caller> others{kUserDialog, kUserDialog, kAdminDialog, kAdminDialog, {"getVersion", "", ""}};
    RawClient first(service->port());
    std::vector<std::unique_ptr<RawClient>> clients;
    for (size_t i = 0; i < others.size(); ++i) clients.push_back(std::make_unique<RawClient>(service->port()));

    ASSERT_TRUE(first.SendText(Request(GetParam().method, GetParam().params)));
    ASSERT_TRUE(WaitShown(1));
    for (size_t i = 0; i < others.size(); ++i) {
        ASSERT_TRUE(clients[i]->SendText(Request(others[i].method, others[i].params)));
        ASSERT_TRUE(clients[i]->WaitTakenByService(std::chrono::seconds(10)));
    }
    Release();

    EXPECT_EQ(first.ReadFrame(std::chrono::seconds(10)), Reply(GetParam().result));
    for (size_t i = 0; i < others.size(); ++i) {
        SCOPED_TRACE(others[i].method);
        const auto reply = clients[i]->ReadFrame(std::chrono::seconds(10));
        ASSERT_TRUE(reply);
        if (others[i].result.empty())
            EXPECT_EQ(ResultOf(*reply)["message"], "SUCCESS") << *reply;
        else
            EXPECT_EQ(*reply, Reply(others[i].result));
    }
    EXPECT_EQ(DialogsShown(), 1);

    // A request sent once the dialog has closed gets a dialog again.
    ASSERT_TRUE(clients[0]->SendText(Request(kAdminDialog.method, kAdminDialog.params)));
    ASSERT_TRUE(WaitShown(2));
    Release();
    EXPECT_EQ(clients[0]->ReadFrame(std::chrono::seconds(10)), Reply(kNoUnblock));
    EXPECT_EQ(DialogsShown(), 2);
}

INSTANTIATE_TEST_SUITE_P(FirstDialog, OneDialogTest, ::testing::Values(kUserDialog, kAdminDialog),
                         [](const auto& info) { return info.param.method; });

TEST_F(PinMethodsTest, NoPinReachesTheLogsOrTheOutput) {
    CreateToken();
    Start("echo " + kPin);
    Run({{"verifyPin", VerifyParams(kWrongPin), Answer("verifyPin", 1, TriesLeft(5))},
         {"verifyPin", VerifyParams(kPin), Success("verifyPin")},
         {"verifyPinOnDialog", "", Success("verifyPinOnDialog")}});
    // Encrypted right before its call: the steps before take their time.
    const std::string encrypted = key.Encrypt(kNewPin);
    Run({{"changePIN", NamedParams({{"NewPIN", encrypted}, {"OldPIN", key.Encrypt(kPin)}, {"encrypted", "1"}}),
          Success("changePIN")}});
    service->Stop();
    EXPECT_EQ(e2e::FilesContaining(service->appDir(), {kPin, kNewPin, kWrongPin, encrypted}),
              std::vector<std::string>{});
}

}  // namespace
