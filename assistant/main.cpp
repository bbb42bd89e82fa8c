#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QThread>

#include "DeviceIdModel.h"
#include "DoriEvents.h"
#include "DoriManager.h"
#include "DoriSealModel.h"
#include "DoriSealProvider.h"
#include "LumetteSettings.h"
#include "QSingleApplication.h"
#include "UpdateVersion.h"
#include "WSClient.h"

int main(int argc, char* argv[])
{
    // A widgets application: on Linux the tray icon's menu and the file
    // dialog of the interface are Qt Widgets.
    QApplication app(argc, argv);

    const QString appDir = QCoreApplication::applicationDirPath();
    try {
        LumetteSettings::install(LumetteSettings::load(LumetteSettings::defaultPath(appDir), appDir));
    } catch (const LumetteSettingsError& error) {
        qCritical().noquote() << error.what();
        return 1;
    }

    QSingleApplication single;
    if (!single.init(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString()))
        return 0;

    app.setWindowIcon(QIcon(QStringLiteral(":/image/icon.png")));
    qRegisterMetaType<DoriEvents>("DoriEvents");

    // The WebSocket client lives on a worker thread of its own.
    auto* worker = new QThread;
    auto* client = new WSClient;
    client->moveToThread(worker);
    QObject::connect(worker, &QThread::started, client, &WSClient::createWSClient);
    QObject::connect(worker, &QThread::finished, client, &QObject::deleteLater);
    worker->start();

    DoriManager* manager = DoriManager::getInstance();
    QObject::connect(client, &WSClient::wsPortChanged, manager, &DoriManager::setPort);
    QObject::connect(client, &WSClient::wsStatusChanged, manager, &DoriManager::handleDoriEvents);
    QObject::connect(client, &WSClient::wsMessageReceived, manager, &DoriManager::handleWSMessage);
    QObject::connect(manager, &DoriManager::sendWSMsgSignal, client, &WSClient::wsSend);

    DoriSealModel sealModel(*manager);
    auto* sealProvider = new DoriSealProvider(*manager);
    QObject::connect(manager, &DoriManager::updateSealModel, &sealModel, &DoriSealModel::updateModel);

    DeviceIdModel deviceIdModel(*manager);
    QObject::connect(manager, &DoriManager::updateDevIdModel, &deviceIdModel, &DeviceIdModel::updateModel);

    UpdateVersion* updater = UpdateVersion::getInstance();
    QQmlApplicationEngine engine;
    single.registerEngine(&engine);
    engine.rootContext()->setContextProperty(QStringLiteral("updateMgr"), updater);
    engine.rootContext()->setContextProperty(QStringLiteral("doriMgr"), manager);
    engine.rootContext()->setContextProperty(QStringLiteral("doriSealModel"), &sealModel);
    engine.rootContext()->setContextProperty(QStringLiteral("deviceIdModel"), &deviceIdModel);
    engine.addImageProvider(QStringLiteral("DoriSealProvider"), sealProvider);

    const QUrl url(QStringLiteral("qrc:/main.qml"));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &app,
        [url](QObject* object, const QUrl& objectUrl) {
            if (!object && url == objectUrl)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    engine.load(url);

    const int status = app.exec();
    worker->exit(0);
    return status;
}
