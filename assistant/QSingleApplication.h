#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QQmlApplicationEngine;
class QQuickWindow;

// Keeps one assistant per user: the first start listens on a local socket of
// the user's own; a later start connects to it, which brings the first
// one's window to the front, and ends.
class QSingleApplication : public QObject {
    Q_OBJECT

public:
    // The user's socket: in the user's runtime folder when the session has
    // one, else a name that holds the user id.
    static QString serverName();

    explicit QSingleApplication(QObject* parent = nullptr);

    // True when this process is the first instance and now listens; false
    // when another instance answered. The argument is not used.
    bool init(QString);
    void registerEngine(QQmlApplicationEngine* engine);
    // Hides the registered engine's main window when the desktop has a tray
    // to bring it back from (a start at login); without one it stays shown.
    void startInTray(bool trayAvailable);

private slots:
    void serverNewConnectionHandler();

private:
    void listen(const QString& name);
    QQuickWindow* mainWindow() const;

    QLocalServer* m_server = nullptr;
    QQmlApplicationEngine* m_engine = nullptr;
};
