// What the client is told of a failure is short ("异常错误"); the service's
// error log says why: which file of the token store could not be written
// and the system's reason.
#include <memory>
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

class FailureReasonTest : public ::testing::Test {
protected:
    void SetUp() override { bed.tokens().Run({"create", "--id", kToken, "--pin", kPin, "--insert"}); }

    std::string ErrorLog() const { return FileText(service->appDir() + "/Logs/Corvane_error.log"); }

    TestBed bed;
    std::unique_ptr<Service> service;
    std::unique_ptr<WsClient> client;
};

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
