#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellix::tool {

// Bad command-line input; the message is shown to the user.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Positional words and "--name value" / "--flag" options of one command.
class Args {
public:
    // valueOptions take a value; flags do not. Anything else is refused.
    Args(const std::vector<std::string>& words, const std::set<std::string>& valueOptions,
         const std::set<std::string>& flags);

    const std::vector<std::string>& positional() const { return positional_; }
    std::string value(const std::string& name, const std::string& fallback) const;
    std::string required(const std::string& name) const;
    bool flag(const std::string& name) const { return flags_.count(name) != 0; }
    int number(const std::string& name, int fallback, int min, int max) const;
    void expectPositional(size_t count) const;

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
};

}  // namespace pellix::tool
