#pragma once

#include <optional>
#include <string>

#include "api/PinEntry.h"

namespace pellix {

// Asks the user for a PIN. The program named by PELLIX_ASKPASS is run with
// the dialog's description as its one argument and prints the PIN on its
// standard output (trailing newline stripped; exit status 0). Without it,
// the desktop's "pinentry" on PATH is asked over its Assuan protocol. Both
// are bound by PELLIX_ASKPASS_TIMEOUT seconds (default 60). Nothing when
// the user cancels, the program fails or is missing, or time runs out.
std::optional<std::string> askPin(const DialogText& text);

}  // namespace pellix
