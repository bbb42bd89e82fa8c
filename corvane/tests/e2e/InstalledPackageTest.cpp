// The package's layout, unpacked into a folder (CORVANE_PACKAGE_ROOT, set by
// the test command after it builds the package): the service is started as
// its user unit starts it, for a user whose home is a temporary folder, with
// nothing of this process's environment; a client is served and sees a
// token that the unpacked token tool inserts.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "LogScan.h"
#include "Ports.h"
#include "Rpc.h"
#include "Settings.h"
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

// False when the service ends or does not listen in time.
bool Listening(e2e::ChildProcess& service, int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && service.Running()) {
        if (e2e::Accepts(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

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

}  // namespace
