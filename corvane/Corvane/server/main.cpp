#include <iostream>
#include <string>

#include <unistd.h>

#include "AccessLog.h"
#include "Pellix.h"
#include "Settings.h"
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

bool load_settings() {
    try {
        Settings::install(Settings::load(Settings::defaultPath(), g_strAppDirectory));
        return true;
    } catch (const SettingsError& e) {
        std::cerr << e.what() << std::endl;
        return false;
    }
}

// The first configured port that nothing listens on; 0 when all are taken.
int free_plain_port() {
    for (int port : Settings::current().plainPorts) {
        if (!portIsInUse(std::to_string(port))) return port;
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    AccessLog::BufferStandardOutput();
    const std::string path = start_path(argc > 0 ? argv[0] : nullptr);
    g_strAppDirectory = get_executable_directory(path.c_str());
    // Read before device events can arrive: an event may build the server.
    if (!load_settings()) return 1;

    // Built before the library's event thread starts, so that at exit the
    // thread is stopped before the server its callback reaches goes away.
    WebSocketServer* server = WebSocketServer::Instance();
    ZKDRegister(HandleDevStatusChange);

    const int port = free_plain_port();
    // Another instance already serves.
    if (port == 0) return 0;

    server->run(port);
    return 0;
}
