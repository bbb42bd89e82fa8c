/*
 * Builds the settings from defaults overlaid with a JSON file. load() parses the file and looks up
 * each key in a table of readers; a reader checks the JSON value and writes it to the field it was
 * created for. Problems go through Source::fail(), which throws, so a caller gets either complete
 * settings or an exception. One process-wide instance starts as the defaults and is replaced by
 * install().
 */
#include "LumetteSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QUrl>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

// Where a value comes from: passed to the readers so that errors can name the file and relative
// paths have a base.
struct Source {
    QString path;
    QString appDir;

    // Never returns, so code after a failed check can rely on the checked condition. The key is
    // empty when the file as a whole is at fault.
    [[noreturn]] void fail(const QString& key, const QString& what) const {
        QString where = QStringLiteral("settings file ") + path;
        if (!key.isEmpty()) where += QStringLiteral(", key \"%1\"").arg(key);
        throw LumetteSettingsError((where + QStringLiteral(": ") + what).toStdString());
    }

    // An empty path stays empty, because it means "not set" and would otherwise become appDir
    // itself. With appDir "/opt/app", "../etc/ca.pem" becomes "/opt/etc/ca.pem"; an absolute path
    // is only cleaned.
    QString resolve(const QString& p) const {
        return p.isEmpty() ? p : QDir::cleanPath(QDir(appDir).absoluteFilePath(p));
    }
};

// Whole content of a regular file; nullopt when it does not exist.
std::optional<QByteArray> slurp(const Source& src, const QString& key, const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    if (!info.isFile()) src.fail(key, path + QStringLiteral(" is not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        src.fail(key, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

// Takes the length from the JSON value, so an embedded NUL does not cut the text short.
QString stringOf(const Source& src, const QString& key, const rapidjson::Value& v, const QString& what) {
    if (!v.IsString()) src.fail(key, QStringLiteral("must be ") + what);
    return QString::fromUtf8(v.GetString(), static_cast<int>(v.GetStringLength()));
}

using Reader = std::function<void(const Source&, const QString&, const rapidjson::Value&, LumetteSettings&)>;

// Each factory below captures a pointer to a member and returns a reader that fills that member in
// whichever settings object it is given.
Reader httpsUrl(QString LumetteSettings::*field) {
    return [field](const Source& src, const QString& key, const rapidjson::Value& v, LumetteSettings& s) {
        const QString text = stringOf(src, key, v, QStringLiteral("an https URL"));
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
            src.fail(key, QStringLiteral("\"%1\" is not an https URL").arg(text));
        s.*field = text;
    };
}

Reader folder(QString LumetteSettings::*field) {
    return [field](const Source& src, const QString& key, const rapidjson::Value& v, LumetteSettings& s) {
        s.*field = src.resolve(stringOf(src, key, v, QStringLiteral("a string (a folder path)")));
    };
}

// A time limit: a whole number of seconds, never 0, which would mean no limit.
Reader seconds(int LumetteSettings::*field) {
    return [field](const Source& src, const QString& key, const rapidjson::Value& v, LumetteSettings& s) {
        // IsInt() also refuses 1.5, a quoted "20" and numbers beyond the range of int.
        if (!v.IsInt() || v.GetInt() < 1)
            src.fail(key, QStringLiteral("must be a whole number of seconds, at least 1"));
        s.*field = v.GetInt();
    };
}

// A file setting is read at load, so a bad path stops the start rather than
// a later download.
Reader file(QString LumetteSettings::*field, QByteArray LumetteSettings::*content) {
    return [field, content](const Source& src, const QString& key, const rapidjson::Value& v, LumetteSettings& s) {
        s.*field = src.resolve(stringOf(src, key, v, QStringLiteral("a string (a file path)")));
        // An empty path means that no file is configured, so there is nothing to read.
        if ((s.*field).isEmpty()) return;
        const auto text = slurp(src, key, s.*field);
        // A missing file is an error here, unlike in load(), where a missing settings file means
        // the defaults.
        if (!text) src.fail(key, QStringLiteral("cannot read %1: no such file").arg(s.*field));
        s.*content = *text;
    };
}

// A file of PEM certificates, checked at load like any file setting.
Reader certificates(QString LumetteSettings::*field, QByteArray LumetteSettings::*content) {
    const Reader readFile = file(field, content);
    return [readFile, field, content](const Source& src, const QString& key, const rapidjson::Value& v,
                                      LumetteSettings& s) {
        readFile(src, key, v, s);
        // The reader above must run first, as it fills the path and content examined here. An
        // unset path passes without a certificate.
        if (!(s.*field).isEmpty() && QSslCertificate::fromData(s.*content, QSsl::Pem).isEmpty())
            src.fail(key, (s.*field) + QStringLiteral(" holds no PEM certificate"));
    };
}

// The accepted keys, built once on first use. A new setting needs its row here, or load() refuses
// its key.
const std::vector<std::pair<const char*, Reader>>& keyTable() {
    static const std::vector<std::pair<const char*, Reader>> table = {
        {"downloadServer", httpsUrl(&LumetteSettings::downloadServer)},
        {"caBundle", certificates(&LumetteSettings::caBundle, &LumetteSettings::caBundlePem)},
        {"installerSignerCert",
         certificates(&LumetteSettings::installerSignerCert, &LumetteSettings::installerSignerPem)},
        {"logDir", folder(&LumetteSettings::logDir)},
        {"updateConnectTimeout", seconds(&LumetteSettings::updateConnectTimeout)},
        {"updateStallTimeout", seconds(&LumetteSettings::updateStallTimeout)},
    };
    return table;
}

const Reader* readerOf(const QString& key) {
    // Binds by reference, so the returned pointer refers to the static table's own entry and stays
    // valid after the loop.
    for (const auto& [name, reader] : keyTable())
        if (key == QLatin1String(name)) return &reader;
    return nullptr;
}

LumetteSettings& processSettings() {
    static LumetteSettings settings = LumetteSettings::defaults();
    return settings;
}

}  // namespace

LumetteSettings LumetteSettings::defaults() {
    LumetteSettings settings;
    settings.logDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/corvane/app/Logs");
    return settings;
}

LumetteSettings LumetteSettings::load(const QString& path, const QString& appDir) {
    const Source src{path, appDir};
    LumetteSettings settings = defaults();
    const auto text = slurp(src, {}, path);
    // Only a missing file gives the defaults; an existing but empty one is not valid JSON and
    // fails below.
    if (!text) return settings;

    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag>(text->constData(), text->size());
    if (doc.HasParseError())
        src.fail({}, QStringLiteral("not valid JSON at offset %1: %2")
                         .arg(doc.GetErrorOffset())
                         .arg(QString::fromUtf8(rapidjson::GetParseError_En(doc.GetParseError()))));
    if (!doc.IsObject()) src.fail({}, QStringLiteral("must hold one JSON object"));
    for (const auto& member : doc.GetObject()) {
        const QString key = QString::fromUtf8(member.name.GetString(), static_cast<int>(member.name.GetStringLength()));
        const Reader* reader = readerOf(key);
        // Refusing unknown keys makes a misspelt name stop the load instead of silently leaving a
        // default in place.
        if (!reader) src.fail(key, QStringLiteral("unknown key"));
        (*reader)(src, key, member.value, settings);
    }
    return settings;
}

QString LumetteSettings::defaultPath() {
    const QString fromEnvironment = qEnvironmentVariable("LUMETTE_CONFIG");
    // A path from the environment is returned without checking that it exists; load() then gives
    // the defaults if it does not.
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/corvane/lumette.json");
    // Existence is checked here because load() would accept a missing file as the defaults, and
    // the system-wide settings would never be consulted.
    if (QFileInfo::exists(own)) return own;
    return QStringLiteral(LUMETTE_SYSTEM_SETTINGS);
}

const LumetteSettings& LumetteSettings::current() { return processSettings(); }

// Assigns into the existing object, so references obtained earlier from current() see the new
// values.
void LumetteSettings::install(LumetteSettings settings) { processSettings() = std::move(settings); }
