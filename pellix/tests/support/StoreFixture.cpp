/*
 * Gives each test its own store and runs the token tool on it as a separate process. SetUp points
 * the environment at folders inside a temporary one; the library in the test process and the
 * programs it spawns both see those settings. makeToken builds on mustTool, which builds on tool
 * and runProgram.
 */
#include "support/StoreFixture.h"

#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pellix::test {

int runProgram(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The list holds pointers into argv's strings, which outlive the call, and posix_spawn needs
    // the null to find its end.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!errFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A program killed by a signal gives -1, as does one that could not be started, so a crash is
    // not taken for an exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeSealImage(const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    out << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(200, 'x');
}

void StoreFixture::SetUp() {
    root_ = dir_.path();
    store_ = root_ + "/store";
    logs_ = root_ + "/logs";
    setenv("PELLIX_STORE", store_.c_str(), 1);
    setenv("PELLIX_LOG_DIR", logs_.c_str(), 1);
    // A value inherited from the shell that runs the tests would otherwise reach them.
    unsetenv("PELLIX_ASKPASS");
}

int StoreFixture::tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{PELLIX_TOKEN_TOOL, "--store", store_};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
}

std::string StoreFixture::toolOutput(const std::vector<std::string>& args) {
    std::vector<std::string> argv{PELLIX_TOKEN_TOOL, "--store", store_};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string file = root_ + "/tool-output.txt";
    EXPECT_EQ(runProgram(argv, file), 0);
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void StoreFixture::mustTool(const std::vector<std::string>& args) {
    // A failed ASSERT_EQ leaves only this function; the caller runs on with the test already
    // marked as failed.
    ASSERT_EQ(tool(args), 0) << "pellix-token " << ::testing::PrintToString(args);
}

void StoreFixture::makeToken(const std::string& id, const std::string& alg, const std::vector<std::string>& extra) {
    // Issuing a certificate needs the CA that init makes. A test may call makeToken twice, so init
    // must also succeed on a store that exists.
    mustTool({"init"});
    std::vector<std::string> args{"create", "--id", id, "--alg", alg, "--cert", "--insert", "--admin-pin", kAdminPin};
    args.insert(args.end(), extra.begin(), extra.end());
    mustTool(args);
}

}  // namespace pellix::test
