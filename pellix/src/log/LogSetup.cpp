/*
 * Sets up the loggers and the PIN dialog's error file in one log folder. The first call of loggers
 * runs configure, which picks the folder and makes the three loggers; the dialog file functions
 * ask loggers for the folder and so trigger this set-up too.
 */
#include "log/LogSetup.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log4cplus/fileappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/loglevel.h>

#include "common/Files.h"

namespace pellix::logsetup {

namespace {

// With one live file and five backups, each log takes up to about 60 MiB.
constexpr long kMaxFileSize = 10L * 1024 * 1024;
constexpr int kBackups = 5;
constexpr char kPattern[] = "%D{%Y-%m-%d %H:%M:%S.%q} [%t] %-5p %b:%L %M - %m%n";
constexpr off_t kMaxDialogErrorLogSize = 1024 * 1024;

std::string executableDir() {
    char path[PATH_MAX];
    // readlink adds no terminating NUL, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string exe(path, static_cast<size_t>(n));
    const auto slash = exe.find_last_of('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

std::string logDir() {
    const char* dir = std::getenv("PELLIX_LOG_DIR");
    // An empty variable counts as unset.
    return dir != nullptr && *dir != '\0' ? std::string(dir) : executableDir() + "/Logs";
}

log4cplus::Logger makeLogger(const std::string& name, const std::string& file, log4cplus::LogLevel threshold) {
    log4cplus::SharedAppenderPtr appender(new log4cplus::RollingFileAppender(file, kMaxFileSize, kBackups, true, true));
    appender->setLayout(std::make_unique<log4cplus::PatternLayout>(kPattern));
    log4cplus::Logger logger = log4cplus::Logger::getInstance(name);
    logger.addAppender(appender);
    logger.setLogLevel(threshold);
    // Corvane.error is a child of Corvane by its dotted name; with additivity its records would
    // reach Corvane.log a second time, as PELLIX_LOG_ERROR writes to both.
    logger.setAdditivity(false);
    return logger;
}

// Must run once: getInstance returns the same logger for a name, so a second run would add another
// appender and double each line.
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
                       makeLogger("Pellix", dir + "/Pellix.log", log4cplus::TRACE_LOG_LEVEL), dir};
}

std::string dialogErrorLogPath() { return loggers().folder + "/PinDialog.log"; }

}  // namespace

const Loggers& loggers() {
    // Never destroyed: threads may still log while the process exits.
    static Loggers* instance = configure();
    return *instance;
}

UniqueFd openDialogErrorLog() {
    const std::string path = dialogErrorLogPath();
    struct stat st {};
    // The size is looked at only on opening, so the file may grow past the limit while in use.
    const int fresh = ::stat(path.c_str(), &st) == 0 && st.st_size > kMaxDialogErrorLogSize ? O_TRUNC : O_APPEND;
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | fresh, 0600));
    if (!file.valid()) file.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    return file;
}

std::string readDialogErrorLog(off_t offset, size_t limit) {
    const UniqueFd file(::open(dialogErrorLogPath().c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || st.st_size <= offset) return "";
    // The later start wins: of 5000 bytes, offset 1000 and limit 1024 give 3976. A file shorter
    // than the limit makes the second term negative, and offset is used.
    const off_t from = std::max(offset, st.st_size - static_cast<off_t>(limit));
    if (::lseek(file.get(), from, SEEK_SET) != from) return "";
    return files::readAll(file.get()).value_or("");
}

}  // namespace pellix::logsetup
