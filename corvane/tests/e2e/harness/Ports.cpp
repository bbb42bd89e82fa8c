/*
 * Holds loopback ports that the kernel picks, and tests whether one accepts connections.
 * BoundSocket binds to port 0 and reads the real number back; ReservedPort owns that socket until
 * it goes, and PortHolder can also listen on it.
 */
#include "Ports.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// A socket bound to a port of the kernel's choosing, with SO_REUSEADDR when
// `reusable`; its number in `port`.
int BoundSocket(int& port, bool reusable) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("cannot make a socket");
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    const int on = reusable ? 1 : 0;
    // SO_REUSEADDR must be set before bind to have an effect on it, and getsockname then replaces
    // the 0 with the chosen port.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

ReservedPort::ReservedPort(bool reusable) : m_fd(BoundSocket(m_port, reusable)) {}

ReservedPort::~ReservedPort() { ::close(m_fd); }

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const sockaddr_in address = Loopback(port);
    // A successful probe is a real connection, so the listener sees a client that leaves at once.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

PortHolder::PortHolder(bool listening) : ReservedPort(listening) {
    // When this throws, the finished base object is still destroyed, which closes the socket.
    if (listening && ::listen(fd(), 1) != 0) throw std::runtime_error("cannot listen on a loopback port");
}

}  // namespace e2e
