#pragma once

#include <QObject>
#include <QTimer>

class QNetworkReply;

// Ends the wait for a reply that does not come: the server gets `connectMs`
// to start its answer (connection, TLS handshake and headers), then
// `stallMs` between any two pieces of it. Lives as the reply's child;
// expired() says the time ran out and leaves the reply as it is.
class ReplyDeadline : public QObject {
    Q_OBJECT

public:
    ReplyDeadline(QNetworkReply* reply, int connectMs, int stallMs);

signals:
    void expired();

private:
    QTimer m_timer;
};
