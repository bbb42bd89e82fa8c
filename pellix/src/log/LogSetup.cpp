#include "log/LogSetup.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include <log4cplus/fileappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/loglevel.h>

#include "common/Files.h"

namespace pellix::logsetup {

namespace {

constexpr long kMaxFileSize = 10L * 1024 * 1024;
constexpr int kBackups = 5;
constexpr char kPattern[] = "%D{%Y-%m-%d %H:%M:%S.%q} [%t] %-5p %b:%L %M - %m%n";

std::string executableDir() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string exe(path, static_cast<size_t>(n));
    const auto slash = exe.find_last_of('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

std::string logDir() {
    const char* dir = std::getenv("PELLIX_LOG_DIR");
    return dir != nullptr && *dir != '\0' ? std::string(dir) : executableDir() + "/Logs";
}

log4cplus::Logger makeLogger(const std::string& name, const std::string& file, log4cplus::LogLevel threshold) {
    log4cplus::SharedAppenderPtr appender(new log4cplus::RollingFileAppender(file, kMaxFileSize, kBackups, true, true));
    appender->setLayout(std::make_unique<log4cplus::PatternLayout>(kPattern));
    log4cplus::Logger logger = log4cplus::Logger::getInstance(name);
    logger.addAppender(appender);
    logger.setLogLevel(threshold);
    logger.setAdditivity(false);
    return logger;
}

Loggers* configure() {
    log4cplus::initialize();
    const std::string dir = logDir();
    try {
        files::makeDirs(dir);
    } catch (const std::exception&) {
        // The appenders report an unwritable folder themselves.
    }
    return new Loggers{makeLogger("Corvane", dir + "/Corvane.log", log4cplus::TRACE_LOG_LEVEL),
                       makeLogger("Corvane.error", dir + "/Corvane_error.log", log4cplus::ERROR_LOG_LEVEL),
                       makeLogger("Pellix", dir + "/Pellix.log", log4cplus::TRACE_LOG_LEVEL)};
}

}  // namespace

const Loggers& loggers() {
    // Never destroyed: threads may still log while the process exits.
    static Loggers* instance = configure();
    return *instance;
}

}  // namespace pellix::logsetup
