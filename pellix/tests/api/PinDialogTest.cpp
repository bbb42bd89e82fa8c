/*
 * Runs the PIN dialog through a fake pinentry found first on PATH, and checks both what it was
 * told and what its answer did to the token. The fake is steered through environment variables it
 * inherits: answer() sets its mode and reply and must come before the call that opens the dialog.
 * It writes what it receives to a log in the test's folder, which log() reads back afterwards.
 */
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "Pellix.h"
#include "store/TokenStore.h"
#include "support/StoreFixture.h"

using namespace pellix::test;

// Without PELLIX_ASKPASS the PIN is asked through "pinentry" on PATH, over
// Assuan: here a fake one of the test tree, which logs what it is told.
class PinDialogTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        searchPath_ = getenv("PATH");
        const std::string bin = path("bin");
        ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
        ASSERT_EQ(symlink(PELLIX_FAKE_PINENTRY, (bin + "/pinentry").c_str()), 0);
        // The old PATH stays behind the new folder, so other programs are still found.
        setenv("PATH", (bin + ":" + searchPath_).c_str(), 1);
        setenv("FAKE_PINENTRY_LOG", path("pinentry.log").c_str(), 1);
        makeToken("T1");
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a later test would otherwise inherit
        // these settings.
        setenv("PATH", searchPath_.c_str(), 1);
        unsetenv("PELLIX_ASKPASS_TIMEOUT");
    }

    static void answer(const std::string& mode, const std::string& data = "") {
        setenv("FAKE_PINENTRY_MODE", mode.c_str(), 1);
        setenv("FAKE_PINENTRY_DATA", data.c_str(), 1);
    }
    std::string log() const {
        std::ifstream in(path("pinentry.log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int triesOnDisk() const { return pellix::TokenStore(storeDir()).load("T1").triesLeft; }

private:
    std::string searchPath_;
};

TEST_F(PinDialogTest, TheDesktopPinEntryIsToldWhichTokenAndItsAnswerVerifies) {
    // A descriptor this process leaves open to its children, unlike the
    // dialog, which must get none; numbered far above the one the fake's
    // shell opens its script on (10), which a low number could equal.
    const int opened = open(storeDir().c_str(), O_RDONLY);
    ASSERT_GE(opened, 3);
    // F_DUPFD takes the lowest free number from 200 up and leaves close-on-exec off, so a child
    // would inherit it unless the library closes it.
    const int ours = fcntl(opened, F_DUPFD, 200);
    close(opened);
    ASSERT_GE(ours, 200);
    answer("answer", "123456");
    EXPECT_TRUE(ZKDVerifyPinOnDialog()) << ZKDGetLastError();
    EXPECT_TRUE(ZKDIsPinVerified());
    close(ours);
    const std::string said = log();
    EXPECT_NE(said.find("\nSETTITLE Dori PIN\n"), std::string::npos) << said;
    EXPECT_NE(said.find("\nSETDESC 请输入Dori T1 的用户PIN码以登录。\n"), std::string::npos) << said;
    EXPECT_NE(said.find("\nSETPROMPT 用户PIN码：\n"), std::string::npos) << said;
    EXPECT_NE(said.find("\nGETPIN\nBYE\n"), std::string::npos) << said;
    // The log opens with a line of the descriptors the fake found open. That is also why the
    // searches above can start with a newline.
    const std::string fds = said.substr(0, said.find('\n'));
    // The blanks on both sides make the number match as a whole: 200 is not found inside 1200 or
    // 2001. The one added at the end covers the last entry.
    EXPECT_EQ((fds + " ").find(" " + std::to_string(ours) + " "), std::string::npos) << fds;
}

TEST_F(PinDialogTest, EscapedCharactersOfTheAnswerAreDecoded) {
    ASSERT_EQ(ZKDVerifyPin("123456", "T1"), -1);
    ASSERT_TRUE(ZKDChangePIN("123456", "a%b c+d"));
    ZKDClearSecureState();
    // Only the percent sign is escaped, as %25. The plus must stay a plus and not turn into a
    // blank, as it would in form data.
    answer("answer", "a%25b c+d");
    EXPECT_TRUE(ZKDVerifyPinOnDialog()) << ZKDGetLastError();
}

TEST_F(PinDialogTest, CancelOrNoAnswerInTimeLeavesTheTokenUnverifiedAndUncounted) {
    for (const char* mode : {"cancel", "hang"}) {
        SCOPED_TRACE(mode);
        // One second is enough for "hang", which never answers; "cancel" does not need the limit.
        setenv("PELLIX_ASKPASS_TIMEOUT", "1", 1);
        answer(mode);
        EXPECT_FALSE(ZKDVerifyPinOnDialog());
        EXPECT_FALSE(ZKDIsPinVerified());
        EXPECT_EQ(triesOnDisk(), 6);
    }
}

TEST_F(PinDialogTest, UnblockAsksTheSameProgramForTheAdminPin) {
    // Unblocking is refused on a token that is not locked, so all six tries are used up first.
    for (int left = 5; left >= 0; --left) ASSERT_EQ(ZKDVerifyPin("000000", "T1"), left);
    answer("answer", kAdminPin);
    EXPECT_TRUE(ZKDUnblockPIN("888888")) << ZKDGetLastError();
    const std::string said = log();
    EXPECT_NE(said.find("\nSETDESC Dori T1 的用户PIN码已锁定"), std::string::npos) << said;
    EXPECT_NE(said.find("\nSETPROMPT 管理员PIN码：\n"), std::string::npos) << said;
    EXPECT_EQ(ZKDVerifyPin("888888", "T1"), -1);
}
