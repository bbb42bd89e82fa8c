#include "api/DialogProcess.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "common/Files.h"
#include "log/LogSetup.h"

namespace pellix {

namespace {

// What a log line may hold of a program's own words.
constexpr size_t kMaxLoggedText = 200;
// How much of the end of its standard error is read for its last line.
constexpr size_t kErrorTailBytes = 4096;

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

// The program as execvp would find it: a name with a slash as it is, else
// the first executable file of that name in the folders of PATH.
std::optional<std::string> locate(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + program;
        if (files::isFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// All that the child does between fork and exec, prepared before the fork:
// a child of a threaded process may make async-signal-safe calls only.
struct ChildPlan {
    pid_t parent;
    // Descriptors put in place of standard input, output and error; -1: kept.
    std::array<int, 3> standard;
    const char* path;
    char* const* argv;
    char* const* envp;
    int startFailed;  // the write end of a close-on-exec pipe: errno on failure
};

[[noreturn]] void failChild(const ChildPlan& plan) {
    const int error = errno;
    (void)!::write(plan.startFailed, &error, sizeof error);
    ::_exit(127);
}

// Killed when the thread that started it ends, and so when this process
// ends, however it ends: the starting thread waits for the program's end
// and never ends first. It may have ended before the signal was set.
[[noreturn]] void becomeProgram(const ChildPlan& plan) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failChild(plan);
    if (::getppid() != plan.parent) ::_exit(127);
    for (int target = 0; target < static_cast<int>(plan.standard.size()); ++target) {
        const int from = plan.standard[target];
        if (from < 0) continue;
        if (from == target ? ::fcntl(target, F_SETFD, 0) != 0 : ::dup2(from, target) < 0) failChild(plan);
    }
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) failChild(plan);
    ::execve(plan.path, plan.argv, plan.envp);
    failChild(plan);
}

// Pointers to `texts`, ended by a null pointer, as exec takes them.
std::vector<char*> execList(const std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (const std::string& text : texts) list.push_back(const_cast<char*>(text.c_str()));
    list.push_back(nullptr);
    return list;
}

// The errno with which the child failed to become the program; 0 once it
// has (exec closed its end of the pipe).
int startError(const UniqueFd& startFailed) {
    int error = 0;
    ssize_t n;
    while ((n = ::read(startFailed.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

void reap(pid_t pid, int& status) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// A program's own words on one line of a log, cut to its measure.
std::string excerpt(const std::string& text) {
    if (text.size() <= kMaxLoggedText) return "\"" + text + "\"";
    return "\"" + text.substr(0, kMaxLoggedText) + "\" (cut, " + std::to_string(text.size()) + " bytes)";
}

// The last line of `text` that holds anything.
std::string lastLine(const std::string& text) {
    const size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return "";
    const size_t before = text.find_last_of("\r\n", end);
    const size_t start = before == std::string::npos ? 0 : before + 1;
    return text.substr(start, end + 1 - start);
}

std::string describeEnd(const std::optional<int>& status) {
    if (!status) return "was still running at the time limit and was killed";
    if (WIFEXITED(*status)) return "exited with status " + std::to_string(WEXITSTATUS(*status));
    const int signal = WTERMSIG(*status);
    const char* name = ::sigabbrev_np(signal);
    return "ended by signal " + std::to_string(signal) + (name != nullptr ? std::string(" (SIG") + name + ")" : "");
}

void logNotStarted(const std::string& program, const std::string& why) {
    PELLIX_LOG_ERROR("PIN dialog: " << program << " could not be started: " << why);
}

// Forks the child that becomes the plan's program: its process id, or -1
// (logged) when it could not be started.
pid_t launch(ChildPlan plan) {
    UniqueFd failedRead, failedWrite;
    if (!makePipe(failedRead, failedWrite)) {
        logNotStarted(plan.path, std::strerror(errno));
        return -1;
    }
    plan.startFailed = failedWrite.get();
    const pid_t pid = ::fork();
    if (pid == 0) becomeProgram(plan);
    if (pid < 0) {
        logNotStarted(plan.path, std::strerror(errno));
        return -1;
    }
    failedWrite.reset();
    if (const int error = startError(failedRead)) {
        int status = 0;
        reap(pid, status);
        logNotStarted(plan.path, std::strerror(error));
        return -1;
    }
    return pid;
}

}  // namespace

DialogProcess::DialogProcess(std::string program, pid_t pid, UniqueFd input, UniqueFd output, UniqueFd exited,
                             Clock::time_point deadline, off_t errorLogStart)
    : program_(std::move(program)),
      pid_(pid),
      input_(std::move(input)),
      output_(std::move(output)),
      exited_(std::move(exited)),
      deadline_(deadline),
      errorLogStart_(errorLogStart) {}

DialogProcess::DialogProcess(DialogProcess&& other) noexcept
    : program_(std::move(other.program_)),
      pid_(other.pid_),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      exited_(std::move(other.exited_)),
      deadline_(other.deadline_),
      errorLogStart_(other.errorLogStart_),
      trouble_(std::move(other.trouble_)),
      buffer_(std::move(other.buffer_)),
      outputOpen_(other.outputOpen_),
      reaped_(other.reaped_) {
    other.reaped_ = true;
}

std::optional<DialogProcess> DialogProcess::start(const std::string& program, const std::vector<std::string>& args,
                                                  const std::vector<std::string>& environment,
                                                  Clock::time_point deadline) {
    const std::optional<std::string> path = locate(program);
    if (!path) {
        logNotStarted(program, "not found in the folders of PATH");
        return std::nullopt;
    }
    UniqueFd inputRead, inputWrite, outputRead, outputWrite;
    if (!makePipe(inputRead, inputWrite) || !makePipe(outputRead, outputWrite)) {
        logNotStarted(program, std::strerror(errno));
        return std::nullopt;
    }
    const UniqueFd errors = logsetup::openDialogErrorLog();
    struct stat errorsStatus {};
    const off_t errorLogStart = errors.valid() && ::fstat(errors.get(), &errorsStatus) == 0 ? errorsStatus.st_size : 0;
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    const std::vector<char*> argv = execList(words);
    const std::vector<char*> envp = execList(environment);
    const pid_t pid = launch(ChildPlan{
        ::getpid(), {inputRead.get(), outputWrite.get(), errors.get()}, path->c_str(), argv.data(), envp.data(), -1});
    if (pid < 0) return std::nullopt;
    // This C library's own wrapper is not declared for C++.
    UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!exited.valid()) {
        logNotStarted(*path, std::string("cannot be watched: ") + std::strerror(errno));
        ::kill(pid, SIGKILL);  // the child we started, by its id
        int status = 0;
        reap(pid, status);
        return std::nullopt;
    }
    return DialogProcess(program, pid, std::move(inputWrite), std::move(outputRead), std::move(exited), deadline,
                         errorLogStart);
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
        if (buffer_.size() > limit) break;
        const std::optional<int> status = finish();
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) break;
        return buffer_;
    }
    if (buffer_.size() > limit) noteTrouble("wrote more than " + std::to_string(limit) + " bytes");
    finish();
    return std::nullopt;
}

void DialogProcess::noteTrouble(const std::string& trouble, const std::string& ownWords) {
    if (!trouble_.empty()) trouble_ += "; ";
    trouble_ += ownWords.empty() ? trouble : trouble + " " + excerpt(ownWords);
}

std::optional<int> DialogProcess::finish() {
    if (reaped_) return std::nullopt;
    pollfd fd{exited_.get(), POLLIN, 0};
    int rc;
    while ((rc = ::poll(&fd, 1, millisecondsLeft())) < 0 && errno == EINTR) {
    }
    const bool ended = rc > 0;
    if (!ended) ::kill(pid_, SIGKILL);  // the child we started, by its id
    int status = 0;
    reap(pid_, status);
    reaped_ = true;
    const std::optional<int> result = ended ? std::optional<int>(status) : std::nullopt;
    if (!trouble_.empty() || !result || !WIFEXITED(status) || WEXITSTATUS(status) != 0) logFailedRun(result);
    return result;
}

void DialogProcess::logFailedRun(const std::optional<int>& status) const {
    const std::string errorLine = lastLine(logsetup::readDialogErrorLog(errorLogStart_, kErrorTailBytes));
    PELLIX_LOG_ERROR("PIN dialog: " << program_ << (trouble_.empty() ? "" : " " + trouble_ + ";") << " "
                                    << describeEnd(status)
                                    << (errorLine.empty() ? "" : "; its last error output: " + excerpt(errorLine)));
}

}  // namespace pellix
