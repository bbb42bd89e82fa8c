/*
 * Looks a method up through the function set by Refer, calls it and wraps its result or its
 * failure in a Response carrying the request's id.
 */
#include "jsonrpc/Dispatcher.h"

#include <stdexcept>
#include <utility>

#include "jsonrpc/Fault.h"

namespace jsonrpc {

Response Dispatcher::Invoke(const std::string& name, const Parameters& parameters, const Value& id) const {
    try {
        // Before Refer is called there is no table, and every name ends as not found.
        if (m_referred) {
            if (std::optional<Value> result = m_referred(name, parameters)) {
                return Response(std::move(*result), id);
            }
        }
        // Thrown inside the try so that the handler just below turns it into the response.
        throw MethodNotFoundFault(name);
    } catch (const Fault& fault) {
        // Fault derives from std::exception, so it must be caught first or its code would be lost
        // to the 0 used below.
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

}  // namespace jsonrpc
