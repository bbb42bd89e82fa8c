/*
 * Listens on a loopback port picked by the system and keeps a list of the open client sockets,
 * which sendToAll and dropClients walk. A text is stored before messageReceived is emitted, so a
 * slot already finds it in received().
 */
#include "FakeWsService.h"

#include <QHostAddress>
#include <QWebSocket>

FakeWsService::FakeWsService() : m_server(QStringLiteral("fake service"), QWebSocketServer::NonSecureMode) {
    if (!m_server.listen(QHostAddress::LocalHost)) qFatal("fake service: cannot listen on 127.0.0.1");
    connect(&m_server, &QWebSocketServer::newConnection, this, &FakeWsService::accept);
}

FakeWsService::~FakeWsService() { qDeleteAll(m_clients); }

QString FakeWsService::url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(port()); }

void FakeWsService::accept() {
    // Takes connections until none is pending, in case several wait behind one signal.
    while (QWebSocket* client = m_server.nextPendingConnection()) {
        m_clients.append(client);
        connect(client, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            m_received.append(text);
            emit messageReceived(text);
        });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            m_clients.removeOne(client);
            // The socket is still emitting this signal, so it must not be deleted on the spot.
            client->deleteLater();
        });
    }
}

void FakeWsService::sendToAll(const QString& text) {
    for (QWebSocket* client : m_clients) client->sendTextMessage(text);
}

void FakeWsService::dropClients() {
    for (QWebSocket* client : m_clients) client->close();
}
