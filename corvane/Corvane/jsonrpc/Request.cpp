/*
 * Stores a parsed request and checks whether its parameters are absent or a single element.
 */
#include "jsonrpc/Request.h"

#include <utility>

#include "jsonrpc/Fault.h"

namespace jsonrpc {

// Arguments are taken by value and moved, so a caller that moves them in avoids copying the
// parameter tree.
Request::Request(std::string methodName, Parameters parameters, Value id)
    : m_methodName(std::move(methodName)), m_parameters(std::move(parameters)), m_id(std::move(id)) {}

void CheckNoParameters(const Parameters& parameters) {
    if (!parameters.empty()) {
        throw InvalidParametersFault();
    }
}

const ValueMap& NamedParameters(const Parameters& parameters) {
    if (parameters.size() != 1) {
        throw InvalidParametersFault();
    }
    return parameters.front().AsStruct();
}

}  // namespace jsonrpc
