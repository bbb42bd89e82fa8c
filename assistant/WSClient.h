#pragma once

#include <QAtomicInt>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantHash>
#include <QVector>

#include <memory>

#include "DoriEvents.h"

class QTimer;
class QWebSocket;

// The assistant's one connection to the service: tries the service's plain
// endpoints in turn until one answers as a service of this user, frames
// requests and passes on every received result object. Lives on a worker
// thread of its own.
class WSClient : public QObject {
    Q_OBJECT

public:
    // The service's plain endpoints, in the order the service itself tries them.
    static QVector<QString> serviceEndpoints();
    static constexpr int kReconnectIntervalMs = 3000;

    explicit WSClient(QVector<QString> endpoints = serviceEndpoints(), int reconnectIntervalMs = kReconnectIntervalMs);
    ~WSClient() override;

signals:
    void wsStatusChanged(DoriEvents event);
    // `id`: that of the request answered; 0 for a message of the service's
    // own, -1 for an id that is no integer.
    void wsMessageReceived(QString method, QJsonObject result, int id);
    void wsPortChanged(QString port);

public slots:
    void createWSClient();
    // Sent only on a connection that stands; otherwise the request is lost
    // at once, never kept for a later connection.
    void wsSend(const QString& method, const QVariantHash& params, int id);

private slots:
    void slotOnConnected();
    void slotOnTextMessageReceived(const QString& byteArray);
    void slotOnDisConnected();
    void slotReconnect();

private:
    void openCurrentEndpoint();
    bool serviceRunsAsThisUser() const;

    std::unique_ptr<QWebSocket> m_socket;
    QVector<QString> m_endpoints;
    std::unique_ptr<QTimer> m_reconnectTimer;
    QAtomicInt m_index{0};
    // The socket is connected to a service of this user.
    bool m_open = false;
    int m_reconnectIntervalMs;
};
