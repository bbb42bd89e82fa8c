#pragma once

#include <functional>
#include <optional>
#include <string>

#include "jsonrpc/MethodDirectory.h"
#include "jsonrpc/Response.h"

namespace jsonrpc {

// The method table: the names of a directory built once, called on an
// instance of the table's own.
class Dispatcher {
public:
    // The directory and the instance must outlive the table.
    template <typename T>
    void Refer(const MethodDirectory<T>& directory, T& instance) {
        m_referred = [&directory, &instance](const std::string& name, const Parameters& parameters) {
            const auto* entry = directory.Find(name);
            return entry == nullptr ? std::optional<Value>() : std::optional<Value>((*entry)(instance, parameters));
        };
    }

    // Never throws: every failure becomes a fault response.
    Response Invoke(const std::string& name, const Parameters& parameters, const Value& id) const;

private:
    std::function<std::optional<Value>(const std::string&, const Parameters&)> m_referred;
};

}  // namespace jsonrpc
