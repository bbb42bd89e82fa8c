// The whole assistant on a real display, against the real service, asked by
// mouse to check for an update: a download server that does not answer and
// one whose package is refused leave the assistant running, saying why.
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "Assistant.h"
#include "DoriManager.h"
#include "FakeDownloadSite.h"
#include "LumetteSettings.h"
#include "PackageSigner.h"
#include "RecordingDesktop.h"
#include "TestBed.h"
#include "TestCa.h"
#include "UpdateVersion.h"

namespace {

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
    std::unique_ptr<fakes::TestCa> m_ca;
    fakes::ServerCert m_signer;
    std::unique_ptr<FakeDownloadSite> m_site;
    std::unique_ptr<e2e::TestBed> m_bed;
    std::unique_ptr<e2e::Service> m_service;
    RecordingDesktop m_desktop;
    std::unique_ptr<UpdateVersion> m_updater;
    std::unique_ptr<DoriManager> m_manager;
    std::unique_ptr<Assistant> m_assistant;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;

    QObject* named(const char* name) const {
        QObject* found = m_window->findChild<QObject*>(QString::fromLatin1(name));
        if (!found) qFatal("nothing named %s", name);
        return found;
    }

    QString text(const char* name) const { return named(name)->property("text").toString(); }
    bool shown(const char* name) const { return named(name)->property("visible").toBool(); }

    void click(const char* name) {
        auto* target = qobject_cast<QQuickItem*>(named(name));
        QVERIFY(target);
        QTRY_VERIFY_WITH_TIMEOUT(target->isVisible(), kWaitMs);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Settings whose download server is `server`, trusting the site's CA.
    void useServer(const QString& server) {
        LumetteSettings settings = LumetteSettings::defaults();
        settings.downloadServer = server;
        settings.caBundlePem = readPem(m_ca->caFile());
        settings.installerSignerPem = readPem(m_signer.certFile);
        LumetteSettings::install(settings);
    }

    // Help menu, "检查更新", as a user does.
    void checkForUpdate() {
        click("helpButton");
        QTRY_VERIFY_WITH_TIMEOUT(named("helpMenu")->property("opened").toBool(), kWaitMs);
        click("checkUpdate");
        QTRY_VERIFY_WITH_TIMEOUT(named("updateDialog")->property("opened").toBool(), kWaitMs);
    }

    // The dialog says why it failed; it closes, and the assistant is still there.
    void expectFailureShownAndAssistantRunning(const QString& title, const QString& reason) {
        QTRY_VERIFY_WITH_TIMEOUT(shown("updateFailedView"), kWaitMs);
        QCOMPARE(text("updateFailureTitle"), title);
        QCOMPARE(text("updateFailureReason"), QStringLiteral("错误原因：") + reason);
        QVERIFY(m_desktop.log->exits.isEmpty());
        QVERIFY(m_desktop.log->openedFiles.isEmpty());
        click("updateFailedButton");
        QTRY_VERIFY_WITH_TIMEOUT(!named("updateDialog")->property("visible").toBool(), kWaitMs);
        QVERIFY(m_window->isVisible());
        QVERIFY(named("trayIcon")->property("visible").toBool());
        QVERIFY(m_desktop.log->exits.isEmpty());
    }

private slots:
    void initTestCase() {
        QVERIFY(m_certs.isValid());
        const std::string dir = m_certs.path().toStdString();
        m_ca = std::make_unique<fakes::TestCa>(dir, "download-ca");
        m_signer = m_ca->issue("signer", {"signer.corvane.example"});
        m_site = std::make_unique<FakeDownloadSite>(m_ca->issue("download", {"localhost"}));

        m_bed = std::make_unique<e2e::TestBed>();
        m_service = m_bed->Start();
        m_updater = std::make_unique<UpdateVersion>(m_desktop.desktop());
        m_manager = std::make_unique<DoriManager>(*m_updater, m_desktop.desktop());
        m_assistant = std::make_unique<Assistant>(
            *m_manager, *m_updater, QVector<QString>{QStringLiteral("ws://127.0.0.1:%1").arg(m_service->port())});
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_assistant->publish(*m_engine);
        m_engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
        m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().value(0));
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTRY_VERIFY_WITH_TIMEOUT(!m_updater->currentVersion().isEmpty(), kWaitMs);
    }

    void cleanupTestCase() {
        m_engine.reset();
        m_assistant.reset();
    }

    void serverNotReachable() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closed = probe.serverPort();
        probe.close();
        useServer(QStringLiteral("https://127.0.0.1:%1").arg(closed));
        checkForUpdate();
        QVERIFY(!shown("upToDateView"));
        expectFailureShownAndAssistantRunning(QStringLiteral("检查更新失败"), QStringLiteral("更新服务器拒绝连接"));
    }

    void refusedPackage() {
        const fakes::ServerCert stranger = m_ca->issue("stranger", {"stranger.corvane.example"});
        m_site->setFile("/Dori/Version.txt", "Version:9.9.9.9\n");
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
