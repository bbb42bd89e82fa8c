#pragma once

namespace fakes {

// A loopback TCP port whose connections the kernel accepts and nobody ever
// answers: a server that took the connection and went silent.
class MuteListener {
public:
    MuteListener();
    ~MuteListener();
    MuteListener(const MuteListener&) = delete;
    MuteListener& operator=(const MuteListener&) = delete;

    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace fakes
