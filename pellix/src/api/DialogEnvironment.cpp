#include "api/DialogEnvironment.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace pellix {

namespace {

// Where systemd puts it, whether /usr is merged or not.
constexpr char kSystemctl[] = "/bin/systemctl";
constexpr auto kManagerAnswerTime = std::chrono::seconds(3);
// A manager's whole environment, which a desktop may fill with everything
// of its session, fits many times over.
constexpr size_t kMaxManagerOutput = 256 * 1024;
// The manager's private socket, under the runtime folder.
constexpr char kManagerSocket[] = "/systemd/private";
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

// This user's runtime folder, when the user's own manager made it: a folder
// of this user, not a link, closed to everyone else, holding the manager's
// private socket, which is this user's too. Another user can put nothing
// in it.
std::optional<std::string> ownRuntimeFolder() {
    const uid_t uid = ::geteuid();
    const std::string folder = "/run/user/" + std::to_string(uid);
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != uid ||
        (status.st_mode & 07777) != 0700)
        return std::nullopt;
    if (::lstat((folder + kManagerSocket).c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != uid)
        return std::nullopt;
    return folder;
}

// `environment` without the variables named in `names`.
std::vector<std::string> without(std::vector<std::string> environment, std::initializer_list<std::string_view> names) {
    const auto named = [&names](const std::string& entry) {
        return std::find(names.begin(), names.end(), nameOf(entry)) != names.end();
    };
    environment.erase(std::remove_if(environment.begin(), environment.end(), named), environment.end());
    return environment;
}

// systemctl asks the manager's private socket under XDG_RUNTIME_DIR and,
// failing that, the session bus named by DBUS_SESSION_BUS_ADDRESS, or else
// the one in the runtime folder. A bus address of the environment may be an
// abstract name that another user bound first: systemctl is given the
// checked runtime folder and no bus address, or is not asked at all.
std::vector<std::string> managerSessionVariables(const std::vector<std::string>& environment,
                                                 DialogProcess::Clock::time_point deadline) {
    const std::optional<std::string> runtimeFolder = ownRuntimeFolder();
    if (!runtimeFolder) return {};
    std::vector<std::string> askedWith = without(environment, {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"});
    askedWith.push_back("XDG_RUNTIME_DIR=" + *runtimeFolder);
    const auto bound = std::min(deadline, DialogProcess::Clock::now() + kManagerAnswerTime);
    auto systemctl = DialogProcess::start(kSystemctl, {"--user", "show-environment"}, askedWith, bound);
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
        environment = without(std::move(environment), {nameOf(replacement)});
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
