/*
 * Starts programs with posix_spawn, either in the background with output going to files, or to
 * their end with output gathered through a pipe. Both ways go through Spawn, which merges the
 * environment and throws on failure, and both translate the wait status with ShellStatus. For a
 * background child, Reap alone calls waitpid, and once it has stored m_status the pid is neither
 * signalled nor waited for again.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace {

// Owned C strings in the layout that posix_spawn wants.
class CStringList {
public:
    explicit CStringList(const std::vector<std::string>& items) : m_items(items) {
        // The pointers lead into m_items, which is complete by now and must not change afterwards;
        // the null marks the end of the list.
        for (auto& item : m_items) m_pointers.push_back(item.data());
        m_pointers.push_back(nullptr);
    }
    char* const* get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_items;
    std::vector<char*> m_pointers;
};

std::vector<std::string> MergedEnvironment(const Environment& overrides) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        // An overridden name is left out here, so the child does not get two entries for it.
        if (overrides.count(name) == 0) merged.push_back(text);
    }
    for (const auto& [name, value] : overrides) merged.push_back(name + "=" + value);
    return merged;
}

// Pairs init with destroy, also when Spawn throws. A copy would destroy the same actions twice.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

pid_t Spawn(const std::vector<std::string>& argv, const Environment& env, FileActions& actions) {
    CStringList args(argv);
    CStringList envp(MergedEnvironment(env));
    pid_t pid = -1;
    // posix_spawn returns the error number rather than setting errno, and it takes argv[0] as a
    // path, without a search through PATH.
    const int rc = posix_spawn(&pid, argv.at(0).c_str(), actions.get(), nullptr, args.get(), envp.get());
    if (rc != 0) throw std::runtime_error("cannot start " + argv.at(0) + ": error " + std::to_string(rc));
    return pid;
}

int ShellStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // SIGKILL is 9, so a killed child gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& env, const std::string& stdoutPath,
                           const std::string& stderrPath) {
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    m_pid = Spawn(argv, env, actions);
}

ChildProcess::~ChildProcess() {
    // Once the child is reaped, the kernel may give its pid to another process, which a kill would
    // then hit.
    if (m_status || m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    Reap(0);
}

bool ChildProcess::Reap(int options) {
    // A child can be waited for successfully once; later calls answer from the stored status.
    if (m_status) return true;
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(m_pid, &status, options);
    } while (rc < 0 && errno == EINTR);
    // Under WNOHANG, waitpid gives 0 while the child still runs.
    if (rc != m_pid) return false;
    m_status = ShellStatus(status);
    return true;
}

bool ChildProcess::Running() { return !Reap(WNOHANG); }

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The child is looked at before the clock, so a timeout of zero still checks once.
    while (!Reap(WNOHANG)) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_status;
}

void ChildProcess::Stop() {
    if (!Running()) return;
    ::kill(m_pid, SIGTERM);
    // A child that ends on SIGTERM is reaped by this wait, and SIGKILL is kept for one that
    // outlasts the ten seconds.
    if (WaitExit(std::chrono::seconds(10))) return;
    ::kill(m_pid, SIGKILL);
    Reap(0);
}

RunResult Run(const std::vector<std::string>& argv, const Environment& env) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("cannot make a pipe");
    pid_t pid;
    {
        FileActions actions;
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(actions.get(), fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(actions.get(), fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(actions.get(), fds[0]);
        try {
            pid = Spawn(argv, env, actions);
        } catch (...) {
            ::close(fds[0]);
            ::close(fds[1]);
            throw;
        }
    }
    ::close(fds[1]);
    RunResult result{-1, {}};
    char buffer[4096];
    ssize_t n;
    // A read gives 0 only when no write end is open any more, which is why the parent has closed
    // its own. Reading before waiting also keeps a child with much output from blocking on a full
    // pipe.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = ShellStatus(status);
    return result;
}

}  // namespace e2e
