#pragma once

namespace e2e {

// A loopback TCP port kept for a listener while this lives: bound and not
// listening, which the kernel passes over when it picks a port for another
// bind or an outgoing connection. Reusable (SO_REUSEADDR), a listener that
// binds it with SO_REUSEADDR, as the service does, still takes it; not
// reusable, that listener's bind fails. A port closed before it is handed
// over could be taken in between.
class ReservedPort {
public:
    explicit ReservedPort(bool reusable = true);
    ~ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    int port() const { return m_port; }

protected:
    int fd() const { return m_fd; }

private:
    int m_port = 0;  // before m_fd: set while m_fd is made
    int m_fd = -1;
};

// True once something accepts TCP connections on the loopback port.
bool Accepts(int port);

// Holds a loopback port while it lives. Listening, the service's free-port
// test sees it taken; only bound, the test finds it free and listening on it
// fails.
class PortHolder : public ReservedPort {
public:
    explicit PortHolder(bool listening = true);
};

}  // namespace e2e
