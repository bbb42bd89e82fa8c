#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

#include "FakeDownloadSite.h"
#include "FileUtils.h"
#include "LumetteSettings.h"
#include "PackageSigner.h"
#include "RecordingDesktop.h"
#include "TestCa.h"
#include "UpdateVersion.h"

namespace {

constexpr int kWaitMs = 20000;
const std::string kVersionFile = "/Dori/Version.txt";
const std::string kPackageFile = "/Dori/Corvane.deb";
// The start of a Debian package as dpkg-deb writes it, then binary content.
const QByteArray kPackage = QByteArray("!<arch>\ndebian-binary   1797536007  0     0     100644  4         `\n2.0\n") +
                            QByteArray("installer package\0\x01\x02\xff", 22).repeated(1000);
const QByteArray kNotAPackage = QByteArray("#!/bin/sh\necho installed\n");

QByteArray readPem(const std::string& path) {
    QByteArray pem;
    readFile(QString::fromStdString(path), pem);
    return pem;
}

// Every reply of `updater` was handled and deleted.
bool settled(const UpdateVersion& updater) { return updater.findChildren<QNetworkReply*>().isEmpty(); }

}  // namespace

class UpdateVersionTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_certs;
    std::unique_ptr<fakes::TestCa> m_ca;
    fakes::ServerCert m_signer;
    fakes::ServerCert m_otherSigner;
    std::unique_ptr<FakeDownloadSite> m_site;

    // Settings that point at the fake site, trust its CA and expect m_signer.
    LumetteSettings siteSettings() const {
        LumetteSettings settings = LumetteSettings::defaults();
        settings.downloadServer = QStringLiteral("https://localhost:%1").arg(m_site->port());
        settings.caBundlePem = readPem(m_ca->caFile());
        settings.installerSignerPem = readPem(m_signer.certFile);
        return settings;
    }

    // A version check against the fake site holding `file`.
    void check(UpdateVersion& updater, const std::string& file) {
        m_site->setFile(kVersionFile, file);
        updater.checkLatestVersion();
        QTRY_VERIFY_WITH_TIMEOUT(settled(updater), kWaitMs);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_certs.isValid());
        const std::string dir = m_certs.path().toStdString();
        m_ca = std::make_unique<fakes::TestCa>(dir, "download-ca");
        const fakes::ServerCert server = m_ca->issue("download", {"localhost"});
        m_signer = m_ca->issue("signer", {"signer.corvane.example"});
        m_otherSigner = m_ca->issue("other-signer", {"other.corvane.example"});
        m_site = std::make_unique<FakeDownloadSite>(server);
    }

    void init() { LumetteSettings::install(siteSettings()); }

    void versionIsCutFromTheFile_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("version");
        QTest::newRow("label and line break") << "Version:1.0.0.2\n"
                                              << "1.0.0.2";
        QTest::newRow("longer version cut") << "Version:1.0.0.123"
                                            << "1.0.0.1";
        QTest::newRow("after the first colon") << "a:1.2:3.4.5\r\n"
                                               << "1.2:3.4";
        QTest::newRow("shorter text") << "V:1.2"
                                      << "1.2";
        QTest::newRow("no colon") << "1.0.0.2-beta"
                                  << "1.0.0.2";
        QTest::newRow("empty") << ""
                               << "";
    }

    void versionIsCutFromTheFile() {
        QFETCH(QString, text);
        QFETCH(QString, version);
        QCOMPARE(UpdateVersion::versionOf(text), version);
    }

    void versionCheck_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("isUpdate");
        QTest::addColumn<QString>("latest");

        QTest::newRow("newer") << "1.0.0.1" << QStringList{"Version:1.0.0.2\n"} << true << "1.0.0.2";
        QTest::newRow("older counts as well") << "1.0.0.3" << QStringList{"Version:1.0.0.2\n"} << true << "1.0.0.2";
        QTest::newRow("same") << "1.0.0.2" << QStringList{"Version:1.0.0.2\n"} << false << "";
        QTest::newRow("not connected yet") << "" << QStringList{"Version:1.0.0.2"} << true << "1.0.0.2";
        QTest::newRow("found stays found")
            << "1.0.0.2" << QStringList{"Version:1.0.0.3", "Version:1.0.0.2"} << true << "1.0.0.3";
    }

    void versionCheck() {
        QFETCH(QString, current);
        QFETCH(QStringList, files);
        QFETCH(bool, isUpdate);
        QFETCH(QString, latest);

        RecordingDesktop desktop;
        UpdateVersion updater(desktop.desktop());
        updater.setCurrentVersion(current);
        for (const QString& file : files) check(updater, file.toStdString());
        QCOMPARE(updater.isUpdate(), isUpdate);
        QCOMPARE(updater.latestVersion(), latest);
        QVERIFY(desktop.log->exits.isEmpty());
    }

    void versionCheckFailuresChangeNothing_data() {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("present");
        QTest::newRow("not found") << true << false;
        QTest::newRow("untrusted server") << false << true;
    }

    void versionCheckFailuresChangeNothing() {
        QFETCH(bool, trusted);
        QFETCH(bool, present);
        LumetteSettings settings = siteSettings();
        if (!trusted) settings.caBundlePem = readPem(m_signer.certFile);
        LumetteSettings::install(settings);
        if (present)
            m_site->setFile(kVersionFile, "Version:9.9.9.9");
        else
            m_site->removeFile(kVersionFile);

        RecordingDesktop desktop;
        UpdateVersion updater(desktop.desktop());
        updater.setCurrentVersion("1.0.0.1");
        QSignalSpy latest(&updater, &UpdateVersion::latestVersionChanged);
        updater.checkLatestVersion();
        QTRY_VERIFY_WITH_TIMEOUT(settled(updater), kWaitMs);
        QVERIFY(!updater.isUpdate());
        QCOMPARE(latest.size(), 0);
    }

    void progressIsRoundedToTwoDecimals_data() {
        QTest::addColumn<qlonglong>("received");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<double>("value");
        QTest::newRow("half") << 512LL << 1024LL << 0.5;
        QTest::newRow("a third") << 1LL << 3LL << 0.33;
        QTest::newRow("two thirds") << 2LL << 3LL << 0.67;
        QTest::newRow("all") << 7LL << 7LL << 1.0;
    }

    void progressIsRoundedToTwoDecimals() {
        QFETCH(qlonglong, received);
        QFETCH(qlonglong, total);
        QFETCH(double, value);
        RecordingDesktop desktop;
        UpdateVersion updater(desktop.desktop());
        updater.updateProgessValue(received, total);
        QCOMPARE(updater.progressValue(), value);
    }

    void download_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opened");

        QTest::newRow("signed by the expected signer") << "good" << true;
        QTest::newRow("signed by another") << "other signer" << false;
        QTest::newRow("signed by another as well") << "second signer" << false;
        QTest::newRow("altered after signing") << "altered" << false;
        QTest::newRow("not signed") << "unsigned" << false;
        QTest::newRow("signature without the package") << "detached" << false;
        QTest::newRow("package without a signature") << "no signers" << false;
        QTest::newRow("no expected signer configured") << "no signer setting" << false;
        QTest::newRow("signed but not a Debian package") << "not a package" << false;
        QTest::newRow("not on the server") << "missing" << false;
        QTest::newRow("download cut short") << "cut short" << false;
        QTest::newRow("cannot be written") << "unwritable" << false;
    }

    // Whatever happens, the assistant ends with status 0; only a package
    // that verifies is written out and opened.
    void download() {
        QFETCH(QString, kind);
        QFETCH(bool, opened);

        QByteArray served = signedPackage(kPackage, m_signer);
        if (kind == "other signer") served = signedPackage(kPackage, m_otherSigner);
        if (kind == "altered") served[served.indexOf(kPackage) + 5] = 'X';
        if (kind == "unsigned") served = kPackage;
        if (kind == "not a package") served = signedPackage(kNotAPackage, m_signer);
        if (kind == "detached") served = signedPackage(kPackage, m_signer, Signing::Detached);
        if (kind == "second signer") served = doublySignedPackage(kPackage, m_signer, m_otherSigner);
        if (kind == "no signers") {
            served = signedPackage(kPackage, m_signer, Signing::NoSigners);
            QVERIFY(served.contains(kPackage));
        }
        if (kind == "no signer setting") {
            LumetteSettings settings = siteSettings();
            settings.installerSignerPem.clear();
            LumetteSettings::install(settings);
        }
        m_site->setFile(kPackageFile, served.toStdString(), kind == "cut short");
        if (kind == "missing") m_site->removeFile(kPackageFile);

        QTemporaryDir base;
        const QString downloadBase = kind == "unwritable" ? base.filePath("no/such/folder") : base.path();
        RecordingDesktop desktop;
        UpdateVersion updater(desktop.desktop(), downloadBase);
        QSignalSpy progress(&updater, &UpdateVersion::progressValueChanged);
        updater.downloadFile();
        QTRY_COMPARE_WITH_TIMEOUT(desktop.log->exits, QList<int>{0}, kWaitMs);

        const QStringList written = QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        if (!opened) {
            QVERIFY(desktop.log->openedFiles.isEmpty());
            QVERIFY2(written.isEmpty(), qPrintable(written.join(", ")));
            return;
        }
        QCOMPARE(desktop.log->openedFiles.size(), 1);
        const QFileInfo package(desktop.log->openedFiles.first());
        QCOMPARE(package.fileName(), QString("ZKDPackage.deb"));
        QCOMPARE(QFileInfo(package.absolutePath()).absolutePath(), QFileInfo(base.path()).absoluteFilePath());
        struct stat folder {};
        QCOMPARE(::stat(QFile::encodeName(package.absolutePath()).constData(), &folder), 0);
        QCOMPARE(folder.st_mode & 0777, 0700u);
        QByteArray content;
        QVERIFY(readFile(package.filePath(), content));
        QCOMPARE(content, kPackage);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(updater.progressValue(), 1.0);
        QCOMPARE(QString::fromStdString(m_site->requests().back().target), QString::fromStdString(kPackageFile));
    }
};

QTEST_GUILESS_MAIN(UpdateVersionTest)
#include "UpdateVersionTest.moc"
