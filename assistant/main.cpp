/*
 * Starts the assistant: answers a request for help, loads the settings, gives way to an assistant
 * already running, and otherwise connects the Assistant object with the QML interface and runs the
 * event loop. Settings that cannot be loaded end the start with exit code 1 before any of the
 * assistant's objects are made. A second start ends with 0, since it counts as a success.
 */
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QSystemTrayIcon>

#include "Assistant.h"
#include "DoriManager.h"
#include "LumetteSettings.h"
#include "QSingleApplication.h"
#include "QtTranslation.h"
#include "SceneGraphBackend.h"
#include "UpdateVersion.h"
#include "WSClient.h"

namespace {

bool asksForUsage(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

void printUsage() {
    std::fputs(
        "Usage: Lumette [--hidden] [--help]\n"
        "Shows the signing token of the user's Corvane service: its certificate and seals, PIN changes,\n"
        "certificate export and the release check. One assistant runs per user; a second start\n"
        "brings its window to the front.\n"
        "  --hidden  start in the tray without showing the window, as at login\n"
        "  --help    print this help and exit\n"
        "Settings: ~/.config/corvane/lumette.json, else /etc/corvane/lumette.json, or the file named\n"
        "by LUMETTE_CONFIG; see Lumette(1).\n",
        stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before the application: help needs no display.
    if (asksForUsage(argc, argv)) {
        printUsage();
        return 0;
    }
    // A widgets application: on Linux the tray icon's menu and the file
    // dialog of the interface are Qt Widgets.
    QApplication app(argc, argv);

    const QString appDir = QCoreApplication::applicationDirPath();
    try {
        // Installed before anything below is built, so that code reading the settings finds them
        // in place.
        LumetteSettings::install(LumetteSettings::load(LumetteSettings::defaultPath(), appDir));
    } catch (const LumetteSettingsError& error) {
        qCritical().noquote() << error.what();
        return 1;
    }

    QSingleApplication single;
    if (!single.init(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString())) return 0;

    app.setWindowIcon(QIcon(QStringLiteral(":/image/icon.png")));
    installQtChineseTranslation(app);
    useSoftwareRendererWithoutOpenGL();

    // Declared before the engine and so destroyed after it: the interface can refer to the
    // assistant for as long as the engine lives.
    Assistant assistant(*DoriManager::getInstance(), *UpdateVersion::getInstance(), WSClient::serviceEndpoints());
    QQmlApplicationEngine engine;
    single.registerEngine(&engine);
    assistant.publish(engine);

    const QUrl url(QStringLiteral("qrc:/main.qml"));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &app,
        [url](QObject* object, const QUrl& objectUrl) {
            // load() can report a failure before exec() has started, when exit() would have no
            // effect. The queued connection holds the report back until the event loop runs, and
            // the program then ends instead of staying on without an interface.
            if (!object && url == objectUrl) QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    engine.load(url);
    // The start at login: in the tray, without the window.
    if (app.arguments().contains(QStringLiteral("--hidden")))
        single.startInTray(QSystemTrayIcon::isSystemTrayAvailable());
    return app.exec();
}
