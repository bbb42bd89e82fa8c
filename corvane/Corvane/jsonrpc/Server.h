#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "jsonrpc/Dispatcher.h"
#include "jsonrpc/FormatHandler.h"
#include "jsonrpc/FormattedData.h"

namespace jsonrpc {

class Server {
public:
    // The server does not own the handler; it must outlive the server. Throws
    // std::length_error beyond kMaxFormatHandlers.
    void RegisterFormatHandler(FormatHandler& formatHandler);

    // A server speaks a handful of formats; their room is part of the server,
    // which the service makes for every message.
    static constexpr std::size_t kMaxFormatHandlers = 4;

    Dispatcher& GetDispatcher() { return m_dispatcher; }

    // A response of more than `maxBytes` is replaced by a ResponseTooLargeFault
    // naming the limit as `limitName`; without a limit none is too large.
    void LimitResponses(std::size_t maxBytes, std::string limitName);

    // Returns the response text, empty for a notification, or a null pointer
    // when no registered format handler accepts the content type.
    std::shared_ptr<FormattedData> HandleRequest(const std::string& request, const std::string& contentType);

private:
    FormatHandler* FindFormatHandler(const std::string& contentType) const;
    std::shared_ptr<FormattedData> Answer(const FormatHandler& formatHandler, const std::string& request) const;

    Dispatcher m_dispatcher;
    std::array<FormatHandler*, kMaxFormatHandlers> m_formatHandlers{};
    std::size_t m_formatHandlerCount = 0;
    std::size_t m_maxResponseBytes = SIZE_MAX;
    std::string m_limitName;
};

}  // namespace jsonrpc
