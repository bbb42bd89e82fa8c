/*
 * Runs the service as a child process in a prepared application directory and watches it from
 * outside. The constructor lays down the log folder, settings and binary before it starts the
 * process, because the service needs them from its first moment. Later calls learn its state from
 * its port, its output files and its /proc entries, all found through the child's process id.
 */
#include "Service.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "LogScan.h"
#include "OtherUser.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Ports 8001 and 8002 with TLS port 9000 give "plainPorts":[8001,8002],"tlsPort":9000; `extra`
// follows after a comma, so it must be bare members without braces.
std::string SettingsText(const std::vector<int>& plainPorts, int tlsPort, const std::string& extra) {
    std::ostringstream text;
    text << "{\"listenAddress\":\"127.0.0.1\",\"plainPorts\":[";
    for (size_t i = 0; i < plainPorts.size(); ++i) text << (i ? "," : "") << plainPorts[i];
    text << "],\"tlsPort\":" << tlsPort;
    if (!extra.empty()) text << "," << extra;
    text << "}";
    return text.str();
}

// This process's sanitizer options followed by `added`, which win where
// both set one.
std::string SanitizerOptionsWith(const std::string& added) {
    // An unset or empty variable yields `added` alone, without a leading colon.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    return inherited && *inherited ? std::string(inherited) + ":" + added : added;
}

}  // namespace

// The && keeps the service from starting when `setUp` fails. Neither unshare without --fork nor
// the shell's exec makes a new process, so the service keeps the process id the launcher was
// started with, which signals and /proc lookups rely on.
std::vector<std::string> InOwnMountNamespace(const std::string& setUp, const std::vector<std::string>& arguments) {
    std::vector<std::string> launcher{"/usr/bin/unshare", "--user", "--map-root-user",        "--mount",
                                      "/bin/sh",          "-c",     setUp + " && exec \"$@\""};
    launcher.insert(launcher.end(), arguments.begin(), arguments.end());
    return launcher;
}

Service::Service(const std::string& appDir, const std::string& storeDir, ServiceConfig config)
    : m_appDir(appDir), m_plainPorts(config.plainPorts), m_tlsPort(m_ownTlsPort.port()) {
    // The reservation is kept in a member, so the port stays reserved until this object goes.
    if (m_plainPorts.empty()) m_plainPorts.push_back(m_ownPlainPort.emplace().port());
    fs::create_directories(m_appDir + "/Logs");
    const std::string settingsPath = m_appDir + "/corvane.json";
    // The temporary stream closes at the end of this statement, so the settings are on file before
    // the process starts.
    std::ofstream(settingsPath) << SettingsText(m_plainPorts, m_tlsPort, config.extraSettings);

    Environment env{
        {"CORVANE_CONFIG", settingsPath}, {"PELLIX_STORE", storeDir}, {"PELLIX_LOG_DIR", m_appDir + "/Logs"}};
    if (!config.sanitizerOptions.empty()) env["ASAN_OPTIONS"] = SanitizerOptionsWith(config.sanitizerOptions);
    std::vector<std::string> argv = config.launcher;
    // The configured launcher stays outermost: its words come first, then those that switch user,
    // then the binary.
    if (config.asOtherUser) {
        const auto otherUser = OtherUserLauncher();
        argv.insert(argv.end(), otherUser.begin(), otherUser.end());
        argv.push_back(PlaceForOtherUser(CORVANE_E2E_SERVICE_BIN, m_appDir, env));
    } else {
        const std::string binary = m_appDir + "/Corvane";
        const char* target = config.withFaultSeam ? CORVANE_E2E_FAULT_SEAM_SERVICE_BIN : CORVANE_E2E_SERVICE_BIN;
        // symlink_status looks at the link itself, not its target. A second start in the same
        // directory therefore keeps the existing link, where create_symlink would throw.
        if (!fs::exists(fs::symlink_status(binary))) fs::create_symlink(target, binary);
        argv.push_back(binary);
    }
    m_process = std::make_unique<ChildProcess>(argv, env, m_appDir + "/stdout.txt", m_appDir + "/stderr.txt");
}

Service::~Service() { Stop(); }

bool Service::WaitListening(int port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before the port, so a service that died at startup ends the wait at once instead
        // of using up the timeout.
        if (!m_process->Running()) return false;
        if (Accepts(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::optional<int> Service::WaitExit(std::chrono::milliseconds timeout) { return m_process->WaitExit(timeout); }

void Service::Stop() { m_process->Stop(); }

long Service::PeakMemoryKib() const {
    std::ifstream status("/proc/" + std::to_string(m_process->pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // "VmHWM:" is 6 characters; strtol skips the blanks after it and stops before the unit, so
        // "VmHWM:   12345 kB" gives 12345.
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// All of standard output comes first, then all of standard error, so the order between the two is
// lost.
std::string Service::Output() const { return FileText(m_appDir + "/stdout.txt") + FileText(m_appDir + "/stderr.txt"); }

long Service::ResidentKib() const {
    std::ifstream status("/proc/" + std::to_string(m_process->pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // An ended process that has not been reaped still has a status entry, but without this
        // line, and so yields 0.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

std::string Service::ProcText(const std::string& entry) const {
    return FileText("/proc/" + std::to_string(m_process->pid()) + "/" + entry);
}

bool Service::Maps(const std::string& name) const {
    std::ifstream maps("/proc/" + std::to_string(m_process->pid()) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // The whole line is searched, not just the path at its end.
        if (line.find(name) != std::string::npos) return true;
    }
    return false;
}

// SIGSTOP cannot be caught or ignored. The kernel still completes connections and takes in bytes
// for the stopped process, up to its buffers' limits.
PausedService::PausedService(const Service& service) : m_pid(service.pid()) { ::kill(m_pid, SIGSTOP); }

PausedService::~PausedService() { ::kill(m_pid, SIGCONT); }

}  // namespace e2e
