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

// The two shapes a method's parameters may take: none, or one object of
// named parameters. Anything else is the invalid-parameters fault.
void CheckNoParameters(const Parameters& parameters);
const ValueMap& NamedParameters(const Parameters& parameters);

}  // namespace jsonrpc
