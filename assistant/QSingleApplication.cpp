/*
 * Decides at start whether another instance already runs: init() tries to connect to the user's
 * socket, and listens there itself only when nobody accepts. A connection is the whole message, so
 * the handler drops it at once and shows the window of the engine given to registerEngine(). Until
 * that engine has a root window, connections are taken but nothing is shown.
 */
#include "QSingleApplication.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <unistd.h>

namespace {

const QString kServerName = QStringLiteral("ZKDAssistant");
const int kConnectWaitMs = 1000;

}  // namespace

QString QSingleApplication::serverName() {
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With a runtime folder of /run/user/1000 the name is the full path
    // /run/user/1000/ZKDAssistant; without one, user id 1000 gives ZKDAssistant-1000.
    if (!runtimeDir.isEmpty()) return runtimeDir + QLatin1Char('/') + kServerName;
    return QStringLiteral("%1-%2").arg(kServerName).arg(getuid());
}

QSingleApplication::QSingleApplication(QObject* parent) : QObject(parent) {}

bool QSingleApplication::init(QString) {
    const QString name = serverName();
    {
        QLocalSocket socket;
        socket.connectToServer(name, QIODevice::ReadWrite);
        // The connection alone tells the first instance; nothing is written.
        if (socket.waitForConnected(kConnectWaitMs)) return false;
    }
    listen(name);
    // Must follow listen(), which creates m_server. Queued, so the window is raised from the event
    // loop.
    connect(m_server, &QLocalServer::newConnection, this, &QSingleApplication::serverNewConnectionHandler,
            Qt::QueuedConnection);
    return true;
}

void QSingleApplication::listen(const QString& name) {
    m_server = new QLocalServer(this);
    // Only this user may connect, so another user's start neither ends nor raises this one.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name) && m_server->serverError() == QAbstractSocket::AddressInUseError) {
        // A socket left behind by an instance that did not end cleanly.
        QLocalServer::removeServer(name);
        m_server->listen(name);
    }
}

void QSingleApplication::registerEngine(QQmlApplicationEngine* engine) { m_engine = engine; }

void QSingleApplication::serverNewConnectionHandler() {
    QLocalSocket* connection = m_server->nextPendingConnection();
    if (!connection) return;
    delete connection;
    if (auto* window = mainWindow()) {
        window->hide();
        window->showNormal();
        window->raise();
        window->requestActivate();
    }
}

QQuickWindow* QSingleApplication::mainWindow() const {
    // Null before an engine is registered or when its QML loaded no root object, so callers test
    // the result.
    if (!m_engine || m_engine->rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
}

void QSingleApplication::startInTray(bool trayAvailable) {
    if (!trayAvailable) return;
    if (auto* window = mainWindow()) window->hide();
}
