/*
 * Wraps a callable as a method entry and checks the shape of parameter lists.
 */
#include "jsonrpc/MethodWrapper.h"

#include <utility>

#include "jsonrpc/Fault.h"

namespace jsonrpc {

MethodWrapper::MethodWrapper(Method method) : m_method(std::move(method)) {}

// An empty function makes this call throw std::bad_function_call.
Value MethodWrapper::operator()(const Parameters& parameters) const { return m_method(parameters); }

void CheckNoParameters(const Parameters& parameters) {
    if (!parameters.empty()) {
        throw InvalidParametersFault();
    }
}

// Returns a reference, so the parameters must outlive its use.
const ValueMap& NamedParameters(const Parameters& parameters) {
    if (parameters.size() != 1) {
        throw InvalidParametersFault();
    }
    return parameters.front().AsStruct();
}

}  // namespace jsonrpc
