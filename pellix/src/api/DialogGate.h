#pragma once

#include <optional>
#include <string>

#include "api/PinEntry.h"

namespace pellix {

// Asks for a PIN as askPin does, but never with a second dialog open: while
// one is open, from any thread, or when the calling thread refuses dialogs
// (ZKDRefuseDialogs), the answer is the cancelled one and nothing is shown.
std::optional<std::string> askPinAlone(const DialogText& text);

}  // namespace pellix
