/*
 * Wraps the command-line token tool, passing the same store to each command. Every operation goes
 * through the member Run, which turns a non-zero status into an exception, so a failed setup step
 * cannot pass unnoticed.
 */
#include "TokenTool.h"

#include <stdexcept>

#include "ChildProcess.h"

namespace e2e {

TokenTool::TokenTool(std::string storeDir) : m_store(std::move(storeDir)) { Run({"init"}); }

std::string TokenTool::Run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{CORVANE_E2E_TOKEN_TOOL_BIN, "--store", m_store};
    argv.insert(argv.end(), args.begin(), args.end());
    // The qualifier is needed because the member Run hides the free function.
    const RunResult result = e2e::Run(argv);
    if (result.status != 0) {
        std::string command;
        for (const auto& arg : args) command += " " + arg;
        throw std::runtime_error("pellix-token" + command + " failed (" + std::to_string(result.status) +
                                 "): " + result.output);
    }
    return result.output;
}

void TokenTool::Insert(const std::string& id) const { Run({"insert", id}); }

void TokenTool::Remove(const std::string& id) const { Run({"remove", id}); }

}  // namespace e2e
