#include "jsonrpc/MethodWrapper.h"

#include <utility>

namespace jsonrpc {

MethodWrapper::MethodWrapper(Method method) : m_method(std::move(method)) {}

Value MethodWrapper::operator()(const Parameters& parameters) const { return m_method(parameters); }

}  // namespace jsonrpc
