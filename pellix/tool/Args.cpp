/*
 * Sorts command-line words into positional arguments, flags and options with values, then hands
 * them out through typed lookups. Unknown, repeated or incomplete options raise UsageError while
 * parsing; missing or out-of-range ones do so when a command asks for them.
 */
#include "Args.h"

#include <cerrno>
#include <cstdlib>

namespace pellix::tool {

Args::Args(const std::vector<std::string>& words, const std::set<std::string>& valueOptions,
           const std::set<std::string>& flags) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // True unless the word starts with "--", so "-5" is positional.
        if (w.rfind("--", 0) != 0) {
            positional_.push_back(w);
            continue;
        }
        const std::string name = w.substr(2);
        if (flags.count(name) != 0) {
            flags_.insert(name);
        } else if (valueOptions.count(name) != 0) {
            if (i + 1 >= words.size()) throw UsageError("option " + w + " needs a value");
            // The next word is taken as it is, even if it starts with "--". emplace keeps the
            // first value, which is how a repeat is noticed.
            if (!values_.emplace(name, words[++i]).second) throw UsageError("option " + w + " given twice");
        } else {
            throw UsageError("unknown option " + w);
        }
    }
}

std::string Args::value(const std::string& name, const std::string& fallback) const {
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

std::string Args::required(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) throw UsageError("option --" + name + " is required");
    return it->second;
}

int Args::number(const std::string& name, int fallback, int min, int max) const {
    const auto it = values_.find(name);
    // The fallback is returned without a range check.
    if (it == values_.end()) return fallback;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it.
    errno = 0;
    const long v = std::strtol(it->second.c_str(), &end, 10);
    // Empty text needs its own test: strtol would return 0 with end at the terminator, like a
    // valid number. "12x" stops at the x.
    if (it->second.empty() || *end != '\0' || errno != 0 || v < min || v > max)
        throw UsageError("option --" + name + " needs a number from " + std::to_string(min) + " to " +
                         std::to_string(max));
    return static_cast<int>(v);
}

void Args::expectPositional(size_t count) const {
    if (positional_.size() != count)
        throw UsageError("expected " + std::to_string(count) + " argument(s), got " +
                         std::to_string(positional_.size()));
}

}  // namespace pellix::tool
