#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "AccessLog.h"
#include "LocalPeer.h"
#include "Pellix.h"
#include "ServiceLog.h"
#include "Settings.h"
#include "WebSocketHandler.h"
#include "WebSocketServer.h"
#include "utils.h"

namespace {

// The path the service was started by. Started through PATH, argv[0] is a
// bare name whose directory part would be the working directory, so the
// kernel's record of the executable is used instead.
std::string start_path(const char* argv0) {
    const std::string given = argv0 ? argv0 : "";
    if (given.find('/') != std::string::npos) return given;
    char path[4096];
    const ssize_t len = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (len <= 0) return given;
    return std::string(path, static_cast<size_t>(len));
}

// The exit status of a start refused for its settings (sysexits' EX_CONFIG):
// the user unit does not restart on it, as another start would fail alike.
constexpr int kSettingsErrorStatus = 78;

// A refused start says why on standard error and in the log folder, where
// the user looks when the service is not there.
bool load_settings() {
    try {
        Settings::install(Settings::load(Settings::defaultPath(), g_strAppDirectory));
        return true;
    } catch (const SettingsError& e) {
        std::cerr << e.what() << std::endl;
        CORVANE_LOG_ERROR(e.what());
        return false;
    }
}

bool asks_for_usage(int argc, char* argv[]) {
    return argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

void print_usage() {
    std::cout << "Usage: Corvane [--help]\n"
                 "Serves the signing token to the user's web pages and desktop programs over WebSocket\n"
                 "(JSON-RPC 2.0) on the loopback address, until it is stopped.\n"
                 "Settings: corvane.json beside the program, or the file named by CORVANE_CONFIG.\n"
                 "Logs: the folder Logs beside the program, or PELLIX_LOG_DIR.\n"
                 "Installed, it runs as the user unit corvane.service; see corvane-service(1).\n";
}

// The library reads its dialog time limit from the environment. Set before
// any thread starts, so no thread reads the environment meanwhile.
void hand_dialog_timeout_to_library() {
    ::setenv("PELLIX_ASKPASS_TIMEOUT", std::to_string(Settings::current().pinDialogTimeout).c_str(), 1);
}

// The configured ports that nothing seems to listen on, in their order.
std::vector<int> free_plain_ports() {
    std::vector<int> free;
    for (int port : Settings::current().plainPorts) {
        if (!portIsInUse(port)) free.push_back(port);
    }
    return free;
}

// The process holds PINs, the PIN key and the request-token salt: a crash
// writes no core file, and no other process of the user may read its memory.
void forbid_core_files_and_memory_reading() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

// Signing jobs and certificate refreshes run on threads of their own and
// may outlive the I/O loop: they are stopped before exit destroys what they
// use. One still under way would reach destroyed objects, so the process
// then ends at once, with the same status, and destroys nothing.
int stop_background_work(WebSocketServer& server, int status) {
    const bool jobsStopped = WebSocketHandler::StopJobs();
    if (jobsStopped && server.stop_tls_cert_refreshes()) return status;
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (asks_for_usage(argc, argv)) {
        print_usage();
        return 0;
    }
    forbid_core_files_and_memory_reading();
    AccessLog::BufferStandardOutput();
    const std::string path = start_path(argc > 0 ? argv[0] : nullptr);
    g_strAppDirectory = get_executable_directory(path.c_str());
    // Read before device events can arrive: an event may build the server.
    if (!load_settings()) return kSettingsErrorStatus;
    hand_dialog_timeout_to_library();

    // Built before the library's event thread starts, so that at exit the
    // thread is stopped before the server its callback reaches goes away.
    WebSocketServer* server = WebSocketServer::Instance();
    ZKDRegister(HandleDevStatusChange);

    // No port to listen on (another instance, or another user, holds them
    // all), or a failure that ended the I/O loop, is one the service manager
    // must see: it starts the service again.
    return stop_background_work(*server, server->run(free_plain_ports()) ? 0 : 1);
}
