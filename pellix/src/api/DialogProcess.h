#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "common/UniqueFd.h"

namespace pellix {

// A PIN dialog program: started without a shell, searched on PATH, with the
// environment it is given, its standard input and output as pipes to this
// process, its standard error to the log folder's PinDialog.log, and no
// other descriptor of this process (sockets, logs and store files stay
// ours). Everything it does is bound by one deadline; when it is still
// running at the end, it is killed (by its process id) and reaped. It never
// outlives this process: however this process ends, it is killed too.
// When it cannot be started, fails, or ends other than with status 0, the
// error log says so: what it answered amiss, how it ended, and the last
// line it wrote on its standard error.
class DialogProcess {
public:
    using Clock = std::chrono::steady_clock;
    // More than any PIN dialog writes; beyond it the program is not a dialog.
    static constexpr size_t kMaxDialogOutput = 4096;

    // Null when it cannot be started. `environment` holds "NAME=value" entries.
    static std::optional<DialogProcess> start(const std::string& program, const std::vector<std::string>& args,
                                              const std::vector<std::string>& environment, Clock::time_point deadline);
    ~DialogProcess();
    DialogProcess(DialogProcess&& other) noexcept;
    DialogProcess(const DialogProcess&) = delete;
    DialogProcess& operator=(const DialogProcess&) = delete;
    DialogProcess& operator=(DialogProcess&&) = delete;

    // Writes to its standard input; false when it no longer reads.
    bool send(const std::string& text);
    // Ends its standard input.
    void closeInput() { input_.reset(); }
    // Its next output line without the line end; nothing at the end of its
    // output, at the deadline, or for a line longer than a dialog writes.
    std::optional<std::string> readLine();
    // All its output once it has ended, when it ended in time with status 0
    // and wrote at most `limit` bytes.
    std::optional<std::string> outputOnSuccess(size_t limit = kMaxDialogOutput);
    // Notes what went wrong in its answers, for the error log at its end,
    // with the program's own words that say why (an error line it answered,
    // never data that may be a PIN), cut to a log line's measure.
    void noteTrouble(const std::string& trouble, const std::string& ownWords = "");

private:
    DialogProcess(std::string program, pid_t pid, UniqueFd input, UniqueFd output, UniqueFd exited,
                  Clock::time_point deadline, off_t errorLogStart);
    int millisecondsLeft() const;
    // Appends what the output pipe holds; false at its end.
    bool readSome();
    // Waits for the program's end until the deadline; its exit status, or
    // nothing when it had to be killed. Logs a failed run.
    std::optional<int> finish();
    void logFailedRun(const std::optional<int>& status) const;

    std::string program_;
    pid_t pid_;
    UniqueFd input_;
    UniqueFd output_;
    UniqueFd exited_;  // readable once the program has ended
    Clock::time_point deadline_;
    off_t errorLogStart_;  // where its standard error begins in PinDialog.log
    std::string trouble_;
    std::string buffer_;
    bool outputOpen_ = true;
    bool reaped_ = false;
};

}  // namespace pellix
