// Errors, logging, device events and the gateway suffix.
#include "Pellix.h"

#include <log4cplus/loggingmacros.h>

#include "api/Session.h"
#include "events/Watcher.h"
#include "log/LogSetup.h"

using namespace pellix;

std::string ZKDGetLastError() { return lastError(); }

void ZKDWriteLog(std::string text) {
    try {
        LOG4CPLUS_INFO(logsetup::loggers().library, text);
    } catch (const std::exception&) {
        // Logging never fails visibly.
    }
}

void ZKDRegister(ZKDDevEventCallback callback) {
    guardedBool([&] {
        // The state is built here, before the event thread that uses it.
        State::instance().setCallback(currentStore(), callback);
        Watcher::start([](const TokenStore& store) {
            State::instance().refresh(store);
            // Outside every lock: the callback may call the library again.
            for (const DeviceEvent& e : State::instance().takeEvents()) e.callback(e.status, e.id);
        });
    });
}

bool ZKDSetURL(std::string url) {
    State::instance().setGatewaySuffix(std::move(url));
    return true;
}
