/*
 * Attaches strace to a running process and returns only once the kernel reports it as the tracer
 * of every thread. Starting strace is not enough, since it joins the threads some time after its
 * own start; a system call made in between would escape the options. The wait therefore polls each
 * thread's TracerPid in /proc.
 */
#include "Strace.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "LogScan.h"

namespace e2e {

namespace {

using namespace std::chrono_literals;

// The PID of the process tracing task `task` of process `pid`; 0 when none.
long TracerOf(pid_t pid, const std::string& task) {
    const std::string status = FileText("/proc/" + std::to_string(pid) + "/task/" + task + "/status");
    const size_t at = status.find("TracerPid:");
    // "TracerPid:" is 10 characters, and stol skips the tab after it: "TracerPid:\t4321" gives
    // 4321.
    return at == std::string::npos ? 0 : std::stol(status.substr(at + 10));
}

// True once `tracer` traces every thread of process `pid`.
bool TracesAllThreads(pid_t pid, pid_t tracer) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        if (TracerOf(pid, task.path().filename().string()) != tracer) return false;
    }
    // When the process is gone the loop has no entries to check; the error keeps that from
    // counting as fully traced.
    return !error;
}

}  // namespace

std::unique_ptr<ChildProcess> TraceWith(pid_t pid, const std::vector<std::string>& options,
                                        const std::string& filesPrefix) {
    // With -f, -p joins all existing threads and follows new ones; the trace itself is thrown
    // away.
    std::vector<std::string> argv{CORVANE_E2E_STRACE_BIN, "-f", "-qq", "-o", "/dev/null"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-p", std::to_string(pid)});
    auto tracer =
        std::make_unique<ChildProcess>(argv, Environment{}, filesPrefix + "-out.txt", filesPrefix + "-err.txt");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!TracesAllThreads(pid, tracer->pid())) {
        if (!tracer->Running() || std::chrono::steady_clock::now() > deadline) return nullptr;
        std::this_thread::sleep_for(10ms);
    }
    return tracer;
}

}  // namespace e2e
