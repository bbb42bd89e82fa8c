#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "jsonrpc/MethodDirectory.h"
#include "jsonrpc/MethodWrapper.h"
#include "jsonrpc/Response.h"

namespace jsonrpc {

// The method table, keyed by the exact method name.
class Dispatcher {
public:
    // Throws std::invalid_argument when the name is already taken.
    MethodWrapper& AddMethod(const std::string& name, MethodWrapper::Method method);

    template <typename T>
    MethodWrapper& AddMethod(const std::string& name, ValueMap (T::*method)(), T& instance) {
        return AddMethodInternal(name, std::function<ValueMap()>([method, &instance] { return (instance.*method)(); }));
    }

    template <typename T>
    MethodWrapper& AddMethod(const std::string& name, ValueMap (T::*method)(const ValueMap&), T& instance) {
        return AddMethodInternal(
            name, std::function<ValueMap(const ValueMap&)>(
                      [method, &instance](const ValueMap& params) { return (instance.*method)(params); }));
    }

    // Adds the names of a directory built once, called on `instance`; a name
    // added to this table itself comes first. Both must outlive the table.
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
    MethodWrapper& AddMethodInternal(const std::string& name, std::function<ValueMap()> method);
    MethodWrapper& AddMethodInternal(const std::string& name, std::function<ValueMap(const ValueMap&)> method);

    std::map<std::string, MethodWrapper> m_methods;
    std::function<std::optional<Value>(const std::string&, const Parameters&)> m_referred;
};

}  // namespace jsonrpc
