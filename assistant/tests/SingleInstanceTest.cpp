/*
 * Checks how QSingleApplication keeps the assistant to one running instance per user, over a local
 * socket that the first start opens and later starts find. Most tests play both starts in one
 * process: the first object keeps the socket, init of the second returns false, and the event loop
 * then brings up the first one's window. The last test starts the real program twice instead. All
 * of them share one temporary runtime folder, which has to be in the environment before serverName
 * is asked.
 */
#include <QLocalServer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "QSingleApplication.h"

namespace {

// Leaves a socket file that nothing listens on, as a killed instance does.
bool leaveStaleSocket(const QString& path) {
    // The socket is bound but not listened on. Closing the descriptor leaves the file in place, so
    // a later connection is refused although the path exists.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // A path longer than sun_path is cut here. The socket then lands under another name, and the
    // exists check at the end returns false.
    qstrncpy(address.sun_path, name.constData(), sizeof(address.sun_path));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && QFile::exists(path);
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    // Set again before each test, because one test removes the variable.
    void init() {
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

    void socketLivesInTheUsersRuntimeFolder() {
        QCOMPARE(QSingleApplication::serverName(), m_runtime.path() + "/ZKDAssistant");
        // Without a runtime folder the name carries the user id, so two users do not share it:
        // user 1000 gets ZKDAssistant-1000.
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(QSingleApplication::serverName(), QStringLiteral("ZKDAssistant-%1").arg(getuid()));
    }

    void secondStartRaisesTheFirstWindow() {
        QQmlApplicationEngine engine;
        // A QML Window starts hidden, so its becoming visible later can be put down to the second
        // start.
        engine.loadData("import QtQuick.Window 2.12\nWindow { width: 100; height: 100 }");
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(!window->isVisible());

        QSingleApplication first;
        QVERIFY(first.init(QString()));
        first.registerEngine(&engine);
        // Only its user may connect.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(QSingleApplication::serverName()).permissions() & others, QFile::Permissions());

        QSingleApplication second;
        QVERIFY(!second.init(QString()));
        // The second start's request is handled in this same thread, so the wait has to run the
        // event loop.
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->windowState(), Qt::WindowNoState);
    }

    // A start at login hides the window only where a tray can bring it back;
    // a second start then shows it.
    void startInTrayHidesTheWindowOnlyWithATray_data() {
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<bool>("shown");
        QTest::newRow("tray") << true << false;
        QTest::newRow("no tray") << false << true;
    }

    void startInTrayHidesTheWindowOnlyWithATray() {
        QFETCH(bool, trayAvailable);
        QFETCH(bool, shown);
        QQmlApplicationEngine engine;
        engine.loadData("import QtQuick.Window 2.12\nWindow { width: 100; height: 100; visible: true }");
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        QVERIFY(window);
        QSingleApplication first;
        QVERIFY(first.init(QString()));
        first.registerEngine(&engine);

        first.startInTray(trayAvailable);
        QCOMPARE(window->isVisible(), shown);
        QSingleApplication second;
        QVERIFY(!second.init(QString()));
        QTRY_VERIFY(window->isVisible());
    }

    void staleSocketDoesNotBlockAStart() {
        // Binding to an existing socket file fails, so init has to get past the leftover. The
        // second start then proves that the first one really listens.
        QVERIFY(leaveStaleSocket(QSingleApplication::serverName()));
        QSingleApplication first;
        QVERIFY(first.init(QString()));
        QSingleApplication second;
        QVERIFY(!second.init(QString()));
    }

    void secondProgramEndsWithStatusZero() {
        QProcess first;
        first.start(LUMETTE_PROGRAM, QStringList());
        QVERIFY(first.waitForStarted());
        // The socket file shows that the first program is ready; started earlier, the second could
        // become the first instance itself.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QSingleApplication::serverName()), 20000);

        QProcess second;
        second.start(LUMETTE_PROGRAM, QStringList());
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        first.waitForFinished();
    }

private:
    QTemporaryDir m_runtime;
};

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
