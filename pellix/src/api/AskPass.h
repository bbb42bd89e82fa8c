#pragma once

#include <optional>
#include <string>

namespace pellix {

// Asks the user for the PIN through the program named by PELLIX_ASKPASS,
// started without a shell and without arguments; its standard output is
// the PIN (trailing newline stripped). Nothing when the variable is unset,
// the program fails, exits non-zero or takes longer than 60 s.
std::optional<std::string> askPin();

}  // namespace pellix
