#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Pellix.h"
#include "support/StoreFixture.h"

extern char** environ;

using namespace pellix::test;

namespace {

// An X server of its own for the test, on a display number it picks itself;
// it listens on no network address.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const char* argv[] = {PELLIX_XVFB, "-displayfd", "3",           "-nolisten", "tcp",
                              "-screen",   "0",          "1024x768x24", nullptr};
        const bool started =
            posix_spawn(&pid_, PELLIX_XVFB, &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // It writes its display number once it accepts clients.
        char buf[16] = {};
        if (started && read(fds[0], buf, sizeof buf - 1) > 0) display_ = std::string(":") + std::to_string(atoi(buf));
        close(fds[0]);
    }
    ~VirtualDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);  // the server we started, by its id
        waitpid(pid_, nullptr, 0);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // "" when it did not start.
    const std::string& name() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

}  // namespace

class DesktopPinEntryTest : public StoreFixture {};

// The desktop's own PIN entry program, found as "pinentry" on PATH, shown on
// a virtual display, where the user's keys are typed into its window.
TEST_F(DesktopPinEntryTest, TheDesktopPinEntryTakesThePinTypedIntoItsWindow) {
    if (std::string(PELLIX_PINENTRY_QT).empty() || std::string(PELLIX_XVFB).empty() ||
        std::string(PELLIX_XDOTOOL).empty())
        GTEST_SKIP() << "needs pinentry-qt, Xvfb and xdotool installed";
    const VirtualDisplay display;
    ASSERT_NE(display.name(), "");
    setenv("DISPLAY", display.name().c_str(), 1);
    const std::string bin = path("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    ASSERT_EQ(symlink(PELLIX_PINENTRY_QT, (bin + "/pinentry").c_str()), 0);
    const std::string searchPath = getenv("PATH");
    setenv("PATH", (bin + ":" + searchPath).c_str(), 1);
    setenv("PELLIX_ASKPASS_TIMEOUT", "60", 1);
    makeToken("T1");

    // The keys go to the window titled as the library titles its dialog,
    // once it shows; the search gives up after the dialog's own time bound.
    // A window found just before it is mapped refuses the focus and nothing
    // is typed: that try is made again.
    bool typed = false;
    std::thread user([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(65);
        while (!typed && std::chrono::steady_clock::now() < deadline) {
            typed = runProgram({"/usr/bin/timeout", "65", PELLIX_XDOTOOL, "search", "--sync", "--onlyvisible", "--name",
                                "^Dori PIN$", "windowfocus", "--sync", "type", "--delay", "30", "123456"}) == 0;
            if (!typed) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        typed = typed && runProgram({PELLIX_XDOTOOL, "key", "Return"}) == 0;
    });
    const bool verified = ZKDVerifyPinOnDialog();
    const std::string failure = verified ? "" : ZKDGetLastError();
    user.join();
    setenv("PATH", searchPath.c_str(), 1);
    EXPECT_TRUE(typed);
    EXPECT_TRUE(verified) << failure;
    EXPECT_TRUE(ZKDIsPinVerified());
}
