#pragma once

#include <stdexcept>
#include <string>

namespace pellix {

// A refused or failed operation; what() is the text the caller reports.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace pellix
