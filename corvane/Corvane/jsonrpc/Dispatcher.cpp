#include "jsonrpc/Dispatcher.h"

#include <stdexcept>
#include <utility>

#include "jsonrpc/Fault.h"

namespace jsonrpc {

namespace {

Value CallWithoutParameters(const std::function<ValueMap()>& method, const Parameters& parameters) {
    CheckNoParameters(parameters);
    return Value(method());
}

Value CallWithNamedParameters(const std::function<ValueMap(const ValueMap&)>& method, const Parameters& parameters) {
    return Value(method(NamedParameters(parameters)));
}

}  // namespace

MethodWrapper& Dispatcher::AddMethod(const std::string& name, MethodWrapper::Method method) {
    const auto [entry, added] = m_methods.emplace(name, MethodWrapper(std::move(method)));
    if (!added) {
        throw std::invalid_argument(name + ": method already added");
    }
    return entry->second;
}

Response Dispatcher::Invoke(const std::string& name, const Parameters& parameters, const Value& id) const {
    try {
        const auto entry = m_methods.find(name);
        if (entry != m_methods.end()) {
            return Response(entry->second(parameters), id);
        }
        if (m_referred) {
            if (std::optional<Value> result = m_referred(name, parameters)) {
                return Response(std::move(*result), id);
            }
        }
        throw MethodNotFoundFault(name);
    } catch (const Fault& fault) {
        return Response(fault.GetCode(), fault.what(), id);
    } catch (const std::out_of_range&) {
        // Handlers read required parameters with std::map::at.
        const InvalidParametersFault fault;
        return Response(fault.GetCode(), fault.what(), id);
    } catch (const std::exception& exception) {
        return Response(0, exception.what(), id);
    } catch (...) {
        return Response(0, "unknown error", id);
    }
}

MethodWrapper& Dispatcher::AddMethodInternal(const std::string& name, std::function<ValueMap()> method) {
    return AddMethod(name, [method = std::move(method)](const Parameters& parameters) {
        return CallWithoutParameters(method, parameters);
    });
}

MethodWrapper& Dispatcher::AddMethodInternal(const std::string& name, std::function<ValueMap(const ValueMap&)> method) {
    return AddMethod(name, [method = std::move(method)](const Parameters& parameters) {
        return CallWithNamedParameters(method, parameters);
    });
}

}  // namespace jsonrpc
