#include "jsonrpc/Server.h"

#include <stdexcept>

#include "jsonrpc/Fault.h"

namespace jsonrpc {

void Server::RegisterFormatHandler(FormatHandler& formatHandler) {
    if (m_formatHandlerCount == kMaxFormatHandlers) {
        throw std::length_error("too many format handlers");
    }
    m_formatHandlers[m_formatHandlerCount++] = &formatHandler;
}

std::shared_ptr<FormattedData> Server::HandleRequest(const std::string& request, const std::string& contentType) {
    const FormatHandler* formatHandler = FindFormatHandler(contentType);
    if (formatHandler == nullptr) {
        return nullptr;
    }
    const std::unique_ptr<Writer> writer = formatHandler->CreateWriter();
    try {
        Answer(*formatHandler, request, *writer);
    } catch (const Fault& fault) {
        // A request that could not be read is answered even without an id.
        Response(fault.GetCode(), fault.what(), Value()).Write(*writer);
    }
    return writer->GetData();
}

// The last registered handler that accepts the content type wins.
FormatHandler* Server::FindFormatHandler(const std::string& contentType) const {
    FormatHandler* chosen = nullptr;
    for (std::size_t index = 0; index < m_formatHandlerCount; ++index) {
        if (m_formatHandlers[index]->CanHandleRequest(contentType)) {
            chosen = m_formatHandlers[index];
        }
    }
    return chosen;
}

void Server::Answer(const FormatHandler& formatHandler, const std::string& request, Writer& writer) const {
    const Request parsed = formatHandler.CreateReader(request)->GetRequest();
    const Response response = m_dispatcher.Invoke(parsed.GetMethodName(), parsed.GetParameters(), parsed.GetId());
    // The reader marks a request without an id with a BOOLEAN id.
    if (parsed.GetId().GetType() != Value::Type::BOOLEAN) {
        response.Write(writer);
    }
}

}  // namespace jsonrpc
