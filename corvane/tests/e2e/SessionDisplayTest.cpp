// The PIN dialog of a service that the user's service manager started at
// login, before the desktop session made its display known: the service's
// own environment names no display, and the dialog is shown on the display
// that the manager holds when the PIN is asked. The service runs in a mount
// namespace of its own where a fake stands in for /bin/systemctl, records
// the environment it was run with and prints what the test last told the
// manager, and where /run/user holds the runtime folder a case makes; the
// dialog program records the environment it was given.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogScan.h"
#include "OtherUser.h"
#include "Rpc.h"
#include "TestBed.h"
#include "WsClient.h"

namespace {

using namespace e2e;

const std::string kPin = "PinDsp5172";
const std::string kToken = "TOKEND";
const std::string kBindSocket = CORVANE_E2E_BIND_UNIX_SOCKET_BIN;
// The runtime folder of user 0 as the manager makes it: closed to others,
// with the manager's private socket.
const std::string kManagersFolder =
    "mkdir -m 0700 /run/user/0 && mkdir /run/user/0/systemd && " + kBindSocket + " /run/user/0/systemd/private";

void WriteScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
}

class SessionDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        bed.tokens().Run({"create", "--id", kToken, "--pin", kPin, "--cert", "--insert"});
        WriteScript(bed.root() + "/systemctl",
                    "[ \"$*\" = '--user show-environment' ] || exit 1\n"
                    "env >'" +
                        SystemctlFile() +
                        "'\n"
                        "echo HOME=/home/someone\n"
                        "cat '" +
                        ManagerFile() +
                        "' 2>/dev/null\n"
                        "exit 0");
        // Shows itself only where there is a display, as a graphical dialog does.
        WriteScript(bed.root() + "/askpass", "env >'" + DialogFile() +
                                                 "'\n"
                                                 "[ -n \"$DISPLAY$WAYLAND_DISPLAY\" ] || exit 1\n"
                                                 "echo " +
                                                 kPin);
        ::setenv("PELLIX_ASKPASS", (bed.root() + "/askpass").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("PELLIX_ASKPASS"); }

    std::string ManagerFile() const { return bed.root() + "/manager.env"; }
    std::string SystemctlFile() const { return bed.root() + "/systemctl.env"; }
    std::string DialogFile() const { return bed.root() + "/dialog.env"; }

    // The service with `environment` ("NAME=value") as its only graphical
    // variables, the fake manager in systemctl's place, and the runtime
    // folder that `runtimeFolder` (shell commands) makes in an empty
    // /run/user; by default the manager's own, with its private socket.
    // The service is user 0 of its namespace.
    void Start(const std::vector<std::string>& environment, const std::string& runtimeFolder = kManagersFolder) {
        ServiceConfig config;
        config.launcher = InOwnMountNamespace(
            "mount --bind \"$0\" /bin/systemctl && mount -t tmpfs none /run/user && " + runtimeFolder,
            {bed.root() + "/systemctl", "/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "XAUTHORITY"});
        config.launcher.insert(config.launcher.end(), environment.begin(), environment.end());
        service = bed.Start(config);
        client = std::make_unique<WsClient>(service->port());
    }

    void TellTheManager(const std::string& environment) const { std::ofstream(ManagerFile()) << environment; }

    std::string VerifyOnDialog() const { return client->Call(Request("verifyPinOnDialog")); }

    // The dialog's environment, one "NAME=value" a line, each line ended.
    std::string DialogEnvironment() const { return "\n" + FileText(DialogFile()); }

    TestBed bed;
    std::unique_ptr<Service> service;
    std::unique_ptr<WsClient> client;
};

TEST_F(SessionDisplayTest, DialogReachesTheDisplayThatTheManagerLearntAfterTheStart) {
    Start({"XDG_RUNTIME_DIR=/run/user/service"});
    // Logged in, but the desktop has not yet told the manager its display.
    TellTheManager("XDG_RUNTIME_DIR=/run/user/4242\n");
    EXPECT_EQ(VerifyOnDialog(), Reply(Answer("verifyPinOnDialog", 1, "用户未输入PIN码或取消操作")));
    EXPECT_EQ(DialogEnvironment().find("\nDISPLAY="), std::string::npos) << DialogEnvironment();
    EXPECT_NE(DialogEnvironment().find("\nXDG_RUNTIME_DIR=/run/user/service\n"), std::string::npos);

    // A whole desktop environment: long and quoted values before and after
    // the graphical ones, and variables the dialog is not given.
    TellTheManager("COLORS=" + std::string(6000, 'x') +
                   "\n"
                   "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/4242/bus\n"
                   "DISPLAY=:7\n"
                   "LANG=$'zh_CN\\n'\n"
                   "SSH_AUTH_SOCK=/run/user/4242/keyring/ssh\n"
                   "WAYLAND_DISPLAY=\"wayland 0\"\n"
                   "XAUTHORITY=/run/user/4242/xauth_abc\n"
                   "XDG_RUNTIME_DIR=/run/user/4242\n");
    EXPECT_EQ(VerifyOnDialog(), Reply(Success("verifyPinOnDialog")));
    const std::string dialog = DialogEnvironment();
    for (const std::string given :
         {"DISPLAY=:7", "XAUTHORITY=/run/user/4242/xauth_abc", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/4242/bus",
          "XDG_RUNTIME_DIR=/run/user/4242"})
        EXPECT_NE(dialog.find("\n" + given + "\n"), std::string::npos) << given << dialog;
    for (const std::string kept :
         {"WAYLAND_DISPLAY=", "SSH_AUTH_SOCK=", "COLORS=", "XDG_RUNTIME_DIR=/run/user/service"})
        EXPECT_EQ(dialog.find("\n" + kept), std::string::npos) << kept << dialog;
}

TEST_F(SessionDisplayTest, ServiceThatHasADisplayKeepsItsOwn) {
    TellTheManager("DISPLAY=:7\nXAUTHORITY=/run/user/4242/xauth_abc\n");
    for (const std::string own : {"DISPLAY=:3", "WAYLAND_DISPLAY=wayland-1"}) {
        SCOPED_TRACE(own);
        Start({own});
        EXPECT_EQ(VerifyOnDialog(), Reply(Success("verifyPinOnDialog")));
        EXPECT_NE(DialogEnvironment().find("\n" + own + "\n"), std::string::npos) << DialogEnvironment();
        EXPECT_EQ(DialogEnvironment().find("XAUTHORITY"), std::string::npos) << DialogEnvironment();
        service->Stop();
    }
}

struct FolderCase {
    const char* name;
    std::string runtimeFolder;  // shell commands that make it
    bool managerAsked;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class RuntimeFolderTest : public SessionDisplayTest, public ::testing::WithParamInterface<FolderCase> {};

// The manager is asked only through the private socket of a runtime folder
// of this user that no one else can put anything in, and never through the
// bus address of the service's environment.
TEST_P(RuntimeFolderTest, ManagerIsAskedOnlyThroughThisUsersOwnFolder) {
    TellTheManager("DISPLAY=:7\n");
    Start({"XDG_RUNTIME_DIR=/run/user/service", "DBUS_SESSION_BUS_ADDRESS=unix:abstract=corvane-elsewhere"},
          GetParam().runtimeFolder);
    if (GetParam().managerAsked) {
        EXPECT_EQ(VerifyOnDialog(), Reply(Success("verifyPinOnDialog")));
        EXPECT_NE(DialogEnvironment().find("\nDISPLAY=:7\n"), std::string::npos) << DialogEnvironment();
    } else {
        EXPECT_EQ(VerifyOnDialog(), Reply(Answer("verifyPinOnDialog", 1, "用户未输入PIN码或取消操作")));
        EXPECT_EQ(DialogEnvironment().find("\nDISPLAY="), std::string::npos) << DialogEnvironment();
    }
    const std::string systemctl = "\n" + FileText(SystemctlFile());
    EXPECT_EQ(systemctl != "\n", GetParam().managerAsked) << systemctl;
    if (GetParam().managerAsked) {
        EXPECT_NE(systemctl.find("\nXDG_RUNTIME_DIR=/run/user/0\n"), std::string::npos) << systemctl;
        EXPECT_EQ(systemctl.find("DBUS_SESSION_BUS_ADDRESS"), std::string::npos) << systemctl;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RuntimeFolderTest,
    ::testing::Values(FolderCase{"ManagersOwn", kManagersFolder, true},
                      FolderCase{"OpenToOthers",
                                 "mkdir -m 0755 /run/user/0 && mkdir /run/user/0/systemd && " + kBindSocket +
                                     " /run/user/0/systemd/private",
                                 false},
                      FolderCase{"ALink",
                                 "mkdir -m 0700 /run/user/real && mkdir /run/user/real/systemd && " + kBindSocket +
                                     " /run/user/real/systemd/private && ln -s real /run/user/0",
                                 false},
                      FolderCase{"NoSocket",
                                 "mkdir -m 0700 /run/user/0 && mkdir /run/user/0/systemd && "
                                 "touch /run/user/0/systemd/private",
                                 false},
                      FolderCase{"None", "true", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A service started outside its unit, without a runtime folder in its
// environment and with a session bus address under an abstract name that
// another user bound first: nothing connects to that user's listener, and
// the dialog gets nothing from it. The real systemctl runs here.
TEST_F(SessionDisplayTest, AbstractBusOfAnotherUserIsNeverAsked) {
    if (const std::string why = OtherUserUnavailable(bed.root()); !why.empty()) GTEST_SKIP() << why;
    const std::string name = "corvane-test-bus-" + std::to_string(::getpid());
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    int listener = -1;
    const int connected = RunAsOtherUserInTwoSteps(
        [&] {
            ::close(report[1]);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 8) != 0)
                ::_exit(100);
        },
        [&] {
            ServiceConfig config;
            config.launcher = {"/usr/bin/env",    "-u",
                               "XDG_RUNTIME_DIR", "-u",
                               "DISPLAY",         "-u",
                               "WAYLAND_DISPLAY", "-u",
                               "XAUTHORITY",      "DBUS_SESSION_BUS_ADDRESS=unix:abstract=" + name};
            service = bed.Start(config);
            client = std::make_unique<WsClient>(service->port());
            EXPECT_EQ(VerifyOnDialog(), Reply(Answer("verifyPinOnDialog", 1, "用户未输入PIN码或取消操作")));
            ::close(report[1]);
        },
        [&] {
            // Once the dialog has been asked: a connection made meanwhile
            // waits to be accepted.
            char none;
            (void)::read(report[0], &none, 1);
            return ::accept(listener, nullptr, nullptr) >= 0 ? 1 : 0;
        });
    ::close(report[0]);
    EXPECT_EQ(connected, 0) << "1: something connected to the other user's bus";
    EXPECT_EQ(DialogEnvironment().find("\nDISPLAY="), std::string::npos) << DialogEnvironment();
}

}  // namespace
