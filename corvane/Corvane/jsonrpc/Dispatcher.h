#pragma once

#include <functional>
#include <map>
#include <string>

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
    return AddMethodInternal(name, std::function<ValueMap(const ValueMap&)>([method, &instance](const ValueMap& params) {
                               return (instance.*method)(params);
                             }));
  }

  // Never throws: every failure becomes a fault response.
  Response Invoke(const std::string& name, const Parameters& parameters, const Value& id) const;

 private:
  MethodWrapper& AddMethodInternal(const std::string& name, std::function<ValueMap()> method);
  MethodWrapper& AddMethodInternal(const std::string& name, std::function<ValueMap(const ValueMap&)> method);

  std::map<std::string, MethodWrapper> m_methods;
};

}  // namespace jsonrpc
