/*
 * Runs work and programs as an unprivileged user and prepares files for that user. Work runs in a
 * forked child that gives up root for good, so the test process keeps its own rights; programs
 * start through a setpriv prefix instead. The same forked check decides whether a folder can be
 * reached and which libraries must be copied.
 */
#include "OtherUser.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Asked in a child, because the answer for root would say nothing about the other user.
bool OtherUserCanRead(const std::string& path) {
    return RunAsOtherUser([&path] { return ::access(path.c_str(), R_OK) == 0 ? 0 : 1; }) == 0;
}

// The shared libraries the loader finds for `program`, as soname and path.
std::vector<std::pair<std::string, std::string>> SharedLibraries(const std::string& program) {
    // With this variable set, the glibc loader lists the libraries and does not run the program.
    const RunResult listing = Run({program}, {{"LD_TRACE_LOADED_OBJECTS", "1"}});
    std::vector<std::pair<std::string, std::string>> libraries;
    std::istringstream lines(listing.output);
    std::string soname, arrow, path;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        // A line such as "libx.so.1 => /opt/libx.so.1 (0x7f00)" passes; entries without an arrow
        // and an absolute path are skipped.
        if (fields >> soname >> arrow >> path && arrow == "=>" && path.front() == '/')
            libraries.emplace_back(soname, path);
    }
    return libraries;
}

}  // namespace

std::string OtherUserUnavailable(const std::string& folder) {
    if (::geteuid() != 0) return "only root can run something as another user";
    if (std::string(CORVANE_E2E_SETPRIV_BIN).empty()) return "setpriv is not installed";
    const std::string parent = fs::path(folder).parent_path();
    // X_OK on a folder is the right to pass through it, not to list it.
    const bool reachable = RunAsOtherUser([&parent] { return ::access(parent.c_str(), X_OK) == 0 ? 0 : 1; }) == 0;
    if (!reachable) return "user " + std::to_string(kOtherUser) + " cannot reach the temporary folder " + parent;
    return "";
}

bool BecomeOtherUser() {
    // The user comes last: without root, the process could no longer change its groups.
    return ::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0;
}

int RunAsOtherUser(const std::function<int()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child leaves by _exit, so it neither runs the parent's exit handlers nor flushes
        // copied buffers. 100 stands for a failed switch.
        if (!BecomeOtherUser()) ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

std::vector<std::string> OtherUserLauncher() {
    const std::string id = std::to_string(kOtherUser);
    return {CORVANE_E2E_SETPRIV_BIN, "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

std::string PlaceForOtherUser(const std::string& program, const std::string& folder, Environment& env) {
    const std::string copy = folder + "/" + fs::path(program).filename().string();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    bool librariesCopied = false;
    for (const auto& [soname, path] : SharedLibraries(program)) {
        if (OtherUserCanRead(path)) continue;
        // The copy is named by its soname, since that is the name the loader looks for.
        fs::copy_file(path, folder + "/" + soname, fs::copy_options::overwrite_existing);
        librariesCopied = true;
    }
    if (librariesCopied) env["LD_LIBRARY_PATH"] = folder;
    return copy;
}

void GiveToOtherUser(const std::string& path) {
    const auto give = [](const fs::path& entry) {
        // lchown changes a link itself and not its target, which may lie outside the tree.
        if (::lchown(entry.c_str(), kOtherUser, kOtherUser) != 0)
            throw std::runtime_error("cannot hand " + entry.string() + " to the other user");
    };
    give(path);
    for (const auto& entry : fs::recursive_directory_iterator(path)) give(entry.path());
}

}  // namespace e2e
