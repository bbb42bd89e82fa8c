#include "WSClient.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QtDebug>

#include <arpa/inet.h>

#include "SocketTable.h"

namespace {

sockettable::TcpEnd endOf(const QHostAddress& address, quint16 port) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) return sockettable::TcpEndOfV4(htonl(v4), port);
    return sockettable::TcpEndOfV6(address.toIPv6Address().c, port);
}

}  // namespace

QVector<QString> WSClient::serviceEndpoints() {
    return {QStringLiteral("ws://127.0.0.1:10086"), QStringLiteral("ws://127.0.0.1:10096"),
            QStringLiteral("ws://127.0.0.1:15331")};
}

WSClient::WSClient(QVector<QString> endpoints, int reconnectIntervalMs)
    : m_endpoints(std::move(endpoints)), m_reconnectIntervalMs(reconnectIntervalMs) {}

WSClient::~WSClient() {
    if (m_reconnectTimer) m_reconnectTimer->stop();
    if (m_socket) {
        // No more signals from a socket whose receiver is going away.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void WSClient::createWSClient() {
    if (!m_reconnectTimer) {
        m_reconnectTimer = std::make_unique<QTimer>();
        connect(m_reconnectTimer.get(), &QTimer::timeout, this, &WSClient::slotReconnect);
    }
    if (!m_socket) {
        m_socket = std::make_unique<QWebSocket>(QString(), QWebSocketProtocol::Version13);
        connect(m_socket.get(), &QWebSocket::disconnected, this, &WSClient::slotOnDisConnected);
        connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &WSClient::slotOnTextMessageReceived);
        connect(m_socket.get(), &QWebSocket::connected, this, &WSClient::slotOnConnected);
        openCurrentEndpoint();
    }
}

void WSClient::openCurrentEndpoint() {
    m_socket->open(QUrl(m_endpoints.at(m_index.loadAcquire() % m_endpoints.size()), QUrl::TolerantMode));
}

// Another user listening on a port of the service's would be handed the
// PIN: nothing is sent before the service's end of the connection is found
// to be this user's. Otherwise the service counts as not available, and the
// next endpoint is tried.
bool WSClient::serviceRunsAsThisUser() const {
    return sockettable::PeerIsOfThisUser(endOf(m_socket->localAddress(), m_socket->localPort()),
                                         endOf(m_socket->peerAddress(), m_socket->peerPort()));
}

void WSClient::slotOnConnected() {
    if (!serviceRunsAsThisUser()) {
        qWarning() << "WSClient: the service at" << m_socket->requestUrl().toString() << "does not run as this user";
        m_socket->abort();
        return;
    }
    m_open = true;
    emit wsStatusChanged(WS_CONNECTED);
    emit wsPortChanged(m_endpoints.at(m_index.loadAcquire()).right(5));
    m_reconnectTimer->stop();
}

void WSClient::slotOnDisConnected() {
    m_open = false;
    emit wsStatusChanged(WS_DISCONNECTED);
    m_reconnectTimer->start(m_reconnectIntervalMs);
}

void WSClient::slotReconnect() {
    m_socket->abort();
    const int next = (m_index.fetchAndAddOrdered(1) + 1) % m_endpoints.size();
    m_index.fetchAndStoreOrdered(next);
    openCurrentEndpoint();
}

// A socket still opening would keep the text and write it once connected,
// to a service that then answers a request nobody awaits.
void WSClient::wsSend(const QString& method, const QVariantHash& params, int id) {
    if (!m_open || m_socket->state() != QAbstractSocket::ConnectedState) return;
    QJsonObject request{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("method"), method},
    };
    if (!params.isEmpty()) request.insert(QStringLiteral("params"), QJsonArray{QJsonObject::fromVariantHash(params)});
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
}

void WSClient::slotOnTextMessageReceived(const QString& byteArray) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(byteArray.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull() || !document.isObject()) return;
    const QJsonObject result = document.object().value(QStringLiteral("result")).toObject();
    if (result.isEmpty()) return;
    // Without "id" the service speaks of its own accord; an id that is no
    // integer answers no request of ours.
    const QJsonValue id = document.object().value(QStringLiteral("id"));
    emit wsMessageReceived(result.value(QStringLiteral("method")).toString(), result,
                           id.isUndefined() ? 0 : id.toInt(-1));
}
