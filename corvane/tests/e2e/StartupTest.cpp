// Start-up: settings, the choice of port, the application directory and the
// start-up log line.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LogScan.h"
#include "OtherUser.h"
#include "Ports.h"
#include "Rpc.h"
#include "TestBed.h"
#include "WsClient.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether the free-port test sees the first port taken (a listener) or only
// listening finds it so (a socket merely bound to it), the next one is taken.
TEST(StartupTest, TakenFirstPortFallsBackToTheNext) {
    for (const bool listening : {true, false}) {
        SCOPED_TRACE(listening ? "listener" : "bound socket");
        e2e::TestBed bed;
        e2e::PortHolder taken(listening);
        const e2e::ReservedPort next;
        const e2e::ReservedPort last;
        auto service = bed.Launch({{taken.port(), next.port(), last.port()}, ""});
        ASSERT_TRUE(service->WaitListening(next.port())) << service->Output();

        e2e::WsClient client(next.port());
        EXPECT_EQ(client.Call(e2e::Request("resetPinStatus")), e2e::Reply(e2e::Success("resetPinStatus")));
    }
}

// Each test's service gets a port kept for it until it listens: no socket
// that does not share the port may bind it meanwhile, and the service,
// binding it as it does, listens on it.
TEST(StartupTest, ListensOnAPortKeptForItFromOtherSockets) {
    const e2e::ReservedPort reserved;
    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(other, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(reserved.port()));
    EXPECT_NE(::bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(errno, EADDRINUSE);
    ::close(other);

    e2e::TestBed bed;
    const auto service = bed.Start({{reserved.port()}, ""});
    e2e::WsClient client(reserved.port());
    EXPECT_EQ(client.Call(e2e::Request("resetPinStatus")), e2e::Reply(e2e::Success("resetPinStatus")));
}

// Whether the free-port test sees the ports taken or only listening finds
// them so, no port to listen on is a failure the service manager sees, and
// the reason is on standard error, which the journal keeps.
TEST(StartupTest, AllPortsTakenEndsWithAFailureAndItsReason) {
    for (const bool listening : {true, false}) {
        SCOPED_TRACE(listening ? "listeners" : "bound sockets");
        e2e::TestBed bed;
        e2e::PortHolder first(listening);
        e2e::PortHolder second(listening);
        e2e::PortHolder third(listening);
        auto service = bed.Launch({{first.port(), second.port(), third.port()}, ""});
        const auto status = service->WaitExit();
        ASSERT_TRUE(status);
        EXPECT_NE(*status, 0);
        const std::string errors = ReadFile(service->appDir() + "/stderr.txt");
        EXPECT_EQ(e2e::Occurrences(errors, "no port of plainPorts can be listened on"), 1u) << service->Output();
    }
}

// An exception that escapes a handler of the I/O loop ends the service with
// a failure, which its service manager restarts, and the reason is in the
// error log and on standard error, which the journal keeps (the installed
// service's standard output goes nowhere).
TEST(StartupTest, ExceptionInTheIoLoopEndsWithAFailureInTheErrorLogAndTheJournal) {
    e2e::TestBed bed;
    e2e::ServiceConfig config;
    config.withFaultSeam = true;
    auto service = bed.Start(config);
    ASSERT_EQ(::kill(service->pid(), SIGUSR2), 0);
    const auto status = service->WaitExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1) << service->Output();
    EXPECT_NE(ReadFile(service->appDir() + "/Logs/Corvane_error.log")
                  .find("the service ends on a failure: fault thrown on SIGUSR2"),
              std::string::npos);
    EXPECT_EQ(e2e::Occurrences(ReadFile(service->appDir() + "/stderr.txt"),
                               "Corvane: the service ends on a failure: fault thrown on SIGUSR2"),
              1u);
    EXPECT_EQ(service->Output().find("Sanitizer"), std::string::npos) << service->Output();
}

// A refused start ends with the settings' own status, which the user unit
// does not restart on, and names the key on its error output and in its log
// folder. A salt cut short at a NUL, or holding a control character, would
// sign every platform request wrongly.
TEST(StartupTest, BadSettingsStopTheStartWithTheirOwnStatusAndAreLogged) {
    const std::pair<std::string, std::string> cases[] = {{"\"noSuchSetting\":1", "noSuchSetting"},
                                                         {R"("tokenSalt":"abcd\u0000efgh")", "\"tokenSalt\""},
                                                         {R"("tokenSalt":"abcd\u0007efgh")", "\"tokenSalt\""}};
    for (const auto& [settings, key] : cases) {
        SCOPED_TRACE(settings);
        e2e::TestBed bed;
        auto service = bed.Launch({{}, settings});
        EXPECT_EQ(service->WaitExit(), 78);
        EXPECT_NE(service->Output().find(key), std::string::npos) << service->Output();
        EXPECT_NE(ReadFile(service->appDir() + "/Logs/Corvane_error.log").find(key), std::string::npos);
    }
}

TEST(StartupTest, HelpPrintsTheUsageAndStartsNothing) {
    e2e::TestBed bed;
    const std::string settings = bed.root() + "/corvane.json";
    const e2e::ReservedPort port;
    std::ofstream(settings) << "{\"plainPorts\":[" << port.port() << "]}";
    e2e::ChildProcess help({CORVANE_E2E_SERVICE_BIN, "--help"},
                           {{"CORVANE_CONFIG", settings}, {"PELLIX_LOG_DIR", bed.root()}}, bed.root() + "/help.txt",
                           bed.root() + "/help.err");
    EXPECT_EQ(help.WaitExit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(ReadFile(bed.root() + "/help.txt").rfind("Usage: Corvane", 0), 0u) << ReadFile(bed.root() + "/help.txt");
}

TEST(StartupTest, LogsItsPortAndConnections) {
    e2e::TestBed bed;
    auto service = bed.Start();
    {
        e2e::WsClient client(service->port());
        client.Call(e2e::Request("getDoriServerVersion"));
    }
    const std::string log = ReadFile(service->appDir() + "/Logs/Corvane.log");
    EXPECT_NE(log.find("*********** 驱动程序启动端口为: " + std::to_string(service->port()) + " ***********"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("========== on_open() =========="), std::string::npos) << log;
    EXPECT_NE(log.find("========== Plain connections hdl:"), std::string::npos) << log;
}

// Started through PATH by its bare name, the service still finds its own
// directory, and with it the settings file that lies there.
TEST(StartupTest, BareNameFindsTheApplicationDirectory) {
    e2e::TestBed bed;
    const std::string app = bed.root() + "/bare";
    fs::create_directories(app + "/Logs");
    fs::copy_file(CORVANE_E2E_SERVICE_BIN, app + "/Corvane");
    const e2e::ReservedPort reserved;
    const int port = reserved.port();
    std::ofstream(app + "/corvane.json") << "{\"plainPorts\":[" << port << "]}";

    const char* path = std::getenv("PATH");
    e2e::ChildProcess process({"/bin/sh", "-c", "unset CORVANE_CONFIG; exec Corvane"},
                              {{"PATH", app + ":" + (path ? path : "/usr/bin:/bin")},
                               {"PELLIX_STORE", bed.tokens().store()},
                               {"PELLIX_LOG_DIR", app + "/Logs"}},
                              app + "/stdout.txt", app + "/stderr.txt");
    bool listening = false;
    for (int i = 0; i < 600 && !listening && process.Running(); ++i) {
        listening = e2e::Accepts(port);
        if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(listening) << ReadFile(app + "/stdout.txt") << ReadFile(app + "/stderr.txt");
}

// The service holds PINs and keys: a crash of it writes no core file.
TEST(StartupTest, CoreFilesAreForbidden) {
    e2e::TestBed bed;
    const auto service = bed.Start();
    const std::string limits = service->ProcText("limits");
    EXPECT_TRUE(std::regex_search(limits, std::regex(R"(Max core file size\s+0\s+0\s)"))) << limits;
}

// Its memory is not for other processes of its user: the kernel hands the
// /proc files of a process that forbids dumps to root, which a process of
// root's own does not show.
TEST(StartupTest, ItsMemoryIsNotReadableByItsOwnUser) {
    e2e::TestBed bed;
    if (const std::string why = e2e::OtherUserUnavailable(bed.root()); !why.empty()) GTEST_SKIP() << why;
    e2e::ServiceConfig config;
    config.asOtherUser = true;
    const auto service = bed.Start(config);
    const std::string status = service->ProcText("status");
    const std::string id = std::to_string(e2e::kOtherUser);
    ASSERT_TRUE(std::regex_search(status, std::regex("\\nUid:\\s+" + id + "\\s"))) << status;
    for (const std::string entry : {"environ", "mem"}) {
        struct stat info {};
        ASSERT_EQ(::stat(("/proc/" + std::to_string(service->pid()) + "/" + entry).c_str(), &info), 0) << entry;
        EXPECT_EQ(info.st_uid, 0u) << entry;
    }
}

}  // namespace
