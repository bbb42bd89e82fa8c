#pragma once

#include <string>
#include <vector>

#include "jsonrpc/Value.h"

namespace jsonrpc {

using Parameters = std::vector<Value>;

// One request as read from a message. An id of BOOLEAN false marks a notification.
class Request {
public:
    Request(std::string methodName, Parameters parameters, Value id);

    const std::string& GetMethodName() const { return m_methodName; }
    const Parameters& GetParameters() const { return m_parameters; }
    const Value& GetId() const { return m_id; }

private:
    std::string m_methodName;
    Parameters m_parameters;
    Value m_id;
};

// The two shapes a method's parameters may take: none, or one object of
// named parameters. Anything else is the invalid-parameters fault.
void CheckNoParameters(const Parameters& parameters);
const ValueMap& NamedParameters(const Parameters& parameters);

}  // namespace jsonrpc
