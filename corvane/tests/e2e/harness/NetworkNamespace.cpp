/*
 * Moves the calling thread into a new network namespace, sets up loopback and a veth pair there
 * with the ip command, and goes back on destruction. The way back is the descriptor of the old
 * namespace, opened before unshare. The first step that fails leaves its reason in m_failure and
 * ends the set-up.
 */
#include "NetworkNamespace.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "ChildProcess.h"

namespace e2e {

OwnNetworkNamespace::OwnNetworkNamespace(const std::string& address)
    : m_original(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    if (std::string(CORVANE_E2E_IP_BIN).empty()) {
        m_failure = "the ip command is not installed";
        return;
    }
    if (m_original < 0 || ::unshare(CLONE_NEWNET) != 0) {
        m_failure = std::string("cannot make a network namespace: ") + std::strerror(errno);
        return;
    }
    const std::vector<std::vector<std::string>> steps = {
        {"link", "set", "lo", "up"},
        {"link", "add", "corvane0", "type", "veth", "peer", "name", "corvane1"},
        {"address", "add", address + "/24", "dev", "corvane0"},
        {"link", "set", "corvane0", "up"},
        {"link", "set", "corvane1", "up"},
    };
    for (const auto& step : steps) {
        std::vector<std::string> argv{CORVANE_E2E_IP_BIN};
        argv.insert(argv.end(), step.begin(), step.end());
        // The child inherits this thread's namespace, so ip changes the new one. The order counts:
        // corvane0 must exist before it gets its address.
        const RunResult result = Run(argv);
        if (result.status != 0) {
            m_failure = "ip " + step.front() + " failed: " + result.output;
            return;
        }
    }
}

OwnNetworkNamespace::~OwnNetworkNamespace() {
    if (m_original < 0) return;
    ::setns(m_original, CLONE_NEWNET);
    ::close(m_original);
}

}  // namespace e2e
