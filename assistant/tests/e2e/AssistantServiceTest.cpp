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

#include <memory>
#include <stdexcept>

#include <openssl/x509.h>

#include "DoriManager.h"
#include "FileUtils.h"
#include "Handles.h"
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

    DoriManager& manager() { return *m_manager; }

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
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString path = dir.filePath("seal.png");
        QVERIFY(image.save(path, "PNG"));
        QByteArray bytes;
        QVERIFY(readFile(path, bytes));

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

    // The service says "Failed" for a seal that does not read; the page
    // says it in the error table's words.
    void anUnreadableSealIsReportedInChinese() {
        QTemporaryDir dir;
        const QString picture = dir.filePath("seal.png");
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture, "PNG"));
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
