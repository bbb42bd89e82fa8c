#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace e2e {

// Variables to set (or replace) in a child's copy of this process's environment.
using Environment = std::map<std::string, std::string>;

// A program started in the background with its standard output and error
// going to files. Killed and reaped when the object goes, if still running.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const Environment& env, const std::string& stdoutPath,
                 const std::string& stderrPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool Running();
    // The exit status, or nullopt when it is still running after `timeout`.
    // A death by signal gives 128 + the signal number, as a shell shows it.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL when it does not end in time.
    void Stop();

private:
    bool Reap(int options);

    pid_t m_pid = -1;
    std::optional<int> m_status;
};

struct RunResult {
    int status;
    std::string output;  // standard output and error together
};

// Runs a program to its end.
RunResult Run(const std::vector<std::string>& argv, const Environment& env = {});

}  // namespace e2e
