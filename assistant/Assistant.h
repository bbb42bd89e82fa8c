#pragma once

#include <QString>
#include <QVector>

#include "DeviceIdModel.h"
#include "DoriSealModel.h"
#include "ScreenArea.h"

class DoriManager;
class QQmlApplicationEngine;
class QThread;
class UpdateVersion;
class WSClient;

// The assistant's parts wired together: the WebSocket client on a worker
// thread of its own, the token state manager, the seal and device lists,
// and the interface's names for them on a QML engine.
class Assistant {
public:
    Assistant(DoriManager& manager, UpdateVersion& updater, QVector<QString> endpoints);
    // Asks the worker thread to end; does not wait for it.
    ~Assistant();
    Assistant(const Assistant&) = delete;
    Assistant& operator=(const Assistant&) = delete;

    // Publishes the managers, the lists, the seal pictures and the screen
    // area to the engine.
    void publish(QQmlApplicationEngine& engine);

private:
    DoriManager& m_manager;
    UpdateVersion& m_updater;
    QThread* m_worker;
    WSClient* m_client;
    DoriSealModel m_sealModel;
    DeviceIdModel m_deviceIdModel;
    ScreenArea m_screenArea;
};
