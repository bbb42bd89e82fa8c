// The PIN dialog program never outlives the service that started it,
// whatever ends the service: SIGTERM, for which it has no handler, SIGKILL,
// or a crash. A dialog left on the screen would take a PIN for nobody.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LogScan.h"
#include "RawClient.h"
#include "Rpc.h"
#include "TestBed.h"
#include "support/WaitUntil.h"

namespace {

using namespace e2e;

// Whether the process is there and not yet ended: an ended child of a
// process that no longer waits for it stays as a zombie until reaped.
bool Running(pid_t pid) {
    const std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size()) return false;
    const char state = stat[nameEnd + 2];
    return state != 'Z' && state != 'X';
}

struct Ending {
    const char* name;
    int signal;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class PinDialogLifetimeTest : public ::testing::TestWithParam<Ending> {
protected:
    void SetUp() override {
        bed.tokens().Run({"create", "--id", "TOKENL", "--pin", "PinLife3318", "--insert"});
        // Notes its process id once it runs, and stays open: the process
        // that notes it is the one that waits.
        const std::string askpass = bed.root() + "/askpass";
        std::ofstream(askpass) << "#!/bin/sh\necho $$ > '" << PidFile() << ".new' && mv '" << PidFile() << ".new' '"
                               << PidFile() << "'\nexec sleep 600\n";
        ::chmod(askpass.c_str(), 0755);
        ::setenv("PELLIX_ASKPASS", askpass.c_str(), 1);
    }
    // A dialog still open after a failed check is not left to wait.
    void TearDown() override {
        ::unsetenv("PELLIX_ASKPASS");
        if (dialog > 0 && Running(dialog)) ::kill(dialog, SIGKILL);
    }

    std::string PidFile() const { return bed.root() + "/dialog.pid"; }

    TestBed bed;
    pid_t dialog = 0;
};

TEST_P(PinDialogLifetimeTest, DialogProgramEndsWithTheService) {
    const auto service = bed.Start({{}, "\"pinDialogTimeout\":600"});
    RawClient client(service->port());
    ASSERT_TRUE(client.SendText(Request("verifyPinOnDialog")));
    ASSERT_TRUE(pellix::test::WaitUntil([&] { return !FileText(PidFile()).empty(); }));
    dialog = std::stoi(FileText(PidFile()));
    ASSERT_TRUE(Running(dialog));

    ASSERT_EQ(::kill(service->pid(), GetParam().signal), 0);
    ASSERT_EQ(service->WaitExit(std::chrono::seconds(30)), 128 + GetParam().signal);
    EXPECT_TRUE(pellix::test::WaitUntil([&] { return !Running(dialog); }, std::chrono::seconds(10)))
        << "the dialog program " << dialog << " still runs after the service ended";
}

INSTANTIATE_TEST_SUITE_P(Endings, PinDialogLifetimeTest,
                         ::testing::Values(Ending{"Terminated", SIGTERM}, Ending{"Killed", SIGKILL},
                                           Ending{"Crashed", SIGABRT}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
