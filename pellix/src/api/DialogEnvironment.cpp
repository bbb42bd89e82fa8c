#include "api/DialogEnvironment.h"

#include <algorithm>
#include <array>
#include <string_view>

extern char** environ;

namespace pellix {

namespace {

// Where systemd puts it, whether /usr is merged or not.
constexpr char kSystemctl[] = "/bin/systemctl";
constexpr auto kManagerAnswerTime = std::chrono::seconds(3);
// A manager's whole environment, which a desktop may fill with everything
// of its session, fits many times over.
constexpr size_t kMaxManagerOutput = 256 * 1024;
constexpr std::array<std::string_view, 5> kSessionVariables{"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
                                                            "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"};

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

bool namesDisplay(const std::vector<std::string>& environment) {
    return std::any_of(environment.begin(), environment.end(), [](const std::string& entry) {
        const std::string_view name = nameOf(entry);
        return (name == "DISPLAY" || name == "WAYLAND_DISPLAY") && entry.size() > name.size() + 1;
    });
}

std::vector<std::string> ownEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    return environment;
}

// A line "NAME=value" of show-environment that sets a session variable to a
// value given as it is. systemctl quotes a value holding spaces, quotes or
// control characters ("..." or $'...'); such a value is not one a session
// gives these variables, and is left out.
bool isPlainSessionVariable(std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals + 1 == line.size()) return false;
    const std::string_view name = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (std::find(kSessionVariables.begin(), kSessionVariables.end(), name) == kSessionVariables.end()) return false;
    if (value.front() == '"' || value.front() == '$') return false;
    return std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) > 0x20; });
}

std::vector<std::string> managerSessionVariables(const std::vector<std::string>& environment,
                                                 DialogProcess::Clock::time_point deadline) {
    const auto bound = std::min(deadline, DialogProcess::Clock::now() + kManagerAnswerTime);
    auto systemctl = DialogProcess::start(kSystemctl, {"--user", "show-environment"}, environment, bound);
    if (!systemctl) return {};
    systemctl->closeInput();
    const auto output = systemctl->outputOnSuccess(kMaxManagerOutput);
    if (!output) return {};
    std::vector<std::string> variables;
    size_t start = 0;
    while (start < output->size()) {
        const size_t end = std::min(output->find('\n', start), output->size());
        const std::string_view line(output->data() + start, end - start);
        if (isPlainSessionVariable(line)) variables.emplace_back(line);
        start = end + 1;
    }
    return variables;
}

// `environment` with each of `replacements` in place of the entry of its name.
std::vector<std::string> withReplacements(std::vector<std::string> environment,
                                          const std::vector<std::string>& replacements) {
    for (const std::string& replacement : replacements) {
        const auto sameName = [&replacement](const std::string& entry) { return nameOf(entry) == nameOf(replacement); };
        environment.erase(std::remove_if(environment.begin(), environment.end(), sameName), environment.end());
        environment.push_back(replacement);
    }
    return environment;
}

}  // namespace

std::vector<std::string> dialogEnvironment(DialogProcess::Clock::time_point deadline) {
    const std::vector<std::string> environment = ownEnvironment();
    if (namesDisplay(environment)) return environment;
    const std::vector<std::string> session = managerSessionVariables(environment, deadline);
    if (!namesDisplay(session)) return environment;
    return withReplacements(environment, session);
}

}  // namespace pellix
