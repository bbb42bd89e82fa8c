/*
 * Takes a request text through one round trip: choose a format handler by content type, read the
 * request, invoke the method, write the response. Faults thrown on the way become fault responses
 * in the same format. The handlers and the size limit must be set before HandleRequest, which only
 * reads them.
 */
#include "jsonrpc/Server.h"

#include <stdexcept>
#include <utility>

#include "jsonrpc/Fault.h"

namespace jsonrpc {

namespace {

std::shared_ptr<FormattedData> Written(const FormatHandler& formatHandler, const Response& response) {
    const std::unique_ptr<Writer> writer = formatHandler.CreateWriter();
    response.Write(*writer);
    return writer->GetData();
}

}  // namespace

void Server::RegisterFormatHandler(FormatHandler& formatHandler) {
    // Checked before the store: with 4 slots the fifth registration throws and the table stays as
    // it was.
    if (m_formatHandlerCount == kMaxFormatHandlers) {
        throw std::length_error("too many format handlers");
    }
    m_formatHandlers[m_formatHandlerCount++] = &formatHandler;
}

void Server::LimitResponses(std::size_t maxBytes, std::string limitName) {
    m_maxResponseBytes = maxBytes;
    m_limitName = std::move(limitName);
}

std::shared_ptr<FormattedData> Server::HandleRequest(const std::string& request, const std::string& contentType) {
    const FormatHandler* formatHandler = FindFormatHandler(contentType);
    if (formatHandler == nullptr) {
        return nullptr;
    }
    try {
        // Only Fault is turned into an answer here; any other exception passes on to the caller.
        return Answer(*formatHandler, request);
    } catch (const Fault& fault) {
        // A request that could not be read is answered even without an id.
        return Written(*formatHandler, Response(fault.GetCode(), fault.what(), Value()));
    }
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

std::shared_ptr<FormattedData> Server::Answer(const FormatHandler& formatHandler, const std::string& request) const {
    const Request parsed = formatHandler.CreateReader(request)->GetRequest();
    const Response response = m_dispatcher.Invoke(parsed.GetMethodName(), parsed.GetParameters(), parsed.GetId());
    // The reader marks a request without an id with a BOOLEAN id: its text stays empty.
    if (parsed.GetId().GetType() == Value::Type::BOOLEAN) {
        // The method has already run; only its response is dropped. A writer that was given
        // nothing supplies the text.
        return formatHandler.CreateWriter()->GetData();
    }
    std::shared_ptr<FormattedData> text = Written(formatHandler, response);
    // The limit itself is allowed: with 1000, a text of 1000 bytes goes out and one of 1001 is
    // replaced.
    if (text->GetSize() <= m_maxResponseBytes) {
        return text;
    }
    const ResponseTooLargeFault fault(text->GetSize(), m_maxResponseBytes, m_limitName);
    // The fault already has the size, so the large text is let go before the second one is
    // written.
    text.reset();
    return Written(formatHandler, Response(fault.GetCode(), fault.what(), parsed.GetId()));
}

}  // namespace jsonrpc
