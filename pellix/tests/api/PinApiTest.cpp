/*
 * Exercises PIN checking, locking, unblocking and the PIN dialog, comparing what the API answers
 * with the try counters in the token file. Dialog answers come from a small shell script that
 * writeAskPass creates and names in PELLIX_ASKPASS; what it prints is taken as the PIN, and a
 * failing exit status as a cancel. User and administrator PINs each have their own counter of six
 * tries. The counters carry over from step to step within a test, so the order of the calls
 * decides the expected numbers.
 */
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iterator>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "Pellix.h"
#include "store/TokenStore.h"
#include "support/StoreFixture.h"
#include "support/WaitUntil.h"

using namespace pellix::test;

class PinApiTest : public StoreFixture {
protected:
    // Loads the token afresh on each call, so the tests see what was really saved and not a state
    // held by the library.
    pellix::Token onDisk(const std::string& id) { return pellix::TokenStore(storeDir()).load(id); }
    int triesOnDisk(const std::string& id) { return onDisk(id).triesLeft; }
    // A file that does not exist reads as "".
    static std::string readFile(const std::string& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Needs a token with all six tries left: the six wrong PINs must answer 5, 4, 3, 2, 1, 0. A
    // failed ASSERT leaves only this helper, not the calling test.
    void lockToken(const std::string& id) {
        for (int left = 5; left >= 0; --left) ASSERT_EQ(ZKDVerifyPin("000000", id), left);
    }
    // The outcome of an unblock: "" on success, else the failure text.
    static std::string unblock(const std::string& newPin) { return ZKDUnblockPIN(newPin) ? "" : ZKDGetLastError(); }
    // Replaces the script of an earlier call, so a test can change the answer between steps. Set
    // it before the call that opens the dialog.
    void writeAskPass(const std::string& body) {
        const std::string file = path("askpass.sh");
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        // A file made by ofstream is not executable, and the script is started as a program.
        chmod(file.c_str(), 0700);
        setenv("PELLIX_ASKPASS", file.c_str(), 1);
    }
};

TEST_F(PinApiTest, WrongPinsCountDownToALockThatUnblockLifts) {
    makeToken("T1");
    for (int left = 5; left >= 0; --left) {
        EXPECT_EQ(ZKDVerifyPin("000000", "T1"), left);
        EXPECT_EQ(ZKDGetLastError(), "密码不正确");
        EXPECT_EQ(ZKDGetLastError(), "密码不正确");  // reading does not clear it
        EXPECT_EQ(triesOnDisk("T1"), left);          // counted on the token itself
    }
    EXPECT_TRUE(ZKDIsDoriLocked());
    // Locked: even the right PIN is refused and nothing changes.
    EXPECT_EQ(ZKDVerifyPin("123456", "T1"), 0);
    // A locked token has its own failure text, which tells this 0 from the 0 of the sixth wrong
    // PIN.
    EXPECT_EQ(ZKDGetLastError(), "PIN被锁死");
    EXPECT_FALSE(ZKDIsPinVerified());

    EXPECT_FALSE(ZKDUnblockPIN("123"));
    EXPECT_EQ(ZKDGetLastError(), "密码不能少于六位数");
    // The prompt arrives as the script's first argument. It is saved for the checks below, and the
    // administrator PIN is printed as the answer.
    writeAskPass(std::string("echo \"$1\" > ") + path("asked") + "; echo " + kAdminPin);
    ASSERT_TRUE(ZKDUnblockPIN("888888")) << ZKDGetLastError();
    // The dialog says which token and why.
    const std::string asked = readFile(path("asked"));
    EXPECT_NE(asked.find("T1"), std::string::npos) << asked;
    EXPECT_NE(asked.find("管理员PIN码"), std::string::npos) << asked;
    EXPECT_FALSE(ZKDIsDoriLocked());
    EXPECT_FALSE(ZKDIsPinVerified());
    // Unblocking gives back all six tries but does not log in.
    EXPECT_EQ(triesOnDisk("T1"), 6);
    // The old PIN now counts as a wrong one, 6 to 5, and the right PIN after it restores 6.
    EXPECT_EQ(ZKDVerifyPin("123456", "T1"), 5);
    EXPECT_EQ(ZKDVerifyPin("888888", "T1"), -1);
    EXPECT_EQ(triesOnDisk("T1"), 6);
}

TEST_F(PinApiTest, UnblockRefusesATokenThatIsNotLocked) {
    makeToken("T1");
    writeAskPass("touch " + path("asked") + "; echo " + kAdminPin);
    EXPECT_EQ(ZKDVerifyPin("000000", "T1"), 5);
    // Judged before the new PIN, so that a refusal costs no hashing.
    for (const char* pin : {"888888", "1"}) {
        // "1" is also too short, yet it gets the same text as "888888": the lock state is looked
        // at first.
        EXPECT_FALSE(ZKDUnblockPIN(pin));
        EXPECT_EQ(ZKDGetLastError(), "Dori密码尚未锁定，不需要解锁");
    }
    EXPECT_FALSE(std::ifstream(path("asked")).good());  // no dialog
    EXPECT_EQ(triesOnDisk("T1"), 5);
    EXPECT_EQ(ZKDVerifyPin("123456", "T1"), -1);
}

// Each refusal leaves the user PIN locked and the old PIN unchanged.
TEST_F(PinApiTest, UnblockNeedsTheAdminPinWhichCountsItsOwnTries) {
    makeToken("T1");
    lockToken("T1");
    // The rows run in order on one token, and adminTries is the counter after each: a cancel keeps
    // 6, a wrong PIN makes it 5, an empty entry keeps 5, the next wrong PIN makes it 4.
    const struct {
        const char* askpass;
        const char* failure;
        int adminTries;
    } refusals[] = {
        {"exit 1", "DORI解锁失败", 6},      // cancelled
        {"echo 11112222", "PIN不正确", 5},  // wrong
        {"echo", "PIN长度错误", 5},         // nothing entered: not counted
        {"echo 11112222", "PIN不正确", 4},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.askpass);
        writeAskPass(r.askpass);
        EXPECT_EQ(unblock("888888"), r.failure);
        EXPECT_EQ(onDisk("T1").adminTriesLeft, r.adminTries);
        EXPECT_TRUE(ZKDIsDoriLocked());
    }
    writeAskPass(std::string("echo ") + kAdminPin);
    ASSERT_EQ(unblock("888888"), "");
    EXPECT_EQ(onDisk("T1").adminTriesLeft, 6);  // a right entry restores its tries

    // Once the administrator PIN is locked, not even the right one unblocks.
    lockToken("T1");
    writeAskPass("echo 11112222");
    // The first five wrong entries, i = 0 to 4, report a wrong PIN. The sixth uses up the last try
    // and reports the lock instead.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(unblock("999999"), i < 5 ? "PIN不正确" : "PIN被锁死");
    writeAskPass(std::string("echo ") + kAdminPin);
    EXPECT_EQ(unblock("999999"), "PIN被锁死");
    // 888888 is the current PIN, as the failed unblocks never set 999999, but the user PIN is
    // still locked and so answers 0.
    EXPECT_EQ(ZKDVerifyPin("888888", "T1"), 0);
}

TEST_F(PinApiTest, ATokenOfAnOlderStoreGetsItsAdminPinFromTheTool) {
    makeToken("T1");
    // As an older store wrote it: no administrator PIN at all.
    pellix::Token token = onDisk("T1");
    token.adminPin = {};
    pellix::TokenStore(storeDir()).save(token);
    // Makes sure an empty administrator PIN is left out of the file altogether; otherwise this
    // would not be the old format.
    ASSERT_EQ(readFile(storeDir() + "/tokens/T1.token").find("adminPin"), std::string::npos);
    lockToken("T1");
    writeAskPass("touch " + path("asked") + "; echo " + kAdminPin);
    EXPECT_EQ(unblock("888888"), "DORI解锁失败");
    EXPECT_FALSE(std::ifstream(path("asked")).good());  // not asked for what cannot help

    const std::string made = toolOutput({"admin-pin", "T1"});
    ASSERT_EQ(made.rfind("admin PIN: ", 0), 0u) << made;
    // The prefix is 11 characters and the output ends in a newline, so the PIN is the size less
    // 12: 24 characters in all leave 12 digits.
    const std::string adminPin = made.substr(11, made.size() - 12);
    EXPECT_EQ(adminPin.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(adminPin.size(), 12u);
    EXPECT_NE(tool({"admin-pin", "T1", "--admin-pin", "55556666"}), 0);  // set once only
    writeAskPass("echo " + adminPin);
    EXPECT_EQ(unblock("888888"), "");
    EXPECT_EQ(ZKDVerifyPin("888888", "T1"), -1);
}

TEST_F(PinApiTest, RefusalsLeaveTheTriesAlone) {
    makeToken("T1");
    mustTool({"create", "--id", "OUT"});  // not inserted
    struct Case {
        std::string pin, id;
        int rc;
        const char* error;
    };
    // A PIN of unfit length is refused with the tries left, 6, as the result. A token that is
    // unknown, unnamed or not inserted gives 0, which also means locked elsewhere, so the error
    // text has to tell them apart.
    for (const Case& c : {Case{"", "T1", 6, "PIN长度错误"}, Case{std::string(17, '1'), "T1", 6, "PIN长度错误"},
                          Case{"123456", "NOPE", 0, "设备名称错误"}, Case{"123456", "OUT", 0, "设备名称错误"},
                          Case{"123456", "", 0, "设备名称错误"}}) {
        EXPECT_EQ(ZKDVerifyPin(c.pin, c.id), c.rc) << c.id;
        EXPECT_EQ(ZKDGetLastError(), c.error) << c.id;
    }
    EXPECT_EQ(triesOnDisk("T1"), 6);
    EXPECT_EQ(triesOnDisk("OUT"), 6);
}

TEST_F(PinApiTest, VerifiedStateIsPerTokenAndSurvivesSwitching) {
    makeToken("T1");
    mustTool({"create", "--id", "T2", "--insert"});
    EXPECT_FALSE(ZKDIsPinVerified());
    EXPECT_EQ(ZKDGetLastError(), "用户没有登录");
    // Verifying the other token neither selects it nor verifies the selected one.
    ASSERT_EQ(ZKDVerifyPin("123456", "T2"), -1);
    std::string id;
    ASSERT_TRUE(ZKDGetCurrentDeviceId(id));
    EXPECT_EQ(id, "T1");
    EXPECT_FALSE(ZKDIsPinVerified());
    std::string t2 = "T2", t1 = "T1";
    ASSERT_TRUE(ZKDChangeCurrentDeviceId(t2));
    EXPECT_TRUE(ZKDIsPinVerified());
    ASSERT_TRUE(ZKDChangeCurrentDeviceId(t1));
    EXPECT_FALSE(ZKDIsPinVerified());
    ASSERT_TRUE(ZKDChangeCurrentDeviceId(t2));
    // Ends the login of T2, the token selected at this point.
    EXPECT_TRUE(ZKDClearSecureState());
    EXPECT_FALSE(ZKDIsPinVerified());
}

TEST_F(PinApiTest, RemovalForgetsTheVerifiedState) {
    makeToken("T1");
    ASSERT_EQ(ZKDVerifyPin("123456", "T1"), -1);
    mustTool({"remove", "T1"});
    EXPECT_TRUE(ZKDGetDeviceIds().empty());
    mustTool({"insert", "T1"});
    EXPECT_FALSE(ZKDIsPinVerified());
}

TEST_F(PinApiTest, TokenOfTypeThreeNeedsNoPin) {
    makeToken("N3", "rsa", {"--type", "3"});
    // No PIN has been entered yet: this type counts as verified from the start, and any PIN is
    // then accepted.
    EXPECT_TRUE(ZKDIsPinVerified());
    EXPECT_EQ(ZKDVerifyPin("anything", "N3"), -1);
    std::string digest(64, 'a'), sig;
    EXPECT_TRUE(ZKDSignDigest(digest, sig, true));
}

TEST_F(PinApiTest, ChangePinChecksOldAndNewAndKeepsTheTokenVerified) {
    makeToken("T1");
    EXPECT_FALSE(ZKDChangePIN("123456", "12345"));
    EXPECT_EQ(ZKDGetLastError(), "密码不能少于六位数");
    EXPECT_FALSE(ZKDChangePIN("123456", std::string(17, '1')));
    EXPECT_EQ(ZKDGetLastError(), "PIN长度错误");
    EXPECT_FALSE(ZKDChangePIN("999999", "654321"));
    EXPECT_EQ(ZKDGetLastError(), "密码不正确");
    // Only the wrong old PIN cost a try, 6 to 5. The two refusals for the new PIN's length cost
    // none.
    EXPECT_EQ(triesOnDisk("T1"), 5);
    ASSERT_TRUE(ZKDChangePIN("123456", "654321"));
    // No ZKDVerifyPin came before, so it was the change itself, with the right old PIN, that
    // logged in.
    EXPECT_TRUE(ZKDIsPinVerified());
    EXPECT_EQ(triesOnDisk("T1"), 6);
    EXPECT_EQ(ZKDVerifyPin("123456", "T1"), 5);
    EXPECT_EQ(ZKDVerifyPin("654321", "T1"), -1);
}

TEST_F(PinApiTest, DialogVerifiesThePinPrintedByTheAskPassProgram) {
    makeToken("T1");
    // echo ends its output with a newline, which must not become part of the PIN.
    writeAskPass("echo 123456");
    EXPECT_TRUE(ZKDVerifyPinOnDialog());
    EXPECT_TRUE(ZKDIsPinVerified());
}

TEST_F(PinApiTest, DialogCancelledOrWrongLeavesTheTokenUnverified) {
    makeToken("T1");
    // Copied into a string, because the pointer from getenv may not outlive the setenv below.
    const std::string searchPath = getenv("PATH");
    setenv("PATH", path("empty-bin").c_str(), 1);  // and no pinentry either
    EXPECT_FALSE(ZKDVerifyPinOnDialog());
    setenv("PATH", searchPath.c_str(), 1);
    // The printed PIN is the right one, so only the exit status can make this fail. A cancel costs
    // no try, as the count of 6 shows.
    writeAskPass("echo 123456; exit 1");  // cancelled
    EXPECT_FALSE(ZKDVerifyPinOnDialog());
    EXPECT_EQ(triesOnDisk("T1"), 6);
    writeAskPass("echo 000000");
    EXPECT_FALSE(ZKDVerifyPinOnDialog());
    EXPECT_EQ(ZKDGetLastError(), "密码不正确");
    EXPECT_EQ(triesOnDisk("T1"), 5);
    setenv("PELLIX_ASKPASS", path("missing-program").c_str(), 1);
    EXPECT_FALSE(ZKDVerifyPinOnDialog());
    EXPECT_FALSE(ZKDIsPinVerified());
}

TEST_F(PinApiTest, AskPassTextIsNotInterpretedByAShell) {
    makeToken("T1");
    // A command line in the variable names no program: nothing runs.
    setenv("PELLIX_ASKPASS", ("echo 123456 > " + path("ran")).c_str(), 1);
    EXPECT_FALSE(ZKDVerifyPinOnDialog());
    EXPECT_FALSE(std::ifstream(path("ran")).good());
}

// While one dialog is open, another call that would open one, user's or
// administrator's, is answered as cancelled at once; so is every dialog of a
// thread that refuses them. Dialogs opened afterwards are shown again.
TEST_F(PinApiTest, OneDialogAtATimeAndNoneOnAThreadThatRefusesThem) {
    makeToken("T1");
    makeToken("T2");
    // Unblocking opens a dialog only for a locked token, so T2 is locked before the
    // administrator's dialog is tried.
    lockToken("T2");
    const std::string release = path("release");
    ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
    // The script marks that it is showing, then blocks on the FIFO until the test writes to it.
    // This holds the dialog open without relying on sleeps.
    writeAskPass("touch " + path("shown") + "; read line < " + release + "; echo 123456");
    const unsigned long long before = ZKDGetDialogCount();
    // launch::async forces a second thread. A deferred call would not start before get(), and no
    // dialog would open.
    auto first = std::async(std::launch::async, [] { return ZKDVerifyPinOnDialog(); });
    ASSERT_TRUE(WaitUntil([&] { return std::ifstream(path("shown")).good(); })) << "the dialog did not open";

    EXPECT_FALSE(ZKDVerifyPinOnDialog());
    EXPECT_EQ(ZKDGetLastError(), "用户没有登录");
    std::string locked = "T2";
    ASSERT_TRUE(ZKDChangeCurrentDeviceId(locked));
    EXPECT_EQ(unblock("888888"), "DORI解锁失败");
    EXPECT_EQ(ZKDGetDialogCount(), before + 1);

    // Opening a FIFO for writing blocks until a reader has it open, so the newline can't be sent
    // before the script is ready to read it.
    const int writer = open(release.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "\n", 1), 1);
    close(writer);
    // T2 is selected and locked by now, so a true result shows that the answer went to T1, for
    // which the dialog was opened.
    EXPECT_TRUE(first.get()) << "the open dialog's own answer counts";

    writeAskPass("echo " + std::string(kAdminPin));
    ZKDRefuseDialogs(true);
    EXPECT_EQ(unblock("888888"), "DORI解锁失败");
    EXPECT_EQ(ZKDGetDialogCount(), before + 1);
    ZKDRefuseDialogs(false);
    EXPECT_EQ(unblock("888888"), "");
    EXPECT_EQ(ZKDGetDialogCount(), before + 2);
}
