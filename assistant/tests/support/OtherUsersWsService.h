#pragma once

#include <QString>

#include <string>

#include <sys/types.h>

// A WebSocket endpoint of another user on a loopback port, as a user who
// took a port of the service's would run it: a child process under `uid`
// answers every handshake, whoever connects, and reports what its clients
// send after it. The child is killed when the object goes.
class OtherUsersWsService {
public:
    explicit OtherUsersWsService(uid_t uid);
    ~OtherUsersWsService();
    OtherUsersWsService(const OtherUsersWsService&) = delete;
    OtherUsersWsService& operator=(const OtherUsersWsService&) = delete;

    // 0 when the child could not listen.
    int port() const { return m_port; }
    QString url() const;
    // What the child reported so far: handshakes answered, clients that
    // have closed their connection since, and the bytes those sent after
    // the handshake.
    int handshakes();
    int clientsGone();
    long bytesAfterHandshakes();

private:
    void readReports();

    pid_t m_pid = -1;
    int m_reports = -1;
    int m_port = 0;
    int m_handshakes = 0;
    int m_gone = 0;
    long m_bytes = 0;
    std::string m_pending;  // the start of a report line not yet whole
};
