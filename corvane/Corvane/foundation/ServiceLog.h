#pragma once

#include <cstddef>
#include <iostream>
#include <sstream>
#include <string>

#include <log4cplus/loggingmacros.h>

#include "Pellix.h"

// The service's statements go to both loggers of the key-access library, so
// the error log alone still tells the whole story around a failure. Macros,
// so that each record carries the caller's file, line and function.
#define CORVANE_LOG_DEBUG(text)                                          \
    do {                                                                 \
        LOG4CPLUS_DEBUG(VLogger::GetInstance()->getLogger(), text);      \
        LOG4CPLUS_DEBUG(VLogger::GetInstance()->getErrorLogger(), text); \
    } while (0)

#define CORVANE_LOG_ERROR(text)                                          \
    do {                                                                 \
        LOG4CPLUS_ERROR(VLogger::GetInstance()->getLogger(), text);      \
        LOG4CPLUS_ERROR(VLogger::GetInstance()->getErrorLogger(), text); \
    } while (0)

// A failure the service prints on standard output, written as an ERROR to
// both loggers too: installed, the service's standard output goes nowhere.
#define CORVANE_PRINT_ERROR(text)                         \
    do {                                                  \
        std::ostringstream corvane_printed_;              \
        corvane_printed_ << text;                         \
        std::cout << corvane_printed_.str() << std::endl; \
        CORVANE_LOG_ERROR(corvane_printed_.str());        \
    } while (0)

// Traces entry and exit of the enclosing scope.
#define CORVANE_TRACE_SCOPE(text) LOG4CPLUS_TRACE_METHOD(VLogger::GetInstance()->getLogger(), text)

// What a log may hold of a text that came from outside (a peer's reply, a
// handshake header): its first bytes on one line, with its full length when
// it was cut. A whole reply could be huge or carry what belongs in no log.
constexpr std::size_t kLogExcerptBytes = 200;
std::string LogExcerpt(const std::string& text);
