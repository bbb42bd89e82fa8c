// The package's layout, unpacked into a folder (CORVANE_PACKAGE_ROOT, set by
// the test command after it builds the package): the service is started as
// its user unit starts it, for a user whose home is a temporary folder, with
// nothing of this process's environment; a client is served and sees a
// token that the unpacked token tool inserts.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "LogScan.h"
#include "Ports.h"
#include "RawClient.h"
#include "Rpc.h"
#include "Settings.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "WsClient.h"

namespace {

// The value of the unit's first `key` line ("ExecStart=").
std::string UnitValue(const std::string& unitFile, const std::string& key) {
    std::ifstream unit(unitFile);
    for (std::string line; std::getline(unit, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return "";
}

// The unit's `key` ("RestartSec=") as a whole number; -1 when it is missing
// or not one.
int UnitNumber(const std::string& unitFile, const std::string& key) {
    const std::string value = UnitValue(unitFile, key);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(value);
}

// The keys of the unit's [Service] section, "Key=value" each.
std::vector<std::string> ServiceKeys(const std::string& unitFile) {
    std::ifstream unit(unitFile);
    std::vector<std::string> keys;
    bool inService = false;
    for (std::string line; std::getline(unit, line);) {
        if (!line.empty() && line[0] == '[')
            inService = line == "[Service]";
        else if (inService && !line.empty() && line[0] != '#')
            keys.push_back(line);
    }
    return keys;
}

// True once `path` holds `text` `count` times; false at the deadline.
bool FileReaches(const std::string& path, const std::string& text, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (e2e::Occurrences(e2e::FileText(path), text) < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// False when the service ends or does not listen in time.
bool Listening(e2e::ChildProcess& service, int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && service.Running()) {
        if (e2e::Accepts(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Keys of the unit that tell its manager when to start, restart or stop the
// program, or how much memory it may take: nothing to reproduce in one run.
// Standard output to nothing and standard error to the journal are how the
// test starts it (service.err stands for the journal).
bool ManagersOwn(const std::string& key) {
    for (const char* own : {"Type=", "Restart=", "RestartSec=", "RestartPreventExitStatus=", "MemoryMax="})
        if (key.rfind(own, 0) == 0) return true;
    return key == "StandardOutput=null" || key == "StandardError=journal";
}

// The X display of a desktop session, which serves only clients that hold
// its cookie. The cookie file lies under /tmp, as newer display managers
// keep it; it names no display number, so it holds for whichever the
// server takes.
class CookieDisplay {
public:
    explicit CookieDisplay(const std::string& dir) {
        char path[] = "/tmp/xauth_XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0) return;
        m_cookie = path;
        std::random_device random;
        std::string entry = {'\xff', '\xff', 0, 0, 0, 0, 0, 18};
        entry += "MIT-MAGIC-COOKIE-1";
        entry += {0, 16};
        for (int i = 0; i < 16; ++i) entry += static_cast<char>(random());
        const bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
        ::close(fd);
        if (!written) return;
        // The server writes its display number on its standard output once it takes clients.
        const std::string number = dir + "/display.txt";
        m_server = std::make_unique<e2e::ChildProcess>(
            std::vector<std::string>{CORVANE_E2E_XVFB_BIN, "-displayfd", "1", "-auth", m_cookie, "-nolisten", "tcp",
                                     "-screen", "0", "640x480x24"},
            e2e::Environment{}, number, dir + "/display.err");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (e2e::FileText(number).find('\n') == std::string::npos && m_server->Running() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string text = e2e::FileText(number);
        if (text.find('\n') != std::string::npos) m_name = ":" + text.substr(0, text.find('\n'));
    }
    ~CookieDisplay() {
        m_server.reset();
        if (!m_cookie.empty()) ::unlink(m_cookie.c_str());
    }
    CookieDisplay(const CookieDisplay&) = delete;
    CookieDisplay& operator=(const CookieDisplay&) = delete;

    // "" when it did not start.
    const std::string& name() const { return m_name; }
    const std::string& cookie() const { return m_cookie; }

private:
    std::string m_cookie;
    std::unique_ptr<e2e::ChildProcess> m_server;
    std::string m_name;
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string LinkTarget(const std::string& path) {
    char target[4096];
    const ssize_t len = ::readlink(path.c_str(), target, sizeof target);
    return len > 0 ? std::string(target, static_cast<size_t>(len)) : "";
}

class InstalledPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("CORVANE_PACKAGE_ROOT");
        if (!root || !*root) GTEST_SKIP() << "CORVANE_PACKAGE_ROOT names no unpacked package";
        m_root = root;
        m_home = m_dir.path() + "/home";
        ::mkdir(m_home.c_str(), 0700);
    }

    // Runs `argv` for the user alone, as the user's service manager would:
    // HOME and a plain PATH, nothing else.
    std::vector<std::string> AsTheUser(const std::vector<std::string>& argv) const {
        std::vector<std::string> command{"/usr/bin/env", "-i", "HOME=" + m_home, "PATH=/usr/bin:/bin"};
        command.insert(command.end(), argv.begin(), argv.end());
        return command;
    }

    // The unit's program as the user's service manager runs it: the keys of
    // its [Service] section that act on one run are applied, its standard
    // output goes nowhere and its standard error to service.err, which stands
    // for the journal. `environment` is what the manager hands it besides
    // HOME and PATH. A key known neither here nor as the manager's own fails
    // the test: a setting added to the unit's sandbox (a private /tmp, a
    // user namespace) must be reproduced here before the tests below hold.
    std::unique_ptr<e2e::ChildProcess> StartAsTheUnit(const std::vector<std::string>& environment = {}) const {
        std::vector<std::string> command = AsTheUser({});
        command.insert(command.end(), environment.begin(), environment.end());
        std::string program;
        bool noNewPrivileges = false;
        for (const std::string& key : ServiceKeys(Unit())) {
            if (key.rfind("ExecStart=", 0) == 0)
                program = m_root + key.substr(std::string("ExecStart=").size());
            else if (key == "NoNewPrivileges=yes")
                noNewPrivileges = true;
            else if (!ManagersOwn(key))
                ADD_FAILURE() << "this test does not run the service as the unit's \"" << key << "\" would";
        }
        if (noNewPrivileges) command.insert(command.end(), {CORVANE_E2E_SETPRIV_BIN, "--no-new-privs"});
        command.push_back(program);
        return std::make_unique<e2e::ChildProcess>(command, e2e::Environment{}, "/dev/null", Errors());
    }
    std::string Errors() const { return m_dir.path() + "/service.err"; }

    std::string Data() const { return m_home + "/.local/share"; }
    std::string Unit() const { return m_root + "/usr/lib/systemd/user/corvane.service"; }

    // The user's own settings, beside the service's link.
    void WriteUserSettings(const std::string& text) const {
        for (const std::string folder :
             {"/.local", "/.local/share", "/.local/share/corvane", "/.local/share/corvane/app"})
            ::mkdir((m_home + folder).c_str(), 0755);
        std::ofstream(Data() + "/corvane/app/corvane.json") << text;
    }

    std::string m_root;
    std::string m_home;
    pellix::test::TempDir m_dir;
};

TEST_F(InstalledPackageTest, SystemWideSettingsAreValidForTheService) {
    const Settings settings = Settings::load(m_root + "/etc/corvane/corvane.json", m_dir.path());
    EXPECT_TRUE(settings.allowedOrigins.empty());
}

TEST_F(InstalledPackageTest, ServiceStartsAsTheUnitStartsItAndPushesATokenOfTheUnpackedTool) {
    const std::string execStart = UnitValue(Unit(), "ExecStart=");
    ASSERT_EQ(execStart.rfind("/usr/lib/corvane/", 0), 0u) << execStart;
    // The user's own settings take a free port.
    const e2e::ReservedPort reserved;
    const int port = reserved.port();
    WriteUserSettings(R"({"plainPorts":[)" + std::to_string(port) + "]}");

    e2e::ChildProcess service(AsTheUser({m_root + execStart}), {}, m_dir.path() + "/service.out",
                              m_dir.path() + "/service.err");
    ASSERT_TRUE(Listening(service, port)) << e2e::FileText(m_dir.path() + "/service.err");

    e2e::WsClient client(port);
    const auto version = e2e::ResultOf(client.Call(e2e::Request("getVersion")));
    EXPECT_EQ(version.at("message"), "SUCCESS");
    EXPECT_FALSE(version.at("version").empty());

    const std::string tool = m_root + "/usr/bin/pellix-token";
    ASSERT_EQ(e2e::Run(AsTheUser({tool, "create", "--id", "PKGTOKEN", "--pin", "123456", "--cert"})).status, 0);
    ASSERT_EQ(e2e::Run(AsTheUser({tool, "insert", "PKGTOKEN"})).status, 0);
    const auto pushed = client.Receive();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->payload,
              R"({"jsonrpc":"2.0","result":{"status":1,"method":"doriStatusChanged","deviceId":"PKGTOKEN","code":0}})");

    // Everything it wrote is the user's alone, and the service runs
    // through the link in the user's folder to the unpacked program.
    EXPECT_EQ(LinkTarget(Data() + "/corvane/app/Corvane"), m_root + "/usr/lib/corvane/Corvane");
    for (const std::string folder : {"/corvane", "/corvane/app", "/corvane/app/Logs", "/pellix"})
        EXPECT_EQ(ModeOf(Data() + folder), 0700u) << folder;
    EXPECT_NE(e2e::FileText(Data() + "/corvane/app/Logs/Corvane.log"), "");
    // The unit keeps standard output out of the journal; the folders are
    // named on standard error, which reaches it.
    EXPECT_NE(e2e::FileText(m_dir.path() + "/service.err").find("logs in " + Data() + "/corvane/app/Logs"),
              std::string::npos);
    service.Stop();
}

// Bad settings end the service with the status that the unit does not
// restart on, and the reason is in the log folder as well.
TEST_F(InstalledPackageTest, BadUserSettingsEndWithTheStatusTheUnitDoesNotRestartOn) {
    WriteUserSettings(R"({"plainPorts":"none"})");
    e2e::ChildProcess service(AsTheUser({m_root + UnitValue(Unit(), "ExecStart=")}), {}, m_dir.path() + "/service.out",
                              m_dir.path() + "/service.err");
    const std::optional<int> status = service.WaitExit(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_EQ(std::to_string(*status), UnitValue(Unit(), "RestartPreventExitStatus="));
    EXPECT_NE(e2e::FileText(m_dir.path() + "/service.err").find("plainPorts"), std::string::npos);
    EXPECT_NE(e2e::FileText(Data() + "/corvane/app/Logs/Corvane_error.log").find("plainPorts"), std::string::npos);
}

// Each user's service takes one of the plain ports: one that finds them all
// taken (here by this test's listeners) ends with a failure, which the unit
// restarts, and says why once on standard error, which the journal keeps.
// The unit's start limit holds those restarts to a few: its burst of starts,
// each after the restart pause and a failed start's run, falls within its
// interval, so the next start is refused and the unit stays failed.
TEST_F(InstalledPackageTest, ServiceFindingEveryPortTakenSaysWhyOnceAndTheUnitGivesUpAfterAFewStarts) {
    const e2e::PortHolder first, second, third;
    WriteUserSettings(R"({"plainPorts":[)" + std::to_string(first.port()) + "," + std::to_string(second.port()) + "," +
                      std::to_string(third.port()) + "]}");
    const auto service = StartAsTheUnit();
    const std::optional<int> status = service->WaitExit(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(std::to_string(*status), UnitValue(Unit(), "RestartPreventExitStatus="));
    EXPECT_EQ(UnitValue(Unit(), "Restart="), "on-failure");
    const std::string errors = e2e::FileText(Errors());
    EXPECT_EQ(e2e::Occurrences(errors, "no port of plainPorts can be listened on"), 1u) << errors;

    // Far more than a start that fails at once takes, on any machine.
    constexpr int kFailedStartSeconds = 5;
    const int burst = UnitNumber(Unit(), "StartLimitBurst=");
    const int interval = UnitNumber(Unit(), "StartLimitIntervalSec=");
    const int pause = UnitNumber(Unit(), "RestartSec=");
    EXPECT_GE(burst, 1);
    EXPECT_LE(burst, 5);
    EXPECT_GE(pause, 0);
    EXPECT_LT(burst * (pause + kFailedStartSeconds), interval);
}

// Any web page can have its handshake refused for its Origin, and any client
// can drop its connection without a closing handshake: neither may write to
// the journal of the user's service manager (the service's standard error).
// The WebSocket library's lines about them go to the log folder.
TEST_F(InstalledPackageTest, ClientsWriteNothingOnTheServicesErrorOutput) {
    const e2e::ReservedPort reserved;
    const int port = reserved.port();
    WriteUserSettings(R"({"plainPorts":[)" + std::to_string(port) + "]}");
    const auto service = StartAsTheUnit();
    ASSERT_TRUE(Listening(*service, port)) << e2e::FileText(Errors());
    const std::string atStart = e2e::FileText(Errors());

    for (int page = 0; page < 200; ++page) {
        e2e::RawClient refused(port, false);
        ASSERT_EQ(refused.HandshakeStatus("Sec-WebSocket-Version: 13\r\nOrigin: https://page.example\r\n"), 403);
    }
    for (int client = 0; client < 100; ++client) e2e::RawClient dropped(port);

    const std::string log = Data() + "/corvane/app/Logs/Corvane.log";
    EXPECT_TRUE(FileReaches(log, "HTTP error: 403", 200));
    EXPECT_TRUE(FileReaches(log, "End of File", 100));
    EXPECT_EQ(e2e::FileText(Errors()), atStart);
    EXPECT_EQ(e2e::Occurrences(atStart, "\n"), 1u) << atStart;
    service->Stop();
}

// The PIN dialog reaches the session's display when the display manager
// keeps the cookie under /tmp: the service sees the same /tmp as the session.
// The dialog program here connects to the display with the cookie it is
// given and gives the PIN only when the display took it.
TEST_F(InstalledPackageTest, PinDialogReachesADisplayWhoseCookieLiesUnderTmp) {
    if (std::string(CORVANE_E2E_XVFB_BIN).empty() || std::string(CORVANE_E2E_XDOTOOL_BIN).empty())
        GTEST_SKIP() << "needs Xvfb and xdotool installed";
    const CookieDisplay display(m_dir.path());
    ASSERT_NE(display.name(), "");
    const std::string dialog = m_dir.path() + "/dialog";
    std::ofstream(dialog) << "#!/bin/sh\n"
                          << CORVANE_E2E_XDOTOOL_BIN << " getdisplaygeometry >/dev/null || exit 1\necho 123456\n";
    ::chmod(dialog.c_str(), 0755);
    const e2e::ReservedPort reserved;
    const int port = reserved.port();
    WriteUserSettings(R"({"plainPorts":[)" + std::to_string(port) + "]}");

    // The session has told the manager its display and cookie.
    const auto service =
        StartAsTheUnit({"DISPLAY=" + display.name(), "XAUTHORITY=" + display.cookie(), "PELLIX_ASKPASS=" + dialog});
    ASSERT_TRUE(Listening(*service, port)) << e2e::FileText(Errors());
    const std::string tool = m_root + "/usr/bin/pellix-token";
    ASSERT_EQ(e2e::Run(AsTheUser({tool, "create", "--id", "PKGTOKEN", "--pin", "123456", "--cert", "--insert"})).status,
              0);
    e2e::WsClient client(port);
    EXPECT_EQ(client.Call(e2e::Request("verifyPinOnDialog")), e2e::Reply(e2e::Success("verifyPinOnDialog")))
        << e2e::FileText(Data() + "/corvane/app/Logs/PinDialog.log");
    service->Stop();
}

// A first start on a full disk fails, with the reason in the journal, and
// leaves no token store that lacks a CA; the next start, with room made,
// makes the store whole: an SM2 token gets its certificate.
TEST_F(InstalledPackageTest, FirstStartOnAFullDiskLeavesAStoreThatTheNextStartMakesWhole) {
    for (const std::string folder : {"/.local", "/.local/share"}) ::mkdir((m_home + folder).c_str(), 0700);
    const pellix::test::SmallDisk disk(Data());
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const e2e::ReservedPort reserved;
    const int port = reserved.port();
    WriteUserSettings(R"({"plainPorts":[)" + std::to_string(port) + "]}");
    ASSERT_TRUE(disk.fill());
    const std::optional<int> failed = StartAsTheUnit()->WaitExit(std::chrono::seconds(30));
    ASSERT_TRUE(failed);
    EXPECT_NE(*failed, 0);
    EXPECT_NE(e2e::FileText(Errors()).find("空间不足"), std::string::npos) << e2e::FileText(Errors());

    ASSERT_TRUE(disk.makeRoom());
    const auto service = StartAsTheUnit();
    ASSERT_TRUE(Listening(*service, port)) << e2e::FileText(Errors());
    const std::string tool = m_root + "/usr/bin/pellix-token";
    const e2e::RunResult made = e2e::Run(AsTheUser({tool, "create", "--id", "SM2TOKEN", "--alg", "sm2", "--cert"}));
    EXPECT_EQ(made.status, 0) << made.output;
    service->Stop();
}

// The launcher prints its usage and starts nothing: no folder is made.
TEST_F(InstalledPackageTest, LauncherHelpPrintsTheUsageAndMakesNothing) {
    for (const std::string option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const std::string usage = m_dir.path() + "/usage.txt";
        e2e::ChildProcess help(AsTheUser({m_root + UnitValue(Unit(), "ExecStart="), option}), {}, usage,
                               m_dir.path() + "/usage.err");
        EXPECT_EQ(help.WaitExit(std::chrono::seconds(30)), 0);
        EXPECT_EQ(e2e::FileText(usage).rfind("Usage: corvane-service [--help]\n", 0), 0u) << e2e::FileText(usage);
        struct stat st {};
        EXPECT_NE(::stat(Data().c_str(), &st), 0);
    }
}

}  // namespace
