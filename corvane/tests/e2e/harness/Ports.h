#pragma once

namespace e2e {

// A loopback TCP port that nothing listened on a moment ago.
int FreePort();

// True once something accepts TCP connections on the loopback port.
bool Accepts(int port);

// Holds a loopback port while it lives. Listening, the service's free-port
// test sees it taken; only bound, the test finds it free and listening on it
// fails.
class PortHolder {
public:
    explicit PortHolder(bool listening = true);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    int port() const { return m_port; }

private:
    int m_port = 0;  // before m_fd: set while m_fd is made
    int m_fd = -1;
};

}  // namespace e2e
