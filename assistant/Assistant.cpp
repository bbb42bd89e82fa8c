/*
 * Joins a WebSocket client on a worker thread to the manager by signals: requests leave through
 * sendWSMsgSignal, while replies, port and connection status come back into the manager's slots.
 * The manager's own signals tell the two list models to update. publish gives the same objects to
 * QML under fixed names.
 */
#include "Assistant.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QThread>

#include "DoriEvents.h"
#include "DoriManager.h"
#include "DoriSealProvider.h"
#include "UpdateVersion.h"
#include "WSClient.h"

Assistant::Assistant(DoriManager& manager, UpdateVersion& updater, QVector<QString> endpoints)
    : m_manager(manager),
      m_updater(updater),
      m_worker(new QThread),
      m_client(new WSClient(std::move(endpoints))),
      m_sealModel(manager),
      m_deviceIdModel(manager) {
    qRegisterMetaType<DoriEvents>("DoriEvents");

    // The client must belong to the worker before start(), so that createWSClient runs there and
    // not on the constructing thread.
    m_client->moveToThread(m_worker);
    QObject::connect(m_worker, &QThread::started, m_client, &WSClient::createWSClient);
    // The deferred deletion is carried out as the worker finishes, so the client is destroyed on
    // its own thread.
    QObject::connect(m_worker, &QThread::finished, m_client, &QObject::deleteLater);
    m_worker->start();

    QObject::connect(m_client, &WSClient::wsPortChanged, &manager, &DoriManager::setPort);
    QObject::connect(m_client, &WSClient::wsStatusChanged, &manager, &DoriManager::handleDoriEvents);
    QObject::connect(m_client, &WSClient::wsMessageReceived, &manager, &DoriManager::handleWSMessage);
    QObject::connect(&manager, &DoriManager::sendWSMsgSignal, m_client, &WSClient::wsSend);

    QObject::connect(&manager, &DoriManager::updateSealModel, &m_sealModel, &DoriSealModel::updateModel);
    QObject::connect(&manager, &DoriManager::updateDevIdModel, &m_deviceIdModel, &DeviceIdModel::updateModel);
}

Assistant::~Assistant() { m_worker->exit(0); }

void Assistant::publish(QQmlApplicationEngine& engine) {
    UpdateVersion::registerQmlType();
    QQmlContext* context = engine.rootContext();
    // A context property is not owned by the engine, so these objects must outlive its use of
    // them.
    context->setContextProperty(QStringLiteral("updateMgr"), &m_updater);
    context->setContextProperty(QStringLiteral("doriMgr"), &m_manager);
    context->setContextProperty(QStringLiteral("doriSealModel"), &m_sealModel);
    context->setContextProperty(QStringLiteral("deviceIdModel"), &m_deviceIdModel);
    context->setContextProperty(QStringLiteral("screenArea"), &m_screenArea);
    // The engine owns the provider; the interface asks for it as doriSealProvider.
    engine.addImageProvider(QStringLiteral("DoriSealProvider"), new DoriSealProvider(m_manager));
}
