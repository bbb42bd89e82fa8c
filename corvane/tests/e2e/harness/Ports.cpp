#include "Ports.h"

#include <cstdlib>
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

// A socket bound to a port of the kernel's choosing, with SO_REUSEADDR; its
// number in `port`.
int BoundSocket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("cannot make a socket");
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    const int on = 1;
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

ReservedPort::ReservedPort() : m_fd(BoundSocket(m_port)) {}

ReservedPort::~ReservedPort() { ::close(m_fd); }

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const sockaddr_in address = Loopback(port);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

PortHolder::PortHolder() {
    if (::listen(fd(), 1) != 0) throw std::runtime_error("cannot listen on a loopback port");
}

BlindFreePortTest::BlindFreePortTest() {
    const char* path = std::getenv("PATH");
    m_path = path ? path : "";
    ::setenv("PATH", m_empty.path().c_str(), 1);
}

BlindFreePortTest::~BlindFreePortTest() { ::setenv("PATH", m_path.c_str(), 1); }

}  // namespace e2e
