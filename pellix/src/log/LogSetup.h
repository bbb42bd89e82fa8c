#pragma once

#include <log4cplus/logger.h>

namespace pellix::logsetup {

struct Loggers {
    log4cplus::Logger general;  // Logs/Corvane.log, everything
    log4cplus::Logger error;    // Logs/Corvane_error.log, errors only
    log4cplus::Logger library;  // Logs/Pellix.log, the texts of ZKDWriteLog
};

// Configures log4cplus on first use, from any thread. The folder is
// PELLIX_LOG_DIR, else Logs beside the running executable; it is fixed
// for the life of the process.
const Loggers& loggers();

}  // namespace pellix::logsetup
