#pragma once

#include <functional>
#include <string>
#include <vector>

#include <stdexcept>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"

namespace e2e {

// The user that tests run something as when it must not be the test's own.
constexpr uid_t kOtherUser = 65534;  // nobody

// Why nothing can run as the other user here, "" when it can: only root
// switches users, setpriv starts programs as one, and `folder` (a temporary
// folder) must be reachable by that user.
std::string OtherUserUnavailable(const std::string& folder);

// In a forked child: becomes the other user, with no further groups; false
// when it cannot.
bool BecomeOtherUser();

// Runs `work` in a forked child under the other user; its exit status, 200
// when it did not exit.
int RunAsOtherUser(const std::function<int()>& work);

// Runs `prepare`, then `finish`, in a child process under the other user;
// `meanwhile` runs here once `prepare` has returned. The child's exit status.
template <typename Prepare, typename Meanwhile, typename Finish>
int RunAsOtherUserInTwoSteps(Prepare prepare, Meanwhile meanwhile, Finish finish) {
    int prepared[2];
    if (::pipe(prepared) != 0) throw std::runtime_error("no pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(prepared[0]);
        if (!BecomeOtherUser()) ::_exit(100);
        prepare();
        ::close(prepared[1]);
        ::_exit(finish());
    }
    ::close(prepared[1]);
    char none;
    (void)::read(prepared[0], &none, 1);
    ::close(prepared[0]);
    meanwhile();
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// The command that starts a program under the other user.
std::vector<std::string> OtherUserLauncher();

// Copies `program` into `folder`, with each shared library of it that the
// other user cannot read (a build tree under /root), and points the loader
// there through `env`; the copy's path.
std::string PlaceForOtherUser(const std::string& program, const std::string& folder, Environment& env);

// Hands `path` and everything below it to the other user.
void GiveToOtherUser(const std::string& path);

}  // namespace e2e
