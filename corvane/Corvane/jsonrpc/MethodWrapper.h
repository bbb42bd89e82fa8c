#pragma once

#include <functional>

#include "jsonrpc/Request.h"
#include "jsonrpc/Value.h"

namespace jsonrpc {

// One entry of the method table: a method in its generic form.
class MethodWrapper {
 public:
  using Method = std::function<Value(const Parameters&)>;

  explicit MethodWrapper(Method method);

  Value operator()(const Parameters& parameters) const;

 private:
  Method m_method;
};

}  // namespace jsonrpc
