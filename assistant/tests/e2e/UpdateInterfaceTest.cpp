// The whole assistant on a real display, against the real service, asked by
// mouse to check for an update: a download server that cannot be reached,
// one that takes the connection and goes silent, a download that stalls and
// a package that is refused each leave the assistant running, saying why.
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "FakeDownloadSite.h"
#include "LiveAssistant.h"
#include "LumetteSettings.h"
#include "PackageSigner.h"
#include "Ports.h"
#include "TestBed.h"
#include "TestCa.h"

namespace {

// Four cases share one service, one assistant and one download site, started once before them. A
// case installs settings that point at its own server, opens the update dialog through the help
// menu, starts the download where it needs one, and then goes through the same failure check. That
// check closes the dialog again, so the next case starts from the plain window. Waiting is done by
// polling properties of named interface objects, up to the limit below.
constexpr int kWaitMs = 30000;

QByteArray readPem(const std::string& path) {
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

}  // namespace

class UpdateInterfaceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_certs;
    // Members are destroyed in reverse order, so the certificate folder outlives what is built
    // from it, and the assistant goes before the service.
    std::unique_ptr<fakes::TestCa> m_ca;
    fakes::ServerCert m_signer;
    std::unique_ptr<fakes::FakeDownloadSite> m_site;
    std::unique_ptr<e2e::TestBed> m_bed;
    std::unique_ptr<e2e::Service> m_service;
    std::unique_ptr<LiveAssistant> m_assistant;

    QString text(const char* name) const { return m_assistant->named(name)->property("text").toString(); }
    bool shown(const char* name) const { return m_assistant->named(name)->property("visible").toBool(); }
    // A popup is visible from the start of its opening transition but "opened" only at its end, so
    // a click that follows finds its items in place.
    bool opened(const char* popup) const { return m_assistant->named(popup)->property("opened").toBool(); }

    // QtTest's macros leave a function with a bare return on failure, so helpers that use them
    // have to return void.
    void click(const char* name) {
        QTRY_VERIFY_WITH_TIMEOUT(shown(name), kWaitMs);
        m_assistant->click(name);
    }

    // Settings whose download server is `server`, trusting the site's CA,
    // with the given time limits in seconds.
    void useServer(const QString& server, int connectTimeout = 20, int stallTimeout = 30) {
        // Starting from the defaults keeps one case's one-second limit out of the next.
        LumetteSettings settings = LumetteSettings::defaults();
        settings.downloadServer = server;
        settings.updateConnectTimeout = connectTimeout;
        settings.updateStallTimeout = stallTimeout;
        settings.caBundlePem = readPem(m_ca->caFile());
        settings.installerSignerPem = readPem(m_signer.certFile);
        LumetteSettings::install(settings);
    }

    // Help menu, "检查更新", as a user does.
    void checkForUpdate() {
        click("helpButton");
        QTRY_VERIFY_WITH_TIMEOUT(opened("helpMenu"), kWaitMs);
        click("checkUpdate");
        QTRY_VERIFY_WITH_TIMEOUT(opened("updateDialog"), kWaitMs);
    }

    // The dialog says why it failed; it closes, and the assistant is still there.
    void expectFailureShownAndAssistantRunning(const QString& title, const QString& reason) {
        QTRY_VERIFY_WITH_TIMEOUT(shown("updateFailedView"), kWaitMs);
        QCOMPARE(text("updateFailureTitle"), title);
        // The interface adds the prefix; callers pass only the text after it.
        QCOMPARE(text("updateFailureReason"), QStringLiteral("错误原因：") + reason);
        // A reference, so the last check also sees an exit asked for while the dialog closes.
        const RecordingDesktop::Log& asked = *m_assistant->desktop().log;
        QVERIFY(asked.exits.isEmpty());
        QVERIFY(asked.openedFiles.isEmpty());
        click("updateFailedButton");
        QTRY_VERIFY_WITH_TIMEOUT(!shown("updateDialog"), kWaitMs);
        QVERIFY(m_assistant->window()->isVisible());
        QVERIFY(shown("trayIcon"));
        QVERIFY(asked.exits.isEmpty());
    }

private slots:
    void initTestCase() {
        QVERIFY(m_certs.isValid());
        const std::string dir = m_certs.path().toStdString();
        m_ca = std::make_unique<fakes::TestCa>(dir, "download-ca");
        m_signer = m_ca->issue("signer", {"signer.corvane.example"});
        // The certificate names localhost only, so cases that need a working connection use that
        // name and not 127.0.0.1.
        m_site = std::make_unique<fakes::FakeDownloadSite>(m_ca->issue("download", {"localhost"}));

        m_bed = std::make_unique<e2e::TestBed>();
        m_service = m_bed->Start();
        m_assistant = std::make_unique<LiveAssistant>(m_service->port());
        QVERIFY(m_assistant->show());
        // Without a running version to compare with, the check fails for want of the service,
        // whatever the download server does.
        QTRY_VERIFY_WITH_TIMEOUT(!m_assistant->updater().currentVersion().isEmpty(), kWaitMs);
    }

    void cleanupTestCase() { m_assistant.reset(); }

    void serverNotReachable() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The system picked this port as free; once the probe is closed nobody listens there, and
        // a connection is refused at once.
        const quint16 closed = probe.serverPort();
        probe.close();
        useServer(QStringLiteral("https://127.0.0.1:%1").arg(closed));
        checkForUpdate();
        QVERIFY(!shown("upToDateView"));
        expectFailureShownAndAssistantRunning(QStringLiteral("检查更新失败"), QStringLiteral("更新服务器拒绝连接"));
    }

    void versionServerThatNeverAnswers() {
        // Listening, never accepting: the kernel takes the connection, nobody answers.
        const e2e::PortHolder mute;
        // Only the connect limit is cut to 1 second; the stall limit stays at 30, as long as the
        // test itself waits.
        useServer(QStringLiteral("https://127.0.0.1:%1").arg(mute.port()), 1);
        checkForUpdate();
        expectFailureShownAndAssistantRunning(QStringLiteral("检查更新失败"), QStringLiteral("连接更新服务器超时"));
    }

    // Half the package, then nothing until the site is released.
    void downloadThatStalls() {
        m_site->setFile("/Dori/Version.txt", "Version:9.9.9.9\n");
        // 8 bytes repeated 4096 times give 32768 before signing, and the accepted signer signs
        // them, so the silence is the only thing wrong.
        m_site->setFile("/Dori/Corvane.deb",
                        signedPackage(QByteArray("!<arch>\n").repeated(4096), m_signer).toStdString(),
                        fakes::FakeDownloadSite::Delivery::StallHalfWay);
        useServer(QStringLiteral("https://localhost:%1").arg(m_site->port()), 20, 1);
        checkForUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(shown("updateView"), kWaitMs);
        click("updateButton");
        // Shows that the failure comes from the download itself, after the request reached the
        // site.
        QTRY_VERIFY_WITH_TIMEOUT(m_site->asked("/Dori/Corvane.deb"), kWaitMs);
        expectFailureShownAndAssistantRunning(QStringLiteral("更新失败"), QStringLiteral("连接更新服务器超时"));
        m_site->release();
    }

    void refusedPackage() {
        // The same CA issues this certificate and the accepted signer's, so coming from that CA is
        // not enough to pass.
        const fakes::ServerCert stranger = m_ca->issue("stranger", {"stranger.corvane.example"});
        m_site->setFile("/Dori/Version.txt", "Version:9.9.9.9\n");
        // Replaces the stalling package of the case before, as the site is shared.
        m_site->setFile("/Dori/Corvane.deb", signedPackage("!<arch>\ndebian-binary   ", stranger).toStdString());
        useServer(QStringLiteral("https://localhost:%1").arg(m_site->port()));
        checkForUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(shown("updateView"), kWaitMs);
        click("updateButton");
        expectFailureShownAndAssistantRunning(QStringLiteral("更新失败"),
                                              QStringLiteral("安装包签名校验未通过，已停止更新"));
    }
};

QTEST_MAIN(UpdateInterfaceTest)
#include "UpdateInterfaceTest.moc"
