/*
 * Runs UpdateVersion against a local HTTPS site and a recorded desktop, from the version check to
 * handing the package to the installer. The certificates and the site are made once; before each
 * test the normal settings are installed again and held answers are let go. A test then puts files
 * on the site, starts a check or a download, and runs the event loop until the status is final or
 * no reply is left. Settings are global, so a test that changes them installs its copy before the
 * request it is meant for.
 */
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
#include "Ports.h"
#include "RecordingDesktop.h"
#include "TestCa.h"
#include "UpdateVersion.h"

namespace {

using Delivery = fakes::FakeDownloadSite::Delivery;

// Upper limit for each wait, in milliseconds. The waits end as soon as their condition holds, so a
// large value costs time only when a test fails.
constexpr int kWaitMs = 20000;
const QString kTimedOut = QStringLiteral("连接更新服务器超时");
const std::string kVersionFile = "/Dori/Version.txt";
const std::string kPackageFile = "/Dori/Corvane.deb";
// The start of a Debian package as dpkg-deb writes it, then binary content.
const QByteArray kPackage = QByteArray("!<arch>\ndebian-binary   1797536007  0     0     100644  4         `\n2.0\n") +
                            QByteArray("installer package\0\x01\x02\xff", 22).repeated(1000);
// Lacks the archive header that kPackage starts with. It is served with a valid signature, so that
// its content is the one reason to refuse it.
const QByteArray kNotAPackage = QByteArray("#!/bin/sh\necho installed\n");

// Settings hold certificates as PEM bytes while TestCa gives file paths, so the files are read
// here.
QByteArray readPem(const std::string& path) {
    QByteArray pem;
    readFile(QString::fromStdString(path), pem);
    return pem;
}

// Every reply of `updater` was handled and deleted.
bool settled(const UpdateVersion& updater) { return updater.findChildren<QNetworkReply*>().isEmpty(); }

// Keeps the order of the signals, so a test can compare the whole course of a check and not just
// where it ended.
QList<UpdateVersion::Status> statuses(const QSignalSpy& spy) {
    QList<UpdateVersion::Status> seen;
    for (const QList<QVariant>& emitted : spy) seen.append(emitted.at(0).value<UpdateVersion::Status>());
    return seen;
}

// Failure counts as well as success, so a wait on this ends either way and the comparison after it
// shows which one came. A cancelled download ends in UpdateFound and would not satisfy it.
bool finishedDownload(const UpdateVersion& updater) {
    return updater.status() == UpdateVersion::DownloadFailed || updater.status() == UpdateVersion::Installing;
}

}  // namespace

class UpdateVersionTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_certs;
    // Made in initTestCase, once the folder is known to be valid. Members are destroyed in reverse
    // order, so the site and the CA go before the folder.
    std::unique_ptr<fakes::TestCa> m_ca;
    fakes::ServerCert m_signer;
    // Issued by the same CA as m_signer. Refusing its signature shows that a certificate from a
    // known CA is not enough: the signer has to be the expected one.
    fakes::ServerCert m_otherSigner;
    std::unique_ptr<fakes::FakeDownloadSite> m_site;

    // Settings that point at the fake site, trust its CA and expect m_signer.
    LumetteSettings siteSettings() const {
        // The port and the certificate files exist after initTestCase, so this cannot be called
        // earlier. The host is written as localhost because that is the name in the site's
        // certificate.
        LumetteSettings settings = LumetteSettings::defaults();
        settings.downloadServer = QStringLiteral("https://localhost:%1").arg(m_site->port());
        settings.caBundlePem = readPem(m_ca->caFile());
        settings.installerSignerPem = readPem(m_signer.certFile);
        return settings;
    }

    // A version check against the fake site holding `file`.
    void check(UpdateVersion& updater, const std::string& file) {
        // Waits for the reply to be gone rather than for a certain status, so it serves checks
        // that succeed and checks that fail. If the wait times out, the macro returns from this
        // helper alone and the calling test goes on to its own comparisons.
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
        m_site = std::make_unique<fakes::FakeDownloadSite>(server);
    }

    void init() {
        // Undoes what the test before may have left, even if it stopped half-way: changed
        // settings, or a site still holding its answers.
        LumetteSettings::install(siteSettings());
        m_site->release();
    }

    void versionIsCutFromTheFile_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("version");
        QTest::newRow("label and line break") << "Version:1.0.0.2\n"
                                              << "1.0.0.2";
        QTest::newRow("longer version cut") << "Version:1.0.0.123"
                                            << "1.0.0.1";
        // The first colon ends the label; a second one is plain text and counts as one of the
        // seven characters, which gives 1.2:3.4.
        QTest::newRow("after the first colon") << "a:1.2:3.4.5\r\n"
                                               << "1.2:3.4";
        QTest::newRow("shorter text") << "V:1.2"
                                      << "1.2";
        // With no colon the seven characters are counted from the start of the text, and -beta
        // falls away.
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
        // One entry for each check, served in turn to the same updater.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("isUpdate");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<UpdateVersion::Status>("status");

        const auto found = UpdateVersion::UpdateFound;
        QTest::newRow("newer") << "1.0.0.1" << QStringList{"Version:1.0.0.2\n"} << true << "1.0.0.2" << found;
        QTest::newRow("older counts as well")
            << "1.0.0.3" << QStringList{"Version:1.0.0.2\n"} << true << "1.0.0.2" << found;
        QTest::newRow("same") << "1.0.0.2" << QStringList{"Version:1.0.0.2\n"} << false << ""
                              << UpdateVersion::UpToDate;
        // The offer stays, but the latest answer is what the check says.
        QTest::newRow("found stays found") << "1.0.0.2" << QStringList{"Version:1.0.0.3", "Version:1.0.0.2"} << true
                                           << "1.0.0.3" << UpdateVersion::UpToDate;
    }

    void versionCheck() {
        QFETCH(QString, current);
        QFETCH(QStringList, files);
        QFETCH(bool, isUpdate);
        QFETCH(QString, latest);
        QFETCH(UpdateVersion::Status, status);

        RecordingDesktop desktop;
        UpdateVersion updater(desktop.desktop());
        updater.setCurrentVersion(current);
        QSignalSpy changes(&updater, &UpdateVersion::statusChanged);
        // The updater is kept between the files, so what one check found is still there when the
        // next one runs.
        for (const QString& file : files) check(updater, file.toStdString());
        QCOMPARE(updater.isUpdate(), isUpdate);
        QCOMPARE(updater.latestVersion(), latest);
        QCOMPARE(updater.status(), status);
        // The first change has to be Checking, even where a later check ends differently from the
        // first.
        QCOMPARE(statuses(changes).first(), UpdateVersion::Checking);
        QVERIFY(updater.failureReason().isEmpty());
        QVERIFY(desktop.log->exits.isEmpty());
    }

    // Until the version file is answered the check says it is checking,
    // never that the version is the latest.
    void slowVersionFileKeepsTheCheckWaiting() {
        m_site->setFile(kVersionFile, "Version:1.0.0.1");
        // Held before the check starts, so the answer cannot slip through before the status is
        // looked at.
        m_site->hold();
        RecordingDesktop desktop;
        UpdateVersion updater(desktop.desktop());
        updater.setCurrentVersion("1.0.0.1");
        QSignalSpy changes(&updater, &UpdateVersion::statusChanged);
        updater.checkLatestVersion();
        QTRY_VERIFY_WITH_TIMEOUT(m_site->asked(kVersionFile), kWaitMs);
        // Gives a status that was set too early the chance to show before the comparison.
        QCoreApplication::processEvents();
        QCOMPARE(updater.status(), UpdateVersion::Checking);
        m_site->release();
        QTRY_COMPARE_WITH_TIMEOUT(updater.status(), UpdateVersion::UpToDate, kWaitMs);
        // Exactly two changes: nothing may be reported between the start of the check and its
        // answer.
        QCOMPARE(statuses(changes), (QList<UpdateVersion::Status>{UpdateVersion::Checking, UpdateVersion::UpToDate}));
    }

    void versionCheckFailureSaysWhy_data() {
        // Names the way the site is set up to fail; the test turns each name into settings or a
        // missing file.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no version file") << "not found"
                                         << "更新服务器上没有找到更新文件";
        QTest::newRow("untrusted server") << "untrusted"
                                          << "更新服务器的证书未通过验证";
        QTest::newRow("nothing listens") << "unreachable"
                                         << "更新服务器拒绝连接";
        QTest::newRow("no server configured") << "none"
                                              << "更新服务器地址无效";
    }

    // A failed check is a failure with its reason, not "up to date", and
    // changes nothing of what an earlier check found.
    void versionCheckFailureSaysWhy() {
        QFETCH(QString, server);
        QFETCH(QString, reason);
        LumetteSettings settings = siteSettings();
        // Made for every row although one row uses it. It has to live until the request has ended,
        // because its port is the one that must refuse.
        const e2e::ReservedPort refusing;
        // A well-formed certificate, but not the one that issued the site's. The check therefore
        // fails on trust and not on a bundle that cannot be read.
        if (server == "untrusted") settings.caBundlePem = readPem(m_signer.certFile);
        if (server == "unreachable")
            settings.downloadServer = QStringLiteral("https://127.0.0.1:%1").arg(refusing.port());
        if (server == "none") settings.downloadServer.clear();
        LumetteSettings::install(settings);
        // In the other rows the site holds a version that differs from the running one. An answer
        // taken by mistake would show up as an update.
        if (server == "not found")
            m_site->removeFile(kVersionFile);
        else
            m_site->setFile(kVersionFile, "Version:9.9.9.9");

        RecordingDesktop desktop;
        UpdateVersion updater(desktop.desktop());
        updater.setCurrentVersion("1.0.0.1");
        QSignalSpy latest(&updater, &UpdateVersion::latestVersionChanged);
        updater.checkLatestVersion();
        QTRY_VERIFY_WITH_TIMEOUT(settled(updater), kWaitMs);
        QCOMPARE(updater.status(), UpdateVersion::CheckFailed);
        QCOMPARE(updater.failureReason(), reason);
        QVERIFY(!updater.isUpdate());
        // A failed check must not announce a version, not even an empty one.
        QCOMPARE(latest.size(), 0);
        QVERIFY(desktop.log->exits.isEmpty());
    }

    // The next check that gets its answer says so, and the failure is gone.
    void answeredCheckAfterAFailure() {
        LumetteSettings settings = siteSettings();
        const e2e::ReservedPort refusing;
        settings.downloadServer = QStringLiteral("https://127.0.0.1:%1").arg(refusing.port());
        LumetteSettings::install(settings);
        RecordingDesktop desktop;
        UpdateVersion updater(desktop.desktop());
        updater.setCurrentVersion("1.0.0.1");
        // The file is on the site, but the settings point at the refusing port, so this check
        // fails before it can be read.
        check(updater, "Version:1.0.0.1");
        QCOMPARE(updater.status(), UpdateVersion::CheckFailed);

        // Installed while the updater already exists: it has to read the settings at each check,
        // not once when it is made.
        LumetteSettings::install(siteSettings());
        check(updater, "Version:1.0.0.1");
        QCOMPARE(updater.status(), UpdateVersion::UpToDate);
        QVERIFY(updater.failureReason().isEmpty());
    }

    void versionThatCannotBeComparedFailsTheCheck_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("file");
        // True where the running version is cleared between the request and its answer.
        QTest::addColumn<bool>("serviceLostWhileAsking");
        QTest::addColumn<QString>("reason");

        const QString unreadable = QStringLiteral("更新服务器上的版本文件无法识别");
        const QString unknown = QStringLiteral("尚未获取到当前版本，请确保Dori驱动已启用");
        QTest::newRow("empty file") << "1.0.0.1"
                                    << "" << false << unreadable;
        QTest::newRow("error page") << "1.0.0.1"
                                    << "<html><head><title>Not here</title></head></html>" << false << unreadable;
        // After the colon there is just a line break, so no version is left once it is trimmed.
        QTest::newRow("label without version") << "1.0.0.1"
                                               << "Version:\n"
                                               << false << unreadable;
        QTest::newRow("service not connected") << ""
                                               << "Version:1.0.0.2" << false << unknown;
        // Both faults at once: the unknown running version is the one reported, ahead of the
        // unreadable file.
        QTest::newRow("service not connected, empty file") << ""
                                                           << "" << false << unknown;
        // A running version is known when the check starts and gone when the answer comes. The
        // comparison has to use the value at the time of the answer.
        QTest::newRow("service lost while asking") << "1.0.0.1"
                                                   << "Version:1.0.0.2" << true << unknown;
    }

    // A file without a version, or a running version not known yet, is a
    // failed check: never "up to date", never an update on offer.
    void versionThatCannotBeComparedFailsTheCheck() {
        QFETCH(QString, current);
        QFETCH(QString, file);
        QFETCH(bool, serviceLostWhileAsking);
        QFETCH(QString, reason);

        RecordingDesktop desktop;
        UpdateVersion updater(desktop.desktop());
        updater.setCurrentVersion(current);
        QSignalSpy latest(&updater, &UpdateVersion::latestVersionChanged);
        m_site->setFile(kVersionFile, file.toStdString());
        if (serviceLostWhileAsking) m_site->hold();
        updater.checkLatestVersion();
        if (serviceLostWhileAsking) {
            // The order matters: the request has to be out before the version is cleared, and the
            // answer may come only after that.
            QTRY_VERIFY_WITH_TIMEOUT(m_site->asked(kVersionFile), kWaitMs);
            updater.setCurrentVersion(QString());
            m_site->release();
        }
        QTRY_VERIFY_WITH_TIMEOUT(settled(updater), kWaitMs);
        QCOMPARE(updater.status(), UpdateVersion::CheckFailed);
        QCOMPARE(updater.failureReason(), reason);
        QVERIFY(!updater.isUpdate());
        QCOMPARE(latest.size(), 0);
    }

    void serverThatDoesNotAnswerInTime_data() {
        // The point at which the server goes silent. The next column says whether a check or a
        // download meets it.
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("download");
        QTest::addColumn<UpdateVersion::Status>("status");

        const auto checkFailed = UpdateVersion::CheckFailed;
        const auto downloadFailed = UpdateVersion::DownloadFailed;
        QTest::newRow("check: connection taken, never answered") << "mute" << false << checkFailed;
        QTest::newRow("check: request read, never answered") << "held" << false << checkFailed;
        QTest::newRow("check: version file stalls") << "stall after headers" << false << checkFailed;
        QTest::newRow("download: connection taken, never answered") << "mute" << true << downloadFailed;
        QTest::newRow("download: request read, never answered") << "held" << true << downloadFailed;
        QTest::newRow("download: no byte after the headers") << "stall after headers" << true << downloadFailed;
        QTest::newRow("download: stalls half-way") << "stall half-way" << true << downloadFailed;
    }

    // The server takes the request and goes silent, before or within its
    // answer: the check or the download fails at its time limit, saying so.
    void serverThatDoesNotAnswerInTime() {
        QFETCH(QString, server);
        QFETCH(bool, download);
        QFETCH(UpdateVersion::Status, status);

        // Only the limit under test is short: the other cannot be what ends it.
        LumetteSettings settings = siteSettings();
        // Picks the limit to shorten. For held, updateConnectTimeout becomes 1 and the stall limit
        // keeps its default; for stall half-way it is the other way round.
        const bool beforeTheAnswer = server == "mute" || server == "held";
        (beforeTheAnswer ? settings.updateConnectTimeout : settings.updateStallTimeout) = 1;
        // Listening, never accepting: the kernel takes the connection, nobody answers.
        const e2e::PortHolder mute;
        if (server == "mute") settings.downloadServer = QStringLiteral("https://127.0.0.1:%1").arg(mute.port());
        LumetteSettings::install(settings);
        if (server == "held") m_site->hold();
        // Both files get the same delivery, so one setup serves the rows for the check and those
        // for the download.
        Delivery delivery = Delivery::WithLength;
        if (server == "stall after headers") delivery = Delivery::StallAfterHeaders;
        if (server == "stall half-way") delivery = Delivery::StallHalfWay;
        m_site->setFile(kVersionFile, "Version:1.0.0.2", delivery);
        // Properly signed, so that the silence is what makes the download fail and not the
        // package.
        m_site->setFile(kPackageFile, signedPackage(kPackage, m_signer).toStdString(), delivery);

        QTemporaryDir base;
        RecordingDesktop desktop;
        UpdateVersion updater(desktop.desktop(), base.path());
        updater.setCurrentVersion("1.0.0.1");
        if (download)
            updater.downloadFile();
        else
            updater.checkLatestVersion();
        QTRY_COMPARE_WITH_TIMEOUT(updater.status(), status, kWaitMs);
        // Both limits give the same text, whether the silence came before the answer or within it.
        QCOMPARE(updater.failureReason(), kTimedOut);
        QVERIFY(settled(updater));
        QVERIFY(desktop.log->exits.isEmpty());
        QVERIFY(desktop.log->openedFiles.isEmpty());
        // A download that ran out of time leaves no folder or partial package behind.
        QVERIFY(QDir(base.path()).isEmpty());
    }

    // Released, the stalled answer comes too late to change anything; the
    // next check then goes through.
    void lateAnswerAfterTheTimeLimitChangesNothing() {
        LumetteSettings settings = siteSettings();
        settings.updateStallTimeout = 1;
        LumetteSettings::install(settings);
        m_site->setFile(kVersionFile, "Version:1.0.0.2", Delivery::StallHalfWay);
        RecordingDesktop desktop;
        UpdateVersion updater(desktop.desktop());
        updater.setCurrentVersion("1.0.0.1");
        updater.checkLatestVersion();
        QTRY_COMPARE_WITH_TIMEOUT(updater.status(), UpdateVersion::CheckFailed, kWaitMs);
        // Lets the rest of the stalled answer go out after the check has already failed.
        m_site->release();
        QCoreApplication::processEvents();
        QCOMPARE(updater.status(), UpdateVersion::CheckFailed);
        QVERIFY(!updater.isUpdate());

        // Puts the file up again with the default delivery. The short stall limit still applies,
        // but this answer comes whole.
        check(updater, "Version:1.0.0.2");
        QCOMPARE(updater.status(), UpdateVersion::UpdateFound);
    }

    void progressIsRoundedToTwoDecimals_data() {
        QTest::addColumn<qlonglong>("received");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("known");
        QTest::newRow("half") << 512LL << 1024LL << 0.5 << true;
        QTest::newRow("a third") << 1LL << 3LL << 0.33 << true;
        // Rounded, not cut off: 2 of 3 is 0.666 and becomes 0.67.
        QTest::newRow("two thirds") << 2LL << 3LL << 0.67 << true;
        QTest::newRow("all") << 7LL << 7LL << 1.0 << true;
        // 9 of 7 would be about 1.29; the share stops at 1.
        QTest::newRow("more than announced") << 9LL << 7LL << 1.0 << true;
        // No share of an unknown size: the bytes alone tell the progress.
        QTest::newRow("size not sent") << 3200000LL << -1LL << 0.0 << false;
        // A total of zero counts as unknown, which also avoids dividing by it.
        QTest::newRow("size zero") << 5LL << 0LL << 0.0 << false;
    }

    void progressIsRoundedToTwoDecimals() {
        QFETCH(qlonglong, received);
        QFETCH(qlonglong, total);
        QFETCH(double, value);
        QFETCH(bool, known);
        RecordingDesktop desktop;
        UpdateVersion updater(desktop.desktop());
        // Called directly with the numbers Qt would report, so no server is needed. Qt gives -1 as
        // the total when the size is not known.
        updater.updateProgessValue(received, total);
        QCOMPARE(updater.progressValue(), value);
        QCOMPARE(updater.progressKnown(), known);
        // The byte count is passed on as it came, even where the share was limited: 9 stays 9.
        QCOMPARE(updater.receivedBytes(), received);
    }

    // A package sent without Content-Length: while it comes, its progress
    // is bytes, never a share outside 0..1; it still goes to the installer.
    void downloadWithoutLengthShowsBytesNotAShare() {
        const QByteArray served = signedPackage(kPackage, m_signer);
        m_site->setFile(kPackageFile, served.toStdString(), Delivery::NoLengthHalfWay);
        QTemporaryDir base;
        RecordingDesktop desktop;
        UpdateVersion updater(desktop.desktop(), base.path());
        QSignalSpy values(&updater, &UpdateVersion::progressValueChanged);
        QSignalSpy known(&updater, &UpdateVersion::progressKnownChanged);
        updater.downloadFile();
        // The reply is looked up straight away, so downloadFile has to have made it, as a child of
        // the updater, by the time it returns.
        QTRY_VERIFY_WITH_TIMEOUT(updater.findChild<QNetworkReply*>()->bytesAvailable() > 0, kWaitMs);
        // Qt reports progress at most every few hundredths of a second: the
        // rest comes after that pause, and is reported while the download runs.
        QTest::qWait(500);
        m_site->release();
        QTRY_COMPARE_WITH_TIMEOUT(updater.status(), UpdateVersion::Installing, kWaitMs);
        for (const QList<QVariant>& value : values)
            QVERIFY2(value.at(0).toDouble() >= 0 && value.at(0).toDouble() <= 1, qPrintable(value.at(0).toString()));
        QVERIFY(!known.isEmpty());
        // The unknown size is announced by its own signal, so a display can change from a share to
        // bytes.
        QCOMPARE(known.first().at(0).toBool(), false);
        // Counts what was transferred, including the signature around the package, and not the
        // size of the package taken out of it.
        QCOMPARE(updater.receivedBytes(), static_cast<qlonglong>(served.size()));
    }

    void download_data() {
        QTest::addColumn<QString>("kind");
        // Empty for the one row that must succeed; the test chooses its checks by this.
        QTest::addColumn<QString>("reason");

        const QString refused = QStringLiteral("安装包签名校验未通过，已停止更新");
        QTest::newRow("signed by the expected signer") << "good"
                                                       << "";
        QTest::newRow("signed by another") << "other signer" << refused;
        // The expected signature is there too, but a second one from somebody else is enough to
        // refuse the package.
        QTest::newRow("signed by another as well") << "second signer" << refused;
        QTest::newRow("altered after signing") << "altered" << refused;
        QTest::newRow("not signed") << "unsigned" << refused;
        QTest::newRow("signature without the package") << "detached" << refused;
        QTest::newRow("package without a signature") << "no signers" << refused;
        // With no signer configured the signature check refuses the package; it is not skipped.
        QTest::newRow("no expected signer configured") << "no signer setting" << refused;
        // The signature is good here, so this reason can come only from a look at the content
        // after the signature was accepted.
        QTest::newRow("signed but not a Debian package") << "not a package"
                                                         << "安装包格式不正确，已停止更新";
        QTest::newRow("not on the server") << "missing"
                                           << "更新服务器上没有找到更新文件";
        QTest::newRow("download cut short") << "cut short"
                                            << "与更新服务器的连接中断";
        QTest::newRow("cannot be written") << "unwritable"
                                           << "无法保存安装包";
        QTest::newRow("installer does not start") << "no installer"
                                                  << "无法打开系统安装程序";
    }

    // Only a package that verifies is written out and opened, and only then
    // does the assistant end; any failure keeps it running and says why.
    void download() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);

        QByteArray served = signedPackage(kPackage, m_signer);
        if (kind == "other signer") served = signedPackage(kPackage, m_otherSigner);
        // Changes one byte of the package inside the signed data: the h of the archive header
        // becomes X. The length stays the same, so the signature can still be read but no longer
        // matches. The header is now wrong too, yet the expected reason is the signature, so that
        // has to be checked first.
        if (kind == "altered") served[served.indexOf(kPackage) + 5] = 'X';
        if (kind == "unsigned") served = kPackage;
        if (kind == "not a package") served = signedPackage(kNotAPackage, m_signer);
        if (kind == "detached") served = signedPackage(kPackage, m_signer, Signing::Detached);
        if (kind == "second signer") served = doublySignedPackage(kPackage, m_signer, m_otherSigner);
        if (kind == "no signers") {
            served = signedPackage(kPackage, m_signer, Signing::NoSigners);
            // Makes sure the package is really in there. Otherwise this row would repeat the
            // detached one instead of testing a missing signer.
            QVERIFY(served.contains(kPackage));
        }
        if (kind == "no signer setting") {
            LumetteSettings settings = siteSettings();
            settings.installerSignerPem.clear();
            LumetteSettings::install(settings);
        }
        m_site->setFile(kPackageFile, served.toStdString(),
                        kind == "cut short" ? Delivery::CutShort : Delivery::WithLength);
        if (kind == "missing") m_site->removeFile(kPackageFile);

        QTemporaryDir base;
        // The parent folder does not exist, so saving fails even for root, whom missing
        // permissions would not stop.
        const QString downloadBase = kind == "unwritable" ? base.filePath("no/such/folder") : base.path();
        RecordingDesktop desktop;
        desktop.log->openerStarts = kind != "no installer";
        UpdateVersion updater(desktop.desktop(), downloadBase);
        QSignalSpy progress(&updater, &UpdateVersion::progressValueChanged);
        updater.downloadFile();
        // The status has to change inside the call, before the event loop runs. This also keeps
        // the wait below from looking at a status from before the download.
        QCOMPARE(updater.status(), UpdateVersion::Downloading);
        QTRY_VERIFY_WITH_TIMEOUT(finishedDownload(updater), kWaitMs);
        // A separate wait, because the status can be final before the reply has been deleted.
        QTRY_VERIFY_WITH_TIMEOUT(settled(updater), kWaitMs);

        if (!reason.isEmpty()) {
            QCOMPARE(updater.status(), UpdateVersion::DownloadFailed);
            QCOMPARE(updater.failureReason(), reason);
            QVERIFY(desktop.log->exits.isEmpty());
            // Here the package was already saved when opening it failed, so the checks for an
            // untouched folder do not apply.
            if (kind == "no installer") return;
            QVERIFY(desktop.log->openedFiles.isEmpty());
            const QStringList written = QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            QVERIFY2(written.isEmpty(), qPrintable(written.join(", ")));
            return;
        }
        QCOMPARE(updater.status(), UpdateVersion::Installing);
        // One exit with status 0: the assistant ends once, after the installer was started.
        QCOMPARE(desktop.log->exits, QList<int>{0});
        QCOMPARE(desktop.log->openedFiles.size(), 1);
        const QFileInfo package(desktop.log->openedFiles.first());
        QCOMPARE(package.fileName(), QString("ZKDPackage.deb"));
        // The package lies in a folder of its own directly under the base, so its folder's parent
        // is the base itself.
        QCOMPARE(QFileInfo(package.absolutePath()).absolutePath(), QFileInfo(base.path()).absoluteFilePath());
        struct stat folder {};
        QCOMPARE(::stat(QFile::encodeName(package.absolutePath()).constData(), &folder), 0);
        // The mask drops the file type bits from the mode. With 0700 other users cannot replace
        // the package between its check and the moment the installer reads it.
        QCOMPARE(folder.st_mode & 0777, 0700u);
        QByteArray content;
        QVERIFY(readFile(package.filePath(), content));
        // What is saved is the bare package, without the signature it was served in.
        QCOMPARE(content, kPackage);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(updater.progressValue(), 1.0);
        // The package was the last thing asked for; nothing is fetched after it.
        QCOMPARE(QString::fromStdString(m_site->requests().back().target), QString::fromStdString(kPackageFile));
    }

    // A cancelled download leaves the update on offer, and its late answer
    // neither opens nor ends anything; a second download then goes through.
    void cancelledDownloadLeavesTheOffer() {
        m_site->setFile(kPackageFile, signedPackage(kPackage, m_signer).toStdString());
        m_site->hold();
        QTemporaryDir base;
        RecordingDesktop desktop;
        UpdateVersion updater(desktop.desktop(), base.path());
        // The site serves the whole run and may have requests from earlier tests, so the new one
        // is recognised by the count going up.
        const int before = static_cast<int>(m_site->requests().size());
        updater.downloadFile();
        QTRY_VERIFY_WITH_TIMEOUT(static_cast<int>(m_site->requests().size()) > before, kWaitMs);
        updater.cancelDownload();
        // No check ran in this test, so UpdateFound is set by cancelling and is not a return to an
        // earlier status.
        QCOMPARE(updater.status(), UpdateVersion::UpdateFound);
        m_site->release();
        QTRY_VERIFY_WITH_TIMEOUT(settled(updater), kWaitMs);
        QCOMPARE(updater.status(), UpdateVersion::UpdateFound);
        QVERIFY(desktop.log->exits.isEmpty());
        QVERIFY(desktop.log->openedFiles.isEmpty());

        // The same updater again: cancelling must not leave anything behind that blocks or ends
        // the next download.
        updater.downloadFile();
        QTRY_COMPARE_WITH_TIMEOUT(updater.status(), UpdateVersion::Installing, kWaitMs);
        QCOMPARE(desktop.log->exits, QList<int>{0});
    }
};

// Runs without a GUI application, so no display is needed; opening files and exiting go to the
// recorded desktop.
QTEST_GUILESS_MAIN(UpdateVersionTest)
#include "UpdateVersionTest.moc"
