#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Ports.h"

namespace e2e {

struct ServiceConfig {
    // Empty: one port reserved for it (Ports.h) while the Service lives.
    std::vector<int> plainPorts;
    // Further members of the settings object as raw JSON, e.g. "\"pinKeyFile\":\"keys/pin.pem\"".
    std::string extraSettings;
    // Run by the other user (OtherUser.h) from a copy in the application
    // directory; TestBed hands its folders to that user.
    bool asOtherUser = false;
    // A command that runs the service, put before its path (a namespace, a
    // changed environment); empty: the service is started directly.
    std::vector<std::string> launcher{};
    // The tests' copy of the service, in which SIGUSR2 throws inside a
    // handler of its I/O loop.
    bool withFaultSeam = false;
    // Added to the address sanitizer's options the service inherits, e.g.
    // "max_free_fill_size=4096:free_fill_byte=190" to fill freed memory.
    std::string sanitizerOptions{};
};

// A launcher (ServiceConfig::launcher) that starts the service as user 0 of
// a user and mount namespace of its own, after the shell commands `setUp`
// ran there with `arguments` as $0, $1, ...: its $0 is for `setUp` alone,
// the rest are put before the service's path.
std::vector<std::string> InOwnMountNamespace(const std::string& setUp, const std::vector<std::string>& arguments);

// The real service binary, started from an application directory of its
// own: the binary is linked into it (the service takes its directory from
// the path it was started by), with its settings file and its Logs folder.
class Service {
public:
    Service(const std::string& appDir, const std::string& storeDir, ServiceConfig config = {});
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    const std::string& appDir() const { return m_appDir; }
    pid_t pid() const { return m_process->pid(); }
    const std::vector<int>& plainPorts() const { return m_plainPorts; }
    // The first configured port, where it listens unless that one is taken.
    int port() const { return m_plainPorts.front(); }
    // The TLS endpoint's port, reserved for it (it listens only when given a key file).
    int tlsPort() const { return m_tlsPort; }

    // False when the service ended or did not listen in time.
    bool WaitListening(int port, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void Stop();
    // Its peak resident memory so far (VmHWM), in KiB; 0 when unknown.
    long PeakMemoryKib() const;
    // What it printed on its standard output and error.
    std::string Output() const;
    // Its resident memory in KiB; 0 once it has ended.
    long ResidentKib() const;
    // The text of its /proc entry `entry` (e.g. "limits"); empty once it has ended.
    std::string ProcText(const std::string& entry) const;
    // Whether a file whose name contains `name` is mapped into it now.
    bool Maps(const std::string& name) const;

private:
    std::string m_appDir;
    std::optional<ReservedPort> m_ownPlainPort;
    ReservedPort m_ownTlsPort;
    std::vector<int> m_plainPorts;
    int m_tlsPort;
    std::unique_ptr<ChildProcess> m_process;
};

// The service stopped (SIGSTOP) for as long as this lives: it reads and
// answers nothing until it is continued.
class PausedService {
public:
    explicit PausedService(const Service& service);
    ~PausedService();
    PausedService(const PausedService&) = delete;
    PausedService& operator=(const PausedService&) = delete;

private:
    pid_t m_pid;
};

}  // namespace e2e
