#include "api/AskPass.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/UniqueFd.h"

extern char** environ;

namespace pellix {

namespace {

constexpr long kDefaultTimeoutSeconds = 60;
constexpr long kMaxTimeoutSeconds = 3600;
constexpr size_t kMaxOutput = 4096;

using Clock = std::chrono::steady_clock;

// PELLIX_ASKPASS_TIMEOUT (whole seconds, 1 to an hour) or the default.
std::chrono::milliseconds dialogTimeout() {
    const char* text = std::getenv("PELLIX_ASKPASS_TIMEOUT");
    char* end = nullptr;
    const long seconds = text ? std::strtol(text, &end, 10) : 0;
    const bool given = text && *text && *end == '\0' && seconds > 0 && seconds <= kMaxTimeoutSeconds;
    return std::chrono::seconds(given ? seconds : kDefaultTimeoutSeconds);
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The dialog program: the output pipe its standard output writes to, and
// a descriptor that becomes readable when it ends.
struct Dialog {
    pid_t pid = 0;
    UniqueFd output;
    UniqueFd exited;
};

// Starts `program` with only standard input, output (the pipe) and error:
// the sockets, logs and store files of the process that asks stay its own.
bool startDialog(const char* program, Dialog& dialog) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    SpawnActions actions;
    if (posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0)
        return false;
    char* argv[] = {const_cast<char*>(program), nullptr};
    if (posix_spawnp(&dialog.pid, program, actions.get(), nullptr, argv, environ) != 0) return false;
    dialog.output = std::move(readEnd);
    // This C library's own wrapper is not declared for C++.
    dialog.exited.reset(static_cast<int>(::syscall(SYS_pidfd_open, dialog.pid, 0)));
    return true;
}

// Appends what the pipe holds; false at its end (or on an error).
bool readSome(int fd, std::string& out) {
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out.append(buf, static_cast<size_t>(n));
        return true;
    }
}

// Waits for the program to end, taking its output meanwhile. False when it
// is still running at the deadline or writes more than a PIN could be.
// Its end, not the end of its output, finishes the dialog: a program that
// closes its output and runs on is still a dialog that has not ended.
bool awaitDialog(const Dialog& dialog, Clock::time_point deadline, std::string& out) {
    bool outputOpen = true;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fds[2] = {{dialog.exited.get(), POLLIN, 0}, {outputOpen ? dialog.output.get() : -1, POLLIN, 0}};
        const int rc = ::poll(fds, 2, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return false;
        if (fds[1].revents != 0) outputOpen = readSome(dialog.output.get(), out);
        if (out.size() > kMaxOutput) return false;
        if (fds[0].revents != 0) {
            // Ended: what it wrote last may still sit in the pipe.
            ::fcntl(dialog.output.get(), F_SETFL, O_NONBLOCK);
            while (outputOpen && out.size() <= kMaxOutput) outputOpen = readSome(dialog.output.get(), out);
            return out.size() <= kMaxOutput;
        }
    }
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void stripNewline(std::string& text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
}

}  // namespace

std::optional<std::string> askPin() {
    const char* program = std::getenv("PELLIX_ASKPASS");
    if (program == nullptr || *program == '\0') return std::nullopt;
    const auto deadline = Clock::now() + dialogTimeout();
    Dialog dialog;
    if (!startDialog(program, dialog)) return std::nullopt;
    std::string out;
    const bool ended = dialog.exited.valid() && awaitDialog(dialog, deadline, out);
    if (!ended) ::kill(dialog.pid, SIGKILL);  // the child we started, by its id
    const int status = reap(dialog.pid);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    stripNewline(out);
    return out;
}

}  // namespace pellix
