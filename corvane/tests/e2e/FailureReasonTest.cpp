// What the client is told of a failure is short ("用户未输入PIN码或取消操作",
// "异常错误"); the service's error log says why: what the PIN dialog program
// answered and how it ended, or which file of the token store could not be
// written and the system's reason.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogScan.h"
#include "Rpc.h"
#include "TestBed.h"
#include "WsClient.h"

namespace {

using namespace e2e;

const std::string kPin = "PinWhy6630";
const std::string kToken = "TOKENW";

// The first line of `text` that holds every one of `parts`; "" when none does.
std::string LineWithAll(const std::string& text, const std::vector<std::string>& parts) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        bool all = true;
        for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
        if (all) return line;
    }
    return "";
}

void WriteScript(const std::string& path, const std::string& body) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
}

class FailureReasonTest : public ::testing::Test {
protected:
    void SetUp() override { bed.tokens().Run({"create", "--id", kToken, "--pin", kPin, "--insert"}); }

    std::string ErrorLog() const { return FileText(service->appDir() + "/Logs/Corvane_error.log"); }

    TestBed bed;
    std::unique_ptr<Service> service;
    std::unique_ptr<WsClient> client;
};

struct DialogFailure {
    const char* name;
    // The desktop's PIN entry program found on PATH, spoken to over Assuan;
    // else the program that PELLIX_ASKPASS names.
    bool pinEntry;
    // The program's shell script body; empty: there is no such program.
    std::string script;
    int pinDialogTimeout;
    // What one line of the error log says.
    std::vector<std::string> logged;
};

void PrintTo(const DialogFailure& failure, std::ostream* out) { *out << failure.name; }

class DialogFailureTest : public FailureReasonTest, public ::testing::WithParamInterface<DialogFailure> {};

TEST_P(DialogFailureTest, ErrorLogSaysWhyTheDialogFailed) {
    const DialogFailure& c = GetParam();
    const std::string folder = bed.root() + "/bin";
    const std::string program = folder + (c.pinEntry ? "/pinentry" : "/askpass");
    if (!c.script.empty()) WriteScript(program, c.script);
    ServiceConfig config{{}, "\"pinDialogTimeout\":" + std::to_string(c.pinDialogTimeout)};
    config.launcher = {"/usr/bin/env", "-u", "PELLIX_ASKPASS", "PATH=" + folder};
    if (!c.pinEntry) config.launcher.push_back("PELLIX_ASKPASS=" + program);
    service = bed.Start(config);
    client = std::make_unique<WsClient>(service->port());

    EXPECT_EQ(client->Call(Request("verifyPinOnDialog")),
              Reply(Answer("verifyPinOnDialog", 1, "用户未输入PIN码或取消操作")));
    std::vector<std::string> logged{"PIN dialog: "};
    logged.insert(logged.end(), c.logged.begin(), c.logged.end());
    EXPECT_NE(LineWithAll(ErrorLog(), logged), "") << ErrorLog();
}

// Greets, takes the dialog's texts, and fails at GETPIN as the desktop's
// PIN entry does where it has neither a display nor a terminal.
const std::string kPinEntryWithoutDisplay =
    "echo 'Warning: using insecure memory!' >&2\n"
    "echo 'OK Pleased to meet you'\n"
    "while read -r line; do\n"
    "  case \"$line\" in\n"
    "    GETPIN) echo 'ERR 83918950 Inappropriate ioctl for device <Pinentry>'; exit 3 ;;\n"
    "    *) echo OK ;;\n"
    "  esac\n"
    "done";

INSTANTIATE_TEST_SUITE_P(
    Programs, DialogFailureTest,
    ::testing::Values(
        DialogFailure{"PinEntryWithoutDisplay",
                      true,
                      kPinEntryWithoutDisplay,
                      60,
                      {"pinentry answered \"ERR 83918950 Inappropriate ioctl for device <Pinentry>\"",
                       "exited with status 3", "Warning: using insecure memory!"}},
        DialogFailure{"PinEntryMissing", true, "", 60, {"pinentry could not be started: not found"}},
        DialogFailure{"AskPassWithoutDisplay",
                      false,
                      "echo 'askpass: cannot open display: :9' >&2; exit 4",
                      60,
                      {"/bin/askpass exited with status 4", "askpass: cannot open display: :9"}},
        DialogFailure{
            "AskPassEndedBySignal", false, "kill -TERM $$", 60, {"/bin/askpass ended by signal 15 (SIGTERM)"}},
        DialogFailure{
            "AskPassMissing", false, "", 60, {"/bin/askpass could not be started: No such file or directory"}},
        DialogFailure{"AskPassStillOpenAtTheLimit",
                      false,
                      "exec /bin/sleep 30",
                      1,
                      {"/bin/askpass was still running at the time limit and was killed"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A token file that the service cannot write: the try at a PIN cannot be
// counted, "verifyPin" answers "异常错误", and the error log names the file
// and the system's reason (and never the PIN).
TEST_F(FailureReasonTest, ErrorLogNamesTheTokenFileThatCannotBeWrittenAndWhy) {
    const std::string tokens = bed.tokens().store() + "/tokens";
    ServiceConfig config;
    // Permissions would not stop the tests' root: the token folder is made
    // read-only by a mount in the service's own mount namespace.
    config.launcher = InOwnMountNamespace("mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\"", {tokens});
    service = bed.Start(config);
    client = std::make_unique<WsClient>(service->port());

    EXPECT_EQ(client->Call(Request("verifyPin", NamedParams({{"pin", kPin}, {"deviceId", kToken}}))),
              Reply(Answer("verifyPin", 1, "异常错误")));
    EXPECT_NE(LineWithAll(ErrorLog(), {"异常错误", tokens + "/" + kToken + ".token", "Read-only file system"}), "")
        << ErrorLog();
    service->Stop();
    EXPECT_EQ(FilesContaining(service->appDir(), {kPin}), std::vector<std::string>{});
}

}  // namespace
