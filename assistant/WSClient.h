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
    void wsMessageReceived(QString method, QJsonObject result);
    void wsPortChanged(QString port);

public slots:
    void createWSClient();
    void wsSend(const QString& method, const QVariantHash& params);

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
    int m_reconnectIntervalMs;
};
