// The PIN dialog of a service that the user's service manager started at
// login, before the desktop session made its display known: the service's
// own environment names no display, and the dialog is shown on the display
// that the manager holds when the PIN is asked. The service runs in a mount
// namespace of its own where a fake stands in for /bin/systemctl and
// prints what the test last told the manager; the dialog program records
// the environment it was given.
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogScan.h"
#include "Rpc.h"
#include "TestBed.h"
#include "WsClient.h"

namespace {

using namespace e2e;

const std::string kPin = "PinDsp5172";
const std::string kToken = "TOKEND";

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
    std::string DialogFile() const { return bed.root() + "/dialog.env"; }

    // The service with `environment` ("NAME=value") as its only graphical
    // variables, the fake manager in systemctl's place.
    void Start(const std::vector<std::string>& environment) {
        ServiceConfig config;
        config.launcher = {"/usr/bin/unshare",
                           "--user",
                           "--map-root-user",
                           "--mount",
                           "/bin/sh",
                           "-c",
                           "mount --bind \"$0\" /bin/systemctl && exec \"$@\"",
                           bed.root() + "/systemctl",
                           "/usr/bin/env",
                           "-u",
                           "DISPLAY",
                           "-u",
                           "WAYLAND_DISPLAY",
                           "-u",
                           "XAUTHORITY"};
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

}  // namespace
