#pragma once

#include <memory>
#include <string>
#include <vector>

#include "jsonrpc/Dispatcher.h"
#include "jsonrpc/FormatHandler.h"
#include "jsonrpc/FormattedData.h"

namespace jsonrpc {

class Server {
 public:
  // The server does not own the handler; it must outlive the server.
  void RegisterFormatHandler(FormatHandler& formatHandler);

  Dispatcher& GetDispatcher() { return m_dispatcher; }

  // Returns the response text, empty for a notification, or a null pointer
  // when no registered format handler accepts the content type.
  std::shared_ptr<FormattedData> HandleRequest(const std::string& request, const std::string& contentType);

 private:
  FormatHandler* FindFormatHandler(const std::string& contentType) const;
  void Answer(const FormatHandler& formatHandler, const std::string& request, Writer& writer) const;

  Dispatcher m_dispatcher;
  std::vector<FormatHandler*> m_formatHandlers;
};

}  // namespace jsonrpc
