#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "QSingleApplication.h"
#include "QtTranslation.h"

// What the assistant sets up before its window: Qt's own texts in Chinese,
// and a renderer that works where OpenGL does not.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void qtTextsOfTheFileDialogAreChinese_data() {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("text");
        QTest::newRow("folder") << "QFileDialog"
                                << "Look in:";
        QTest::newRow("file name") << "QFileDialog"
                                   << "File &name:";
        QTest::newRow("cancel button") << "QPlatformTheme"
                                       << "Cancel";
        QTest::newRow("save button") << "QPlatformTheme"
                                     << "Save";
    }

    void qtTextsOfTheFileDialogAreChinese() {
        QFETCH(QString, context);
        QFETCH(QString, text);
        static const bool installed = installQtChineseTranslation(*QCoreApplication::instance());
        QVERIFY(installed);
        const QString translated = QCoreApplication::translate(context.toLatin1(), text.toLatin1());
        QVERIFY2(translated != text, qPrintable(translated));
        QVERIFY2(translated.contains(QRegularExpression("\\p{Han}")), qPrintable(translated));
    }

    // Offscreen there is no OpenGL; without a backend chosen in the
    // environment the program must still draw its window and serve a second
    // start, twice, instead of ending at its first frame. Its tray icon is
    // given its picture before it is shown, without a warning.
    void programRunsWithoutOpenGL() {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("QT_QUICK_BACKEND");
        environment.remove("QMLSCENE_DEVICE");
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        program.start(LUMETTE_PROGRAM, QStringList());
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QSingleApplication::serverName()), 20000);

        // Each start is answered by the window coming to the front and the
        // connection being closed, after the window was first drawn.
        for (int start = 0; start < 2; ++start) {
            QLocalSocket second;
            second.connectToServer(QSingleApplication::serverName());
            QVERIFY(second.waitForConnected(5000));
            QVERIFY2(second.waitForDisconnected(20000), "the program did not answer a second start");
        }
        QCOMPARE(program.state(), QProcess::Running);

        program.kill();
        program.waitForFinished();
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(!errors.contains("QSystemTrayIcon::setVisible: No Icon set"), qPrintable(errors));
    }

    // Help needs no display and shows no window: without a platform to
    // connect to the program would otherwise abort.
    void helpIsPrintedWithoutADisplay() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) environment.remove(name);
        for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            QProcess program;
            program.setProcessEnvironment(environment);
            program.start(LUMETTE_PROGRAM, {option});
            QVERIFY2(program.waitForFinished(30000), qPrintable(option));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            const QString usage = QString::fromUtf8(program.readAllStandardOutput());
            QVERIFY2(usage.startsWith("Usage: Lumette [--hidden] [--help]\n"), qPrintable(usage));
            QVERIFY2(usage.contains("--hidden"), qPrintable(usage));
        }
    }
};

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
