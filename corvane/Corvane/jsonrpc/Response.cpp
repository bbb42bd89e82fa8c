/*
 * Writes one JSON-RPC answer through a Writer. The constructor used fixes whether it is a result
 * or a fault, and Write follows that flag, so a fault never has its unset result written.
 */
#include "jsonrpc/Response.h"

#include <utility>

#include "jsonrpc/Writer.h"

namespace jsonrpc {

Response::Response(Value result, Value id)
    : m_result(std::move(result)), m_isFault(false), m_faultCode(0), m_id(std::move(id)) {}

Response::Response(std::int32_t faultCode, std::string faultString, Value id)
    : m_isFault(true), m_faultCode(faultCode), m_faultString(std::move(faultString)), m_id(std::move(id)) {}

void Response::Write(Writer& writer) const {
    writer.StartDocument();
    if (m_isFault) {
        // The id goes out with the opening call, before the body.
        writer.StartFaultResponse(m_id);
        writer.WriteFault(m_faultCode, m_faultString);
        writer.EndFaultResponse();
    } else {
        writer.StartResponse(m_id);
        m_result.Write(writer);
        writer.EndResponse();
    }
    writer.EndDocument();
}

}  // namespace jsonrpc
