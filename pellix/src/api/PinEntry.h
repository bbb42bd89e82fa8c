#pragma once

#include <optional>
#include <string>

#include "api/DialogProcess.h"

namespace pellix {

// What a PIN dialog shows: its window title, the text saying which token
// and why, and the label of the entry field.
struct DialogText {
    std::string title;
    std::string description;
    std::string prompt;
};

// Asks through a PIN entry program speaking the Assuan protocol on its
// standard input and output (SETTITLE, SETDESC, SETPROMPT, GETPIN, BYE).
// Nothing when it cannot be started, answers an error (the user cancelled,
// or it has no display), or has not answered by the deadline.
std::optional<std::string> askPinEntry(const std::string& program, const DialogText& text,
                                       DialogProcess::Clock::time_point deadline);

namespace assuan {

// Parameters and data travel with "%", CR, LF and the other control
// characters written as %XX.
std::string escape(const std::string& text);
std::string unescape(const std::string& text);

}  // namespace assuan
}  // namespace pellix
