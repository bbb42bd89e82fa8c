#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pellix {

// A refused or failed operation; what() is the text the caller reports.
// A failure of the system (a file that cannot be written) also carries its
// reason for the log: which file, and the system's own words. Never a
// secret: no PIN, no key.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& text) : std::runtime_error(text) {}
    Failure(const std::string& text, std::string reason) : std::runtime_error(text), reason_(std::move(reason)) {}

    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// The failure `text` of a system call that has just failed on `path`, with
// the reason "`doing` `path`: " and the system's words for errno.
inline Failure systemFailure(const char* text, const std::string& doing, const std::string& path) {
    return Failure(text, doing + " " + path + ": " + std::strerror(errno));
}

}  // namespace pellix
