#include "jsonrpc/Request.h"

#include <utility>

namespace jsonrpc {

Request::Request(std::string methodName, Parameters parameters, Value id)
    : m_methodName(std::move(methodName)), m_parameters(std::move(parameters)), m_id(std::move(id)) {}

}  // namespace jsonrpc
