#pragma once

#include <optional>
#include <string>

namespace pellix {

// Asks the user for the PIN through the program named by PELLIX_ASKPASS,
// started without a shell and without arguments, with no descriptor of this
// process but standard input, output and error; its standard output is the
// PIN (trailing newline stripped). Nothing when the variable is unset, the
// program fails, exits non-zero or is still running after the time limit
// (PELLIX_ASKPASS_TIMEOUT seconds, default 60), when it is killed.
std::optional<std::string> askPin();

}  // namespace pellix
