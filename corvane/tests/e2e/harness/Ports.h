#pragma once

#include <chrono>

namespace e2e {

// A loopback TCP port that nothing listened on a moment ago.
int FreePort();

// True once something accepts TCP connections on the loopback port.
bool Accepts(int port);

// Keeps a loopback port in the LISTEN state while it lives, so that the
// service sees it as taken.
class PortHolder {
public:
    PortHolder();
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    int port() const { return m_port; }

private:
    int m_port = 0;  // before m_fd: set while m_fd is made
    int m_fd = -1;
};

}  // namespace e2e
