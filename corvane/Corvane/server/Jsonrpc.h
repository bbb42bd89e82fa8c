#pragma once

#include <memory>

#include "WebSocketHandler.h"
#include "jsonrpc/FormattedData.h"
#include "jsonrpc/JsonFormatHandler.h"
#include "jsonrpc/Server.h"

// The method table of the service for one request: it refers to the names
// bound once per process and calls them on a handler object of its own. The
// server keeps pointers to the format handler and to the handler object, so
// it is neither copied nor moved.
class Jsonrpc {
public:
    Jsonrpc();
    Jsonrpc(const Jsonrpc&) = delete;
    Jsonrpc& operator=(const Jsonrpc&) = delete;
    ~Jsonrpc() = default;

    // Answers one request; the text ends at its
    // first NUL byte. An empty reply answers a notification; a reply of more
    // than maxQueuedBytes is replaced by an error saying so.
    std::shared_ptr<jsonrpc::FormattedData> HandleRequest(const std::string& request);

private:
    jsonrpc::Server m_server;
    jsonrpc::JsonFormatHandler m_formatHandler;
    WebSocketHandler m_handler;
};
