// A PIN dialog holds the I/O thread, and so every client, while it is open:
// the dialog requests that reach the service meanwhile are answered as
// cancelled once it closes, rather than each opening a dialog in turn.
#include "Jsonrpc.h"
#include "Pellix.h"
#include "WebSocketServer.h"

namespace {

template <typename Endpoint>
void add_sockets(Endpoint& endpoint, const WebSocketServer::ConnectionSet& connections,
                 DialogBacklog::Sockets& sockets) {
    for (const auto& entry : connections) {
        websocketpp::lib::error_code ec;
        const auto connection = endpoint.get_con_from_hdl(entry.first, ec);
        if (!ec) sockets.emplace_back(entry.first, connection->get_raw_socket().native_handle());
    }
}

// The library takes every dialog asked for on this thread as cancelled
// while it lives.
class RefusedDialogs {
public:
    explicit RefusedDialogs(bool refused) { ZKDRefuseDialogs(refused); }
    ~RefusedDialogs() { ZKDRefuseDialogs(false); }
    RefusedDialogs(const RefusedDialogs&) = delete;
    RefusedDialogs& operator=(const RefusedDialogs&) = delete;
};

}  // namespace

std::shared_ptr<jsonrpc::FormattedData> WebSocketServer::answer_request(const websocketpp::connection_hdl& hdl,
                                                                        int socket, const std::string& request) {
    const unsigned long long dialogs = ZKDGetDialogCount();
    std::shared_ptr<jsonrpc::FormattedData> reply;
    {
        const RefusedDialogs refused(m_dialog_backlog.arrived_during_dialog(hdl, socket));
        // A fresh handler object per message: no request sees another's state.
        Jsonrpc rpc;
        reply = rpc.HandleRequest(request);
    }
    if (ZKDGetDialogCount() != dialogs) note_what_each_connection_received();
    return reply;
}

void WebSocketServer::note_what_each_connection_received() {
    DialogBacklog::Sockets sockets;
    add_sockets(m_server, m_plain_connections, sockets);
    add_sockets(m_tls_server, m_tls_connections, sockets);
    m_dialog_backlog.note_received(sockets);
}
