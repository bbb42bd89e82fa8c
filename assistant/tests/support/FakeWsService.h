#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QWebSocketServer>

class QWebSocket;

// A WebSocket endpoint on 127.0.0.1 standing in for the service: records
// every text message received and sends whatever a test asks to every client.
class FakeWsService : public QObject {
    Q_OBJECT

public:
    FakeWsService();
    ~FakeWsService() override;

    quint16 port() const { return m_server.serverPort(); }
    QString url() const;
    QStringList received() const { return m_received; }
    int clientCount() const { return m_clients.size(); }

    void sendToAll(const QString& text);
    // Closes every open connection; the endpoint keeps listening.
    void dropClients();

signals:
    void messageReceived(QString text);

private:
    void accept();

    QWebSocketServer m_server;
    QList<QWebSocket*> m_clients;
    QStringList m_received;
};
