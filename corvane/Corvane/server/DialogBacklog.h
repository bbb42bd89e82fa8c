#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <websocketpp/common/connection_hdl.hpp>

// The requests that reached the service while a PIN dialog held the I/O
// thread. Asio reads a socket only after the dialog, so what the service
// reads cannot tell; the kernel's count of bytes received on each socket,
// noted as the dialog closes, can: a request read when nothing more has
// arrived on its socket since had arrived before. Only the I/O thread uses it.
class DialogBacklog {
public:
    // Each open connection with its socket's descriptor.
    using Sockets = std::vector<std::pair<websocketpp::connection_hdl, int>>;

    // Replaces what was noted with the bytes received by now on each socket.
    void note_received(const Sockets& sockets);
    // Whether every byte received on the connection's socket had arrived
    // when a dialog last closed; false for a connection not noted then.
    bool arrived_during_dialog(const websocketpp::connection_hdl& hdl, int socket) const;

private:
    std::map<websocketpp::connection_hdl, uint64_t, std::owner_less<websocketpp::connection_hdl>> m_received;
};
