// The assistant's transport and token state manager against the real
// service binary and software tokens, wired as the assistant wires them:
// the client on a worker thread, queued connections both ways.
#include <QImage>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <signal.h>

#include <openssl/x509.h>

#include "DoriManager.h"
#include "FileUtils.h"
#include "Handles.h"
#include "OtherClient.h"
#include "Pellix.h"
#include "RecordingDesktop.h"
#include "TestBed.h"
#include "UpdateVersion.h"
#include "WSClient.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr int kRetryMs = 100;
const char* const kPin = "123456";

X509Ptr certificateOf(const QByteArray& base64) {
    const QByteArray der = QByteArray::fromBase64(base64, QByteArray::AbortOnBase64DecodingErrors);
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(der.isEmpty() ? nullptr : d2i_X509(nullptr, &p, der.size()));
}

QString commonNameOf(X509* cert) {
    char cn[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
    return QString::fromUtf8(cn);
}

}  // namespace

class AssistantServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<e2e::TestBed> m_bed;
    std::unique_ptr<e2e::Service> m_service;
    QByteArray m_certificate;  // Base64 DER of T1's certificate
    QThread m_worker;
    RecordingDesktop m_desktop;
    std::unique_ptr<UpdateVersion> m_updater;
    std::unique_ptr<DoriManager> m_manager;
    // Called with each request's method before the request leaves.
    std::function<void(const QString&)> m_beforeSend;

    DoriManager& manager() { return *m_manager; }

    // A picture of `colour` written to `path`; its bytes.
    static QByteArray savePicture(const QString& path, Qt::GlobalColor colour) {
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(colour);
        image.save(path, "PNG");
        QByteArray bytes;
        readFile(path, bytes);
        return bytes;
    }

    // Ends the service at once, paused or not; the manager sees the connection lost.
    void killTheService() {
        ::kill(m_service->pid(), SIGKILL);
        m_service->Stop();
        QTRY_COMPARE_WITH_TIMEOUT(manager().doriStatus(), 0, kWaitMs);
    }

    // The manager connects again and shows T1 with its PIN verified.
    void startTheServiceAgain(int port) {
        m_service = m_bed->Start(e2e::ServiceConfig{{port}, {}});
        QTRY_VERIFY_WITH_TIMEOUT(manager().doriStatus() == 2 || manager().doriStatus() == 3, kWaitMs);
        QCOMPARE(manager().deviceId(), QString("T1"));
        waitForPinVerified();
    }

    // Whether the running service serves `method` (it answers "Method not
    // found" for those it does not); a raw connection of its own.
    bool serves(const QString& method) {
        QWebSocket probe;
        QSignalSpy replies(&probe, &QWebSocket::textMessageReceived);
        QSignalSpy connected(&probe, &QWebSocket::connected);
        probe.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_service->port())));
        if (!connected.wait(kWaitMs)) throw std::runtime_error("probe does not connect");
        probe.sendTextMessage(QStringLiteral(R"({"id":1,"jsonrpc":"2.0","method":"%1"})").arg(method));
        if (!replies.wait(kWaitMs)) throw std::runtime_error("probe gets no reply");
        const QJsonObject reply = QJsonDocument::fromJson(replies.at(0).at(0).toString().toUtf8()).object();
        return reply.value("error").toObject().value("code").toInt() != -32601;
    }

    void waitForPinVerified() {
        if (manager().doriStatus() == 2) {
            manager().verifyPin(kPin);
            QTRY_COMPARE_WITH_TIMEOUT(manager().doriStatus(), 3, kWaitMs);
        }
    }

private slots:
    void initTestCase() {
        qRegisterMetaType<DoriEvents>("DoriEvents");
        m_bed = std::make_unique<e2e::TestBed>();
        m_bed->tokens().Run({"create", "--id", "T1", "--pin", kPin, "--alg", "rsa", "--cert", "--insert"});
        m_service = m_bed->Start();

        // The certificate as the library reads it from the same store.
        qputenv("PELLIX_STORE", QByteArray::fromStdString(m_bed->tokens().store()));
        qputenv("PELLIX_LOG_DIR", QByteArray::fromStdString(m_bed->root() + "/test-logs"));
        std::string certificate;
        QVERIFY2(ZKDGetCertData(certificate), ZKDGetLastError().c_str());
        m_certificate = QByteArray::fromStdString(certificate);

        m_updater = std::make_unique<UpdateVersion>(m_desktop.desktop());
        m_manager = std::make_unique<DoriManager>(*m_updater, m_desktop.desktop());
        auto* client = new WSClient({QStringLiteral("ws://127.0.0.1:%1").arg(m_service->port())}, kRetryMs);
        client->moveToThread(&m_worker);
        connect(&m_worker, &QThread::started, client, &WSClient::createWSClient);
        connect(&m_worker, &QThread::finished, client, &QObject::deleteLater);
        connect(client, &WSClient::wsPortChanged, m_manager.get(), &DoriManager::setPort);
        connect(client, &WSClient::wsStatusChanged, m_manager.get(), &DoriManager::handleDoriEvents);
        connect(client, &WSClient::wsMessageReceived, m_manager.get(), &DoriManager::handleWSMessage);
        // Before the request is handed to the client: a test may act between
        // an answer and the request that follows it.
        connect(m_manager.get(), &DoriManager::sendWSMsgSignal, this, [this](QString method) {
            if (m_beforeSend) m_beforeSend(method);
        });
        connect(m_manager.get(), &DoriManager::sendWSMsgSignal, client, &WSClient::wsSend);
        m_worker.start();
    }

    void cleanupTestCase() {
        m_worker.quit();
        m_worker.wait();
    }

    void connectsAndShowsTheTokenLocked() {
        QTRY_COMPARE_WITH_TIMEOUT(manager().doriStatus(), 2, kWaitMs);
        QCOMPARE(manager().deviceId(), QString("T1"));
        QCOMPARE(manager().port(), QString::number(m_service->port()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_updater->currentVersion().isEmpty(), kWaitMs);
        QVERIFY(manager().getDevIdList().isEmpty());
    }

    void verifiesThePin() {
        QSignalSpy finished(&manager(), &DoriManager::verifyPinFinish);
        manager().verifyPin("000000");
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
        // The service's own text, passed on unchanged: one of six tries used.
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("密码不正确，剩余次数5次"));
        QCOMPARE(manager().doriStatus(), 2);

        manager().verifyPin(kPin);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kWaitMs);
        QCOMPARE(finished.at(1).at(0).toString(), QString("SUCCESS"));
        QCOMPARE(manager().doriStatus(), 3);
    }

    void showsTheCertificateOfTheToken() {
        if (!serves("getCertInfo")) QSKIP("the service does not serve getCertInfo yet");
        const X509Ptr cert = certificateOf(m_certificate);
        QVERIFY(cert);
        QTRY_COMPARE_WITH_TIMEOUT(manager().cn(), commonNameOf(cert.get()), kWaitMs);
        QVERIFY(!manager().sn().isEmpty());
        QVERIFY(!manager().certAlgType().isEmpty());
        QVERIFY(!manager().startT().isEmpty() && !manager().startT().contains('+'));
        QVERIFY(!manager().isOverdue());
    }

    void aSecondTokenComesAndGoes() {
        QSignalSpy lists(&manager(), &DoriManager::updateDevIdModel);
        m_bed->tokens().Run({"create", "--id", "T2", "--cert", "--insert"});
        QTRY_COMPARE_WITH_TIMEOUT(manager().getDevIdList(), QStringList{"T2"}, kWaitMs);

        const int before = lists.size();
        m_bed->tokens().Remove("T2");
        QTRY_VERIFY_WITH_TIMEOUT(lists.size() > before && manager().getDevIdList().isEmpty(), kWaitMs);
        QCOMPARE(manager().deviceId(), QString("T1"));
        QCOMPARE(manager().doriStatus(), 3);
    }

    void switchesTokens() {
        m_bed->tokens().Insert("T2");
        QTRY_COMPARE_WITH_TIMEOUT(manager().getDevIdList(), QStringList{"T2"}, kWaitMs);

        // T2's certificate is revoked: its validity shows once it is selected.
        m_bed->tokens().Run({"revoke", "T2"});
        const bool validity = serves("certValidity");

        manager().switchDev("T2");
        QTRY_COMPARE_WITH_TIMEOUT(manager().deviceId(), QString("T2"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(manager().getDevIdList(), QStringList{"T1"}, kWaitMs);
        if (validity) QTRY_COMPARE_WITH_TIMEOUT(manager().certStatus(), 2, kWaitMs);

        manager().switchDev("T1");
        QTRY_COMPARE_WITH_TIMEOUT(manager().deviceId(), QString("T1"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(manager().getDevIdList(), QStringList{"T2"}, kWaitMs);
        if (validity) QTRY_COMPARE_WITH_TIMEOUT(manager().certStatus(), 0, kWaitMs);
        waitForPinVerified();
    }

    void writesASealImageAndReadsItBack() {
        if (!serves("importSealWithName")) QSKIP("the service does not serve the seal methods yet");
        QTemporaryDir dir;
        const QString path = dir.filePath("seal.png");
        const QByteArray bytes = savePicture(path, Qt::red);
        QVERIFY(!bytes.isEmpty());

        QSignalSpy finished(&manager(), &DoriManager::importSealFinish);
        manager().importSeal(path, "Seal", manager().deviceId());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
        QCOMPARE(finished.at(0).at(0).toString(), QString("SUCCESS"));
        QTRY_COMPARE_WITH_TIMEOUT(manager().getSealList().size(), 1, kWaitMs);
        QCOMPARE(manager().getSealList().at(0)->imgData(), bytes);
    }

    // The service refuses a file that is no picture after the old seal is
    // cleared: the list follows the token, which now holds none.
    void aFailedSealWritingLeavesTheListAsTheTokenHasIt() {
        if (!serves("importSealWithName")) QSKIP("the service does not serve the seal methods yet");
        QTRY_COMPARE_WITH_TIMEOUT(manager().getSealList().size(), 1, kWaitMs);
        QTemporaryDir dir;
        const QString path = dir.filePath("seal.png");
        QVERIFY(saveFile(path, "not a picture"));

        QSignalSpy finished(&manager(), &DoriManager::importSealFinish);
        QSignalSpy lists(&manager(), &DoriManager::updateSealModel);
        manager().importSeal(path, "Seal", manager().deviceId());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
        QVERIFY(finished.at(0).at(0).toString() != QLatin1String("SUCCESS"));
        QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 1, kWaitMs);
        QVERIFY(manager().getSealList().isEmpty());
    }

    // Another client selects T2 once T1's seals are cleared, before the
    // picture is written: nothing is written, onto T2 least of all, and T2
    // shows.
    void aSealIsNotWrittenOntoATokenSelectedAfterClearing() {
        if (!serves("importSealWithName")) QSKIP("the service does not serve the seal methods yet");
        QTemporaryDir dir;
        const QString sealOfT2 = dir.filePath("t2.png");
        savePicture(sealOfT2, Qt::blue);
        m_bed->tokens().Run({"seal", "T2", "--name", "S", "--image", sealOfT2.toStdString()});
        const QString picture = dir.filePath("new.png");
        savePicture(picture, Qt::green);
        OtherClient other(m_service->port(), kPin);
        // The check after clearing is the first request after "clearSeal";
        // the other client acts before the one after it leaves.
        int sentAfterClearing = -1;
        m_beforeSend = [&](const QString& method) {
            if (method == QLatin1String("clearSeal"))
                sentAfterClearing = 0;
            else if (sentAfterClearing >= 0 && ++sentAfterClearing == 2)
                other.call("matchDeviceId", {{"deviceId", "T2"}});
        };

        QSignalSpy finished(&manager(), &DoriManager::importSealFinish);
        manager().importSeal(picture, "Seal", QStringLiteral("T1"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
        m_beforeSend = nullptr;
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("当前Dori已切换为T2，T1的章面已清空，新章面未烧制"));
        QTRY_COMPARE_WITH_TIMEOUT(manager().deviceId(), QString("T2"), kWaitMs);
        QCOMPARE(other.text("getCurrentDeviceId", "currentDevId"), std::string("T2"));
        QCOMPARE(other.sealCount(), 1);

        manager().switchDev(QStringLiteral("T1"));
        QTRY_COMPARE_WITH_TIMEOUT(manager().deviceId(), QString("T1"), kWaitMs);
        waitForPinVerified();
    }

    void exportsTheCertificate() {
        if (!serves("getCertData")) QSKIP("the service does not serve getCertData yet");
        QTemporaryDir dir;
        const QString path = dir.filePath("T1.cer");
        QSignalSpy finished(&manager(), &DoriManager::saveCertFinish);
        manager().saveCertData(path, manager().deviceId());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
        QCOMPARE(finished.at(0).at(0).toString(), QString("SUCCESS"));

        QByteArray content;
        QVERIFY(readFile(path, content));
        QCOMPARE(content, m_certificate);
        QVERIFY(certificateOf(content));
    }

    // The service ends while an export awaits its check: the export says
    // that the connection was lost, and one asked then sends nothing. Once
    // the service is back, an export writes the certificate.
    void aLostConnectionEndsTheExportAndTheNextOneWorks() {
        QTemporaryDir dir;
        const QString path = dir.filePath("T1.cer");
        const QString lost = QStringLiteral("与服务的连接已断开，证书未导出");
        QSignalSpy refused(&manager(), &DoriManager::exportRefused);
        QSignalSpy finished(&manager(), &DoriManager::saveCertFinish);
        ::kill(m_service->pid(), SIGSTOP);
        manager().saveCertData(path, manager().deviceId());
        killTheService();
        QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, kWaitMs);
        QCOMPARE(refused.at(0).at(0).toString(), lost);
        manager().saveCertData(path, manager().deviceId());
        QCOMPARE(refused.size(), 2);
        QCOMPARE(refused.at(1).at(0).toString(), lost);

        startTheServiceAgain(m_service->port());
        manager().saveCertData(path, manager().deviceId());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
        QCOMPARE(finished.at(0).at(0).toString(), QString("SUCCESS"));
        QCOMPARE(refused.size(), 2);
        QByteArray content;
        QVERIFY(readFile(path, content));
        QCOMPARE(content, m_certificate);
    }

    // While an export awaits the paused service, a seal writing, a change
    // of PIN and another export send nothing and say that the previous
    // action is under way; the export then ends as its own.
    void aJobAskedWhileAnotherRunsSaysThePreviousIsUnderWay() {
        QTemporaryDir dir;
        const QString picture = dir.filePath("seal.png");
        savePicture(picture, Qt::red);
        const QString busy = QStringLiteral("上一项操作尚未完成，请稍候");
        QSignalSpy exported(&manager(), &DoriManager::saveCertFinish);
        QSignalSpy refused(&manager(), &DoriManager::exportRefused);
        QSignalSpy sealed(&manager(), &DoriManager::importSealFinish);
        QSignalSpy changed(&manager(), &DoriManager::changePINFinish);
        {
            const e2e::PausedService paused(*m_service);
            manager().saveCertData(dir.filePath("T1.cer"), manager().deviceId());
            manager().importSeal(picture, "Seal", manager().deviceId());
            manager().changePin(kPin, "654321");
            manager().saveCertData(dir.filePath("again.cer"), manager().deviceId());
            QCOMPARE(sealed.size(), 1);
            QCOMPARE(sealed.at(0).at(0).toString(), busy);
            QCOMPARE(changed.size(), 1);
            QCOMPARE(changed.at(0).at(1).toString(), busy);
            QCOMPARE(refused.size(), 1);
            QCOMPARE(refused.at(0).at(0).toString(), busy);
        }
        QTRY_COMPARE_WITH_TIMEOUT(exported.size(), 1, kWaitMs);
        QCOMPARE(exported.at(0).at(0).toString(), QString("SUCCESS"));
        QVERIFY(!QFile::exists(dir.filePath("again.cer")));
        QCOMPARE(sealed.size() + changed.size() + refused.size(), 3);
    }

    // The service says "Failed" for a seal that does not read; the page
    // says it in the error table's words.
    void anUnreadableSealIsReportedInChinese() {
        QTemporaryDir dir;
        const QString picture = dir.filePath("seal.png");
        QVERIFY(!savePicture(picture, Qt::red).isEmpty());
        m_bed->tokens().Run({"seal", "T1", "--name", "Broken", "--image", picture.toStdString(), "--damaged"});
        manager().switchDev(QStringLiteral("T1"));
        QTRY_COMPARE_WITH_TIMEOUT(manager().sealListError(), QStringLiteral("读文件失败"), kWaitMs);
    }

    // With every token gone the no-token state shows; a token inserted
    // then is selected and fetched afresh.
    void followsTheTokensAway() {
        m_bed->tokens().Remove("T2");
        m_bed->tokens().Remove("T1");
        QTRY_COMPARE_WITH_TIMEOUT(manager().doriStatus(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(manager().deviceId(), QString(), kWaitMs);

        m_bed->tokens().Insert("T1");
        QTRY_COMPARE_WITH_TIMEOUT(manager().deviceId(), QString("T1"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(manager().doriStatus(), 2, kWaitMs);
        waitForPinVerified();
        m_bed->tokens().Insert("T2");
        QTRY_COMPARE_WITH_TIMEOUT(manager().getDevIdList(), QStringList{"T2"}, kWaitMs);
    }

    void followsTheServiceAway() {
        m_service->Stop();
        QTRY_COMPARE_WITH_TIMEOUT(manager().doriStatus(), 0, kWaitMs);

        m_service = m_bed->Start(e2e::ServiceConfig{{m_service->port()}, {}});
        QTRY_VERIFY_WITH_TIMEOUT(manager().doriStatus() == 2 || manager().doriStatus() == 3, kWaitMs);
        QCOMPARE(manager().deviceId(), QString("T1"));
        QCOMPARE(manager().getDevIdList(), QStringList{"T2"});
    }
};

QTEST_GUILESS_MAIN(AssistantServiceTest)
#include "AssistantServiceTest.moc"
