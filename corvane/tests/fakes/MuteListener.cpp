/*
 * Binds a loopback socket and listens on it without ever calling accept, so the kernel completes
 * handshakes while no byte is answered.
 */
#include "MuteListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace fakes {

namespace {

// Connections wait in the backlog, handshake done, never taken.
constexpr int kBacklog = 64;

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("mute listener: ") + what + ": " + std::strerror(errno));
}

}  // namespace

MuteListener::MuteListener() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (m_fd < 0) fail("socket");
    // The zeroed port makes the kernel pick a free one; getsockname then writes it back into the
    // same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_fd, kBacklog) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // close() may overwrite errno, so the cause is kept for the message that fail() builds.
        const int error = errno;
        ::close(m_fd);
        errno = error;
        fail("listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
}

MuteListener::~MuteListener() { ::close(m_fd); }

}  // namespace fakes
