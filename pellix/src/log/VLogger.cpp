/*
 * Lets users of VLogger reach the loggers of pellix::logsetup; creating the instance makes sure
 * they are configured, and the getters return handles sharing them.
 */
#include "Pellix.h"

#include <log4cplus/loggingmacros.h>

#include "log/LogSetup.h"

VLogger::VLogger() { pellix::logsetup::loggers(); }

VLogger* VLogger::GetInstance() {
    static VLogger instance;
    return &instance;
}

log4cplus::Logger VLogger::getLogger() { return pellix::logsetup::loggers().general; }

log4cplus::Logger VLogger::getErrorLogger() { return pellix::logsetup::loggers().error; }

void VLogger::Debug(std::string text) { LOG4CPLUS_DEBUG(pellix::logsetup::loggers().general, text); }
