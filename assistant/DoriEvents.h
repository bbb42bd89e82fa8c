#pragma once

#include <QMetaType>

// Connection states that WSClient reports to DoriManager.
enum DoriEvents {
    WS_CONNECTED = 0,
    WS_DISCONNECTED = 1,
};

Q_DECLARE_METATYPE(DoriEvents)
