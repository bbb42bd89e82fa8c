/*
 * Pairs each kind of failure with its message text and JSON-RPC error code. The derived
 * constructors only choose these two and pass them to Fault, from which Dispatcher builds the
 * error response.
 */
#include "jsonrpc/Fault.h"

#include <utility>

namespace jsonrpc {

Fault::Fault(std::string message, std::int32_t code) : m_message(std::move(message)), m_code(code) {}

// The pointer is into the fault's own string and lasts only as long as the fault.
const char* Fault::what() const noexcept { return m_message.c_str(); }

ResponseTooLargeFault::ResponseTooLargeFault(std::size_t size, std::size_t limit, const std::string& limitName)
    : Fault("reply too large: " + std::to_string(size) + " bytes, more than " + limitName + " (" +
                std::to_string(limit) + ")",
            -32000) {}

// The number is rapidjson's parse error code, so a number too big gives "Parse error: 13".
ParseErrorFault::ParseErrorFault(int parseErrorCode)
    : PreDefinedFault("Parse error: " + std::to_string(parseErrorCode), -32700) {}

InvalidRequestFault::InvalidRequestFault() : PreDefinedFault("Invalid request", -32600) {}

MethodNotFoundFault::MethodNotFoundFault(const std::string& methodName)
    : PreDefinedFault("Method not found: " + methodName, -32601) {}

InvalidParametersFault::InvalidParametersFault() : PreDefinedFault("Invalid parameters", -32602) {}

InternalErrorFault::InternalErrorFault() : PreDefinedFault("Internal error", -32603) {}

}  // namespace jsonrpc
