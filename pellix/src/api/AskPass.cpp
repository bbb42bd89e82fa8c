/*
 * Obtains a PIN as text from a separate program: the one named in the environment, or pinentry
 * when that variable is unset or empty. One deadline is fixed before the choice and handed to
 * whichever path runs, so starting the program and waiting for its answer share a single time
 * limit. An empty optional from either path goes back to the caller unchanged.
 */
#include "api/AskPass.h"

#include <cstdlib>

#include "api/DialogEnvironment.h"
#include "api/DialogProcess.h"

namespace pellix {

namespace {

constexpr long kDefaultTimeoutSeconds = 60;
constexpr long kMaxTimeoutSeconds = 3600;
constexpr char kPinEntryProgram[] = "pinentry";

// PELLIX_ASKPASS_TIMEOUT (whole seconds, 1 to an hour) or the default.
std::chrono::milliseconds dialogTimeout() {
    const char* text = std::getenv("PELLIX_ASKPASS_TIMEOUT");
    char* end = nullptr;
    const long seconds = text ? std::strtol(text, &end, 10) : 0;
    // A bad value falls back to the default instead of being clamped: "90s" stops at the s and
    // "3601" is past the hour, so both give 60 seconds. A number too large for long becomes
    // LONG_MAX, which the upper limit also rejects.
    const bool given = text && *text && *end == '\0' && seconds > 0 && seconds <= kMaxTimeoutSeconds;
    return std::chrono::seconds(given ? seconds : kDefaultTimeoutSeconds);
}

void stripNewline(std::string& text) {
    // LF goes before CR, so "1234\r\n" becomes "1234"; at most one line end is removed.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
}

std::optional<std::string> askAskPassProgram(const char* program, const DialogText& text,
                                             DialogProcess::Clock::time_point deadline) {
    auto dialog = DialogProcess::start(program, {text.description}, dialogEnvironment(deadline), deadline);
    if (!dialog) return std::nullopt;
    dialog->closeInput();
    auto pin = dialog->outputOnSuccess();
    if (pin) stripNewline(*pin);
    return pin;
}

}  // namespace

std::optional<std::string> askPin(const DialogText& text) {
    const auto deadline = DialogProcess::Clock::now() + dialogTimeout();
    const char* program = std::getenv("PELLIX_ASKPASS");
    if (program != nullptr && *program != '\0') return askAskPassProgram(program, text, deadline);
    return askPinEntry(kPinEntryProgram, text, deadline);
}

}  // namespace pellix
