/*
 * Runs the settings loader against real files in a temporary folder and checks the values, errors
 * and search order it produces. The one-time setup creates a certificate authority and a signer
 * certificate there, and later tests name those files in the JSON they write. Most tests write a
 * settings file, load it and compare fields, while the failing cases come from a table of bad
 * contents and expected messages. The folder and the process environment are shared by the whole
 * run, so file names and variables set in one test are still visible in the next.
 */
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "FileUtils.h"
#include "LumetteSettings.h"
#include "TestCa.h"

class LumetteSettingsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<fakes::TestCa> m_ca;
    QString m_signerCert;

    // Returns the full path so that a test can pass it straight to the loader. An existing file of
    // the same name is replaced, which the table-driven test relies on.
    QString write(const QString& name, const QByteArray& content) {
        const QString path = m_dir.filePath(name);
        // QVERIFY cannot be used here because it returns without a value, so a failed write ends
        // the whole run instead.
        if (!saveFile(path, content)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    static QByteArray contentOf(const QString& path) {
        QByteArray content;
        readFile(path, content);
        return content;
    }

private slots:
    // Qt Test calls this once before the first test. It leaves the authority's certificate in the
    // folder as ca-ca.pem, which everyKeyIsRead names directly.
    void initTestCase() {
        m_ca = std::make_unique<fakes::TestCa>(m_dir.path().toStdString(), "ca");
        m_signerCert = QString::fromStdString(m_ca->issue("signer", {"signer.corvane.example"}).certFile);
    }

    // The path does not exist, and loading it must still succeed. The folder given as second
    // argument must not leak into the defaults, so both certificate fields stay empty.
    void aMissingFileGivesTheDefaults() {
        // The installed service's logs, in the user's own folder.
        qputenv("XDG_DATA_HOME", "/home/user/data");
        const LumetteSettings settings = LumetteSettings::load(m_dir.filePath("none.json"), "/opt/corvane/bin");
        QCOMPARE(settings.downloadServer, QString("https://download.corvane.example.com"));
        QCOMPARE(settings.logDir, QString("/home/user/data/corvane/app/Logs"));
        QVERIFY(settings.caBundle.isEmpty());
        QVERIFY(settings.installerSignerPem.isEmpty());
    }

    void everyKeyIsRead() {
        // The text holds a // line, which strict JSON forbids, so this also proves that the loader
        // accepts comments. The signer path is absolute, while caBundle and logDir are relative.
        const QString path = write("lumette.json",
                                   "{\n"
                                   "  // where updates come from\n"
                                   "  \"downloadServer\": \"https://localhost:8443/base/\",\n"
                                   "  \"caBundle\": \"ca-ca.pem\",\n"
                                   "  \"installerSignerCert\": \"" +
                                       m_signerCert.toUtf8() +
                                       "\",\n"
                                       "  \"logDir\": \"../var/log/corvane\",\n"
                                       "  \"updateConnectTimeout\": 5,\n"
                                       "  \"updateStallTimeout\": 7\n"
                                       "}\n");
        const LumetteSettings settings = LumetteSettings::load(path, m_dir.path());
        QCOMPARE(settings.downloadServer, QString("https://localhost:8443/base/"));
        // A relative path is resolved, not kept as written. The settings file lies in the same
        // folder that is passed to load, so either base gives this result.
        QCOMPARE(settings.caBundle, m_dir.filePath("ca-ca.pem"));
        QCOMPARE(settings.caBundlePem, contentOf(m_dir.filePath("ca-ca.pem")));
        QCOMPARE(settings.installerSignerPem, contentOf(m_signerCert));
        // With a test folder of /tmp/x, the value ../var/log/corvane must come out as
        // /tmp/var/log/corvane, with the dots already removed.
        QCOMPARE(settings.logDir, QDir::cleanPath(m_dir.path() + "/../var/log/corvane"));
        // The two timeouts differ, so a loader that swapped the keys would fail here.
        QCOMPARE(settings.updateConnectTimeout, 5);
        QCOMPARE(settings.updateStallTimeout, 7);
    }

    // Qt Test runs this function first and then calls the test of the same name once per row.
    // Column names and types must match the QFETCH lines there.
    void mistakesNameTheFileAndTheKey_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("not JSON") << QByteArray("{") << "not valid JSON";
        QTest::newRow("not an object") << QByteArray("[]") << "must hold one JSON object";
        // A misspelt key has to be an error, since ignoring it would silently leave the default
        // server in use.
        QTest::newRow("unknown key") << QByteArray("{\"downloadServr\":\"https://x\"}")
                                     << "key \"downloadServr\": unknown key";
        QTest::newRow("plain HTTP") << QByteArray("{\"downloadServer\":\"http://x\"}")
                                    << "key \"downloadServer\": \"http://x\" is not an https URL";
        QTest::newRow("wrong type") << QByteArray(R"({"logDir":5})") << "key \"logDir\": must be a string";
        // No limit at all would let a silent server hold the check for ever.
        for (const char* limit : {R"({"updateConnectTimeout":0})", R"({"updateStallTimeout":-3})",
                                  R"({"updateStallTimeout":1.5})", R"({"updateConnectTimeout":"20"})"})
            QTest::newRow(limit) << QByteArray(limit) << "must be a whole number of seconds, at least 1";
        QTest::newRow("missing certificate")
            << QByteArray(R"({"installerSignerCert":"nowhere.pem"})") << "key \"installerSignerCert\": cannot read";
        // The settings file itself stands for a file that is no certificate.
        QTest::newRow("not a certificate")
            << QByteArray(R"({"caBundle":"bad.json"})")
            << "key \"caBundle\": " + m_dir.filePath("bad.json") + " holds no PEM certificate";
    }

    void mistakesNameTheFileAndTheKey() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // Each row overwrites the same file. The name has to stay bad.json because the last row
        // points caBundle back at it.
        const QString path = write("bad.json", content);
        try {
            // The result is dropped because only the exception matters. Returning normally leads
            // to QFAIL, and an exception of another type is not caught here.
            LumetteSettings::load(path, m_dir.path());
            QFAIL("no error");
        } catch (const LumetteSettingsError& e) {
            const QString text = QString::fromStdString(e.what());
            // The message has to open with the file and its path, while the row's text may stand
            // anywhere after that. On failure the full message is printed.
            QVERIFY2(text.startsWith("settings file " + path), qPrintable(text));
            QVERIFY2(text.contains(message), qPrintable(text));
        }
    }

    // The example file lists every key with its default.
    void theExampleHoldsTheDefaults() {
        // Both sides are computed in the same environment, so a log folder that depends on
        // XDG_DATA_HOME still compares equal. A default changed in only one of the two places
        // fails here.
        const LumetteSettings example = LumetteSettings::load(LUMETTE_EXAMPLE_SETTINGS, "/opt/corvane/bin");
        const LumetteSettings defaults = LumetteSettings::defaults();
        QCOMPARE(example.downloadServer, defaults.downloadServer);
        QCOMPARE(example.caBundle, defaults.caBundle);
        QCOMPARE(example.installerSignerCert, defaults.installerSignerCert);
        QCOMPARE(example.logDir, defaults.logDir);
        QCOMPARE(example.updateConnectTimeout, defaults.updateConnectTimeout);
        QCOMPARE(example.updateStallTimeout, defaults.updateStallTimeout);
    }

    // The named file, else the user's own, else the system-wide one.
    void theUsersFileComesBeforeTheSystemWideOneUnlessAFileIsNamed() {
        const QString config = m_dir.filePath("config");
        // Pointing the user's configuration at the test folder keeps a developer's real settings
        // file out of the result. An inherited LUMETTE_CONFIG is cleared for the same reason.
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        qunsetenv("LUMETTE_CONFIG");
        // The user's folder has no settings file yet, so the search falls through to the
        // system-wide path.
        QCOMPARE(LumetteSettings::defaultPath(), QString(LUMETTE_SYSTEM_SETTINGS));
        QVERIFY(QString(LUMETTE_SYSTEM_SETTINGS).endsWith("etc/corvane/lumette.json"));
        // The folder has to exist before write is called, because a failed save there aborts the
        // run.
        QVERIFY(QDir().mkpath(config + "/corvane"));
        const QString own = write("config/corvane/lumette.json", "{}");
        QCOMPARE(LumetteSettings::defaultPath(), own);
        // The user's file still exists at this point, so the result shows that the variable wins
        // over it. The test does not create the named file.
        qputenv("LUMETTE_CONFIG", "/srv/lumette.json");
        QCOMPARE(LumetteSettings::defaultPath(), QString("/srv/lumette.json"));
        qunsetenv("LUMETTE_CONFIG");
        qunsetenv("XDG_CONFIG_HOME");
    }
};

// Needs no display, since only a QCoreApplication is created. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(LumetteSettingsTest)
#include "LumetteSettingsTest.moc"
