#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "jsonrpc/Request.h"

namespace jsonrpc {

// Method names bound to members of T, built once and shared: each table
// that refers to the directory calls the members on its own T.
template <typename T>
class MethodDirectory {
public:
    using Entry = std::function<Value(T&, const Parameters&)>;

    // Throws std::invalid_argument when the name is already taken.
    void AddMethod(const std::string& name, ValueMap (T::*method)()) {
        Add(name, [method](T& instance, const Parameters& parameters) {
            CheckNoParameters(parameters);
            return Value((instance.*method)());
        });
    }

    void AddMethod(const std::string& name, ValueMap (T::*method)(const ValueMap&)) {
        Add(name, [method](T& instance, const Parameters& parameters) {
            return Value((instance.*method)(NamedParameters(parameters)));
        });
    }

    const Entry* Find(const std::string& name) const {
        const auto entry = m_entries.find(name);
        return entry == m_entries.end() ? nullptr : &entry->second;
    }

private:
    void Add(const std::string& name, Entry entry) {
        if (!m_entries.emplace(name, std::move(entry)).second) {
            throw std::invalid_argument(name + ": method already added");
        }
    }

    std::unordered_map<std::string, Entry> m_entries;
};

}  // namespace jsonrpc
