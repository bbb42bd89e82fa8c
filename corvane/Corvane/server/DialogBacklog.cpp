#include "DialogBacklog.h"

#include <cstddef>
#include <optional>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The payload bytes the kernel has received in order on a TCP socket.
std::optional<uint64_t> bytes_received(int socket) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
    // A kernel too old to count them gives a shorter record.
    if (size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return std::nullopt;
    return info.tcpi_bytes_received;
}

}  // namespace

void DialogBacklog::note_received(const Sockets& sockets) {
    m_received.clear();
    for (const auto& [hdl, socket] : sockets) {
        if (const auto received = bytes_received(socket)) m_received.emplace(hdl, *received);
    }
}

bool DialogBacklog::arrived_during_dialog(const websocketpp::connection_hdl& hdl, int socket) const {
    const auto noted = m_received.find(hdl);
    return noted != m_received.end() && bytes_received(socket) == noted->second;
}
