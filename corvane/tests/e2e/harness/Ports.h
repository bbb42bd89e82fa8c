#pragma once

#include <chrono>
#include <string>

#include "support/TempDir.h"

namespace e2e {

// A loopback TCP port kept for a listener while this lives: bound with
// SO_REUSEADDR and not listening, which the kernel passes over when it picks
// a port for another bind or an outgoing connection, and which a listener
// binding it with SO_REUSEADDR (as the service does) still takes. A port
// closed before it is handed over could be taken in between.
class ReservedPort {
public:
    ReservedPort();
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

// Keeps a loopback port in the LISTEN state while it lives, so that the
// service sees it as taken.
class PortHolder : public ReservedPort {
public:
    PortHolder();
};

// While it lives, services started find no program on PATH: their
// free-port test (lsof) finds every port free, as it does for ports held by
// another user when the service does not run as root, and only listening
// finds a port taken.
class BlindFreePortTest {
public:
    BlindFreePortTest();
    ~BlindFreePortTest();
    BlindFreePortTest(const BlindFreePortTest&) = delete;
    BlindFreePortTest& operator=(const BlindFreePortTest&) = delete;

private:
    std::string m_path;
    pellix::test::TempDir m_empty;
};

}  // namespace e2e
