#pragma once

#include <string>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "common/UniqueFd.h"

namespace pellix::logsetup {

struct Loggers {
    log4cplus::Logger general;  // Logs/Corvane.log, everything
    log4cplus::Logger error;    // Logs/Corvane_error.log, errors only
    log4cplus::Logger library;  // Logs/Pellix.log, the texts of ZKDWriteLog
    std::string folder;
};

// Configures log4cplus on first use, from any thread. The folder is
// PELLIX_LOG_DIR, else Logs beside the running executable; it is fixed
// for the life of the process.
const Loggers& loggers();

// PinDialog.log in the log folder, open for appending, where the PIN dialog
// programs write their standard error: the desktop's PIN entry writes a few
// lines of its own on every dialog, which do not belong in the journal of
// the user's service manager. Begun afresh once it is past 1 MiB; /dev/null
// when it cannot be opened.
UniqueFd openDialogErrorLog();
// What PinDialog.log holds from `offset` on, at most its last `limit` bytes;
// "" when it cannot be read.
std::string readDialogErrorLog(off_t offset, size_t limit);

}  // namespace pellix::logsetup

// A failure the library meets, written as an ERROR to both loggers as the
// service writes its own, so that the error log alone tells why. A macro,
// so that the record carries the caller's file, line and function.
#define PELLIX_LOG_ERROR(text)                                        \
    do {                                                              \
        LOG4CPLUS_ERROR(::pellix::logsetup::loggers().general, text); \
        LOG4CPLUS_ERROR(::pellix::logsetup::loggers().error, text);   \
    } while (0)
