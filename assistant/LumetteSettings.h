#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// The assistant's settings: read once at start from a JSON file (comments
// allowed), every key optional. Where the update comes from and whom its
// package must be signed by live here rather than in the source.
struct LumetteSettings {
    // Base URL of the download server; only HTTPS is accepted.
    QString downloadServer = QStringLiteral("https://download.corvane.example.com");
    QString caBundle;             // resolved path; empty: the system's CAs
    QByteArray caBundlePem;       // its content, read at load
    QString installerSignerCert;  // resolved path; empty: no package is ever opened
    QByteArray installerSignerPem;
    QString logDir;  // the service's log folder
    // Seconds the download server may take to start answering (connection,
    // TLS and headers), and may then stay silent within an answer.
    int updateConnectTimeout = 20;
    int updateStallTimeout = 30;

    // The defaults: the service's logs lie in the user's own folder of the
    // installed service, $XDG_DATA_HOME/corvane/app/Logs.
    static LumetteSettings defaults();

    // Reads `path`; a missing file gives the defaults. Relative paths inside
    // it are resolved against `appDir`. Throws LumetteSettingsError naming
    // the file and the key on anything else that is wrong.
    static LumetteSettings load(const QString& path, const QString& appDir);

    // LUMETTE_CONFIG when set; else the user's own
    // $XDG_CONFIG_HOME/corvane/lumette.json when it exists; else the
    // system-wide corvane/lumette.json under the installation's sysconfdir
    // (/etc for the package).
    static QString defaultPath();

    // The process-wide settings: installed once at start, read-only
    // afterwards; the defaults of the program's folder until then.
    static const LumetteSettings& current();
    static void install(LumetteSettings settings);
};

class LumetteSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
