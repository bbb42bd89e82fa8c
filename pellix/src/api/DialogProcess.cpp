#include "api/DialogProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log/LogSetup.h"

namespace pellix {

namespace {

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

// Blocks SIGPIPE on this thread while a write to a program that has gone
// may raise it, and takes back one so raised: the dialog's end must not end
// the process that asked.
class PipeSignalHold {
public:
    PipeSignalHold() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    }
    ~PipeSignalHold() {
        const timespec none{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    PipeSignalHold(const PipeSignalHold&) = delete;
    PipeSignalHold& operator=(const PipeSignalHold&) = delete;

private:
    sigset_t pipe_;
    sigset_t before_;
};

bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

}  // namespace

DialogProcess::DialogProcess(pid_t pid, UniqueFd input, UniqueFd output, UniqueFd exited, Clock::time_point deadline)
    : pid_(pid),
      input_(std::move(input)),
      output_(std::move(output)),
      exited_(std::move(exited)),
      deadline_(deadline) {}

DialogProcess::DialogProcess(DialogProcess&& other) noexcept
    : pid_(other.pid_),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      exited_(std::move(other.exited_)),
      deadline_(other.deadline_),
      buffer_(std::move(other.buffer_)),
      outputOpen_(other.outputOpen_),
      reaped_(other.reaped_) {
    other.reaped_ = true;
}

std::optional<DialogProcess> DialogProcess::start(const std::string& program, const std::vector<std::string>& args,
                                                  const std::vector<std::string>& environment,
                                                  Clock::time_point deadline) {
    UniqueFd inputRead, inputWrite, outputRead, outputWrite;
    if (!makePipe(inputRead, inputWrite) || !makePipe(outputRead, outputWrite)) return std::nullopt;
    const UniqueFd errors = logsetup::openDialogErrorLog();
    SpawnActions actions;
    if (posix_spawn_file_actions_adddup2(actions.get(), inputRead.get(), STDIN_FILENO) != 0 ||
        posix_spawn_file_actions_adddup2(actions.get(), outputWrite.get(), STDOUT_FILENO) != 0 ||
        (errors.valid() && posix_spawn_file_actions_adddup2(actions.get(), errors.get(), STDERR_FILENO) != 0) ||
        posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0)
        return std::nullopt;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), envp.data()) != 0) return std::nullopt;
    // This C library's own wrapper is not declared for C++.
    UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    DialogProcess dialog(pid, std::move(inputWrite), std::move(outputRead), std::move(exited), deadline);
    if (!dialog.exited_.valid()) dialog.finish();  // cannot be watched: not used
    if (dialog.reaped_) return std::nullopt;
    return dialog;
}

DialogProcess::~DialogProcess() {
    if (reaped_) return;
    input_.reset();  // a program that reads its input to the end ends now
    finish();
}

int DialogProcess::millisecondsLeft() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool DialogProcess::send(const std::string& text) {
    if (!input_.valid()) return false;
    const PipeSignalHold hold;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(input_.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool DialogProcess::readSome() {
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(output_.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer_.append(buf, static_cast<size_t>(n));
        return true;
    }
}

std::optional<std::string> DialogProcess::readLine() {
    for (;;) {
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (!outputOpen_ || buffer_.size() > kMaxDialogOutput) return std::nullopt;
        pollfd fd{output_.get(), POLLIN, 0};
        const int rc = ::poll(&fd, 1, millisecondsLeft());
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return std::nullopt;
        outputOpen_ = readSome();
    }
}

// Its end, not the end of its output, finishes the dialog: a program that
// closes its output and runs on is still a dialog that has not ended.
std::optional<std::string> DialogProcess::outputOnSuccess(size_t limit) {
    for (;;) {
        if (buffer_.size() > limit) break;
        pollfd fds[2] = {{exited_.get(), POLLIN, 0}, {outputOpen_ ? output_.get() : -1, POLLIN, 0}};
        const int rc = ::poll(fds, 2, millisecondsLeft());
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) break;
        if (fds[1].revents != 0) outputOpen_ = readSome();
        if (fds[0].revents == 0) continue;
        // Ended: what it wrote last may still sit in the pipe.
        ::fcntl(output_.get(), F_SETFL, O_NONBLOCK);
        while (outputOpen_ && buffer_.size() <= limit) outputOpen_ = readSome();
        const std::optional<int> status = finish();
        if (buffer_.size() > limit || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) break;
        return buffer_;
    }
    finish();
    return std::nullopt;
}

std::optional<int> DialogProcess::finish() {
    if (reaped_) return std::nullopt;
    bool ended = false;
    if (exited_.valid()) {
        pollfd fd{exited_.get(), POLLIN, 0};
        int rc;
        while ((rc = ::poll(&fd, 1, millisecondsLeft())) < 0 && errno == EINTR) {
        }
        ended = rc > 0;
    }
    if (!ended) ::kill(pid_, SIGKILL);  // the child we started, by its id
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (!ended) return std::nullopt;
    return status;
}

}  // namespace pellix
