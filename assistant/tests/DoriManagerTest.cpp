#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "DoriManager.h"
#include "FileUtils.h"
#include "LumetteSettings.h"
#include "RecordingDesktop.h"
#include "UpdateVersion.h"

namespace {

const QStringList kInitConnect = {"getCurrentDeviceId", "getDeviceId",   "getCertInfo",
                                  "getAllDoriStamp",    "isPinVerified", "getDoriType"};

QJsonObject objectOf(const QString& json) { return QJsonDocument::fromJson(json.toUtf8()).object(); }

// A small red square in the given format.
QByteArray encoded(const char* format) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

// A home folder of the test's own, holding the named sub-folders, for as
// long as it lives.
class TemporaryHome {
public:
    explicit TemporaryHome(const QStringList& folders) : m_previous(qgetenv("HOME")) {
        for (const QString& folder : folders) QDir(m_home.path()).mkpath(folder);
        qputenv("HOME", QFile::encodeName(m_home.path()));
    }
    ~TemporaryHome() { qputenv("HOME", m_previous); }
    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    QByteArray m_previous;
};

}  // namespace

// A manager with everything it says recorded: the requests it sends (as
// "method" or "method {params}") and its list and result signals.
struct ManagerUnderTest {
    RecordingDesktop desktop;
    UpdateVersion updater{RecordingDesktop().desktop()};
    DoriManager manager{updater, desktop.desktop()};
    QStringList requests;
    QStringList events;

    ManagerUnderTest() {
        QObject::connect(&manager, &DoriManager::sendWSMsgSignal, [this](QString method, QVariantHash params) {
            requests << (params.isEmpty()
                             ? method
                             : method + " " +
                                   QJsonDocument(QJsonObject::fromVariantHash(params)).toJson(QJsonDocument::Compact));
        });
        const auto record = [this](const QString& name) {
            return [this, name](QString res) { events << name + " " + res; };
        };
        QObject::connect(&manager, &DoriManager::updateSealModel, [this] { events << "updateSealModel"; });
        QObject::connect(&manager, &DoriManager::updateDevIdModel, [this] { events << "updateDevIdModel"; });
        QObject::connect(&manager, &DoriManager::verifyPinFinish, record("verifyPinFinish"));
        QObject::connect(&manager, &DoriManager::importSealFinish, record("importSealFinish"));
        QObject::connect(&manager, &DoriManager::saveCertFinish, record("saveCertFinish"));
        QObject::connect(&manager, &DoriManager::changePINFinish, [this](int code, QString res) {
            events << QStringLiteral("changePINFinish %1 %2").arg(code).arg(res);
        });
    }

    void receive(const QString& json) {
        const QJsonObject result = objectOf(json);
        manager.handleWSMessage(result.value("method").toString(), result);
    }
};

class DoriManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        qRegisterMetaType<DoriEvents>("DoriEvents");
    }

    // Each row: properties set first, results received in order, then the
    // properties expected (only those named), the requests sent and the
    // signals emitted. "devIdList" and "currentVersion" name the device id
    // list and the version handed to the update check.
    void resultsChangeTheState_data() {
        QTest::addColumn<QVariantMap>("before");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QVariantMap>("after");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QStringList>("events");

        const QStringList none;

        QTest::newRow("token list without the selected one")
            << QVariantMap{{"deviceId", "A"}, {"doriStatus", 3}}
            << QStringList{R"({"method":"getDeviceId","code":0,"deviceId":["A","B"]})"}
            << QVariantMap{{"devIdList", QStringList{"B"}}, {"doriStatus", 3}} << none
            << QStringList{"updateDevIdModel"};
        QTest::newRow("no token") << QVariantMap{{"deviceId", "A"}, {"doriStatus", 3}}
                                  << QStringList{R"({"method":"getDeviceId","code":0,"deviceId":[]})"}
                                  << QVariantMap{{"devIdList", QStringList{}}, {"doriStatus", 1}} << none << none;
        QTest::newRow("token list failure")
            << QVariantMap{{"doriStatus", 2}} << QStringList{R"({"method":"getDeviceId","code":1,"deviceId":[]})"}
            << QVariantMap{{"doriStatus", 2}} << none << none;

        QTest::newRow("PIN verified") << QVariantMap{{"deviceId", "A"}}
                                      << QStringList{R"({"method":"isPinVerified","code":0})"}
                                      << QVariantMap{{"doriStatus", 3}} << none << none;
        QTest::newRow("PIN not verified")
            << QVariantMap{{"deviceId", "A"}} << QStringList{R"({"method":"isPinVerified","code":1})"}
            << QVariantMap{{"doriStatus", 2}} << none << none;
        QTest::newRow("PIN state without a token")
            << QVariantMap{{"doriStatus", 1}} << QStringList{R"({"method":"isPinVerified","code":0})"}
            << QVariantMap{{"doriStatus", 1}} << none << none;

        QTest::newRow("certificate, valid")
            << QVariantMap{{"idNo", "old"}}
            << QStringList{R"({"method":"getCertInfo","code":0,"Expired":false,"CN":"Alice@110101199001011234",)"
                           R"("userDN":"CN=Alice,O=Org,C=CN","SN":"0A1B","StartTime":"2024-01-02 03:04:05+08:00",)"
                           R"("EndTime":"2026-01-02 03:04:05","IssuerDN":"CN=CA,C=CN","CertType":"RSA"})"}
            << QVariantMap{{"cn", "Alice@110101199001011234"},
                           {"idNo", "110101199001011234"},
                           {"sn", "0A1B"},
                           {"startT", "2024-01-02 03:04:05"},
                           {"endT", "2026-01-02 03:04:05"},
                           {"userDN", "CN=Alice\nO=Org\nC=CN"},
                           {"issuerDN", "CN=CA\nC=CN"},
                           {"certAlgType", "RSA"},
                           {"isOverdue", false},
                           {"certStatus", 0}}
            << QStringList{R"(certValidity {"validitySource":"CLOUD"})"} << none;
        QTest::newRow("certificate, expired")
            << QVariantMap{} << QStringList{R"({"method":"getCertInfo","code":0,"Expired":true,"CN":"a@b@c"})"}
            << QVariantMap{{"isOverdue", true}, {"certStatus", 2}, {"idNo", "b"}} << none << none;
        QTest::newRow("certificate, no @ in the name")
            << QVariantMap{{"idNo", "old"}} << QStringList{R"({"method":"getCertInfo","code":0,"CN":"Bob"})"}
            << QVariantMap{{"cn", "Bob"}, {"idNo", ""}} << QStringList{R"(certValidity {"validitySource":"CLOUD"})"}
            << none;
        QTest::newRow("certificate failure clears the earlier token's fields")
            << QVariantMap{{"cn", "Alice@1"},   {"idNo", "1"},          {"sn", "01"},          {"startT", "2024"},
                           {"endT", "2026"},    {"userDN", "CN=Alice"}, {"issuerDN", "CN=CA"}, {"certAlgType", "RSA"},
                           {"isOverdue", true}, {"certStatus", 2}}
            << QStringList{R"({"method":"getCertInfo","code":1,"message":"no certificate","CN":"x"})"}
            << QVariantMap{{"cn", ""},           {"idNo", ""},     {"sn", ""},       {"startT", ""},
                           {"endT", ""},         {"userDN", ""},   {"issuerDN", ""}, {"certAlgType", ""},
                           {"isOverdue", false}, {"certStatus", 0}}
            << none << none;

        QTest::newRow("validity code stored")
            << QVariantMap{} << QStringList{R"({"method":"certValidity","code":7,"message":""})"}
            << QVariantMap{{"certStatus", 7}} << none << none;

        QTest::newRow("GB/T 38540 seal")
            << QVariantMap{}
            << QStringList{R"({"method":"getAllDoriStamp","code":0,"SealInfoArray":[)"
                           R"({"stampImage":"AAE=","width":40,"height":40,"doriType":3}]})"}
            << QVariantMap{{"hasGMSeal", true}} << none << QStringList{"updateSealModel"};
        QTest::newRow("no seals") << QVariantMap{{"hasGMSeal", true}}
                                  << QStringList{R"({"method":"getAllDoriStamp","code":0,"SealInfoArray":[]})"}
                                  << QVariantMap{{"hasGMSeal", false}} << none << QStringList{"updateSealModel"};
        QTest::newRow("seal list failure")
            << QVariantMap{{"hasGMSeal", true}}
            << QStringList{R"({"method":"getAllDoriStamp","code":1,"message":"印章数据损坏"})"}
            << QVariantMap{{"hasGMSeal", false}, {"sealListError", "印章数据损坏"}} << none
            << QStringList{"updateSealModel"};
        QTest::newRow("seal list failure in English")
            << QVariantMap{} << QStringList{R"({"method":"getAllDoriStamp","code":1,"message":"Failed"})"}
            << QVariantMap{{"sealListError", "读文件失败"}} << none << QStringList{"updateSealModel"};
        QTest::newRow("seal list failure without a reason")
            << QVariantMap{} << QStringList{R"({"method":"getAllDoriStamp","code":1})"}
            << QVariantMap{{"sealListError", "未知错误"}} << none << QStringList{"updateSealModel"};
        QTest::newRow("seal list read after a failure")
            << QVariantMap{{"sealListError", "印章数据损坏"}}
            << QStringList{R"({"method":"getAllDoriStamp","code":0,"SealInfoArray":[]})"}
            << QVariantMap{{"sealListError", ""}} << none << QStringList{"updateSealModel"};

        QTest::newRow("token type") << QVariantMap{}
                                    << QStringList{R"({"method":"getDoriType","code":0,"doriType":"1"})"}
                                    << QVariantMap{{"doriType", 1}} << none << none;
        QTest::newRow("token type not a number")
            << QVariantMap{{"doriType", 1}} << QStringList{R"({"method":"getDoriType","code":0,"doriType":"x"})"}
            << QVariantMap{{"doriType", 0}} << none << none;
        QTest::newRow("token type failure")
            << QVariantMap{{"doriType", 1}} << QStringList{R"({"method":"getDoriType","code":1,"doriType":"1"})"}
            << QVariantMap{{"doriType", 0}} << none << none;

        QTest::newRow("right PIN") << QVariantMap{{"doriStatus", 2}}
                                   << QStringList{R"({"method":"verifyPin","code":0,"message":"SUCCESS"})"}
                                   << QVariantMap{{"doriStatus", 3}} << none << QStringList{"verifyPinFinish SUCCESS"};
        QTest::newRow("wrong PIN") << QVariantMap{{"doriStatus", 2}}
                                   << QStringList{R"({"method":"verifyPin","code":1,"message":"PIN码错误，还剩5次"})"}
                                   << QVariantMap{{"doriStatus", 2}} << none
                                   << QStringList{"verifyPinFinish PIN码错误，还剩5次"};
        QTest::newRow("wrong PIN, last try")
            << QVariantMap{{"doriStatus", 2}}
            << QStringList{R"({"method":"verifyPin","code":1,"message":"密码不正确，错误次数已达上限，Dori已锁定"})"}
            << QVariantMap{{"pinLocked", true}} << none
            << QStringList{"verifyPinFinish 密码不正确，错误次数已达上限，Dori已锁定"};
        QTest::newRow("PIN locked") << QVariantMap{{"doriStatus", 2}}
                                    << QStringList{R"({"method":"verifyPin","code":1,"message":"PIN被锁死"})"}
                                    << QVariantMap{{"pinLocked", true}} << none
                                    << QStringList{"verifyPinFinish PIN被锁死"};
        QTest::newRow("PIN failure in English")
            << QVariantMap{{"doriStatus", 2}} << QStringList{R"({"method":"verifyPin","code":1,"message":"Failed"})"}
            << QVariantMap{{"pinLocked", false}} << none << QStringList{"verifyPinFinish 失败"};
        QTest::newRow("PIN change, any code")
            << QVariantMap{} << QStringList{R"({"method":"changePIN","code":-3,"message":"新旧PIN码相同"})"}
            << QVariantMap{} << none << QStringList{"changePINFinish -3 新旧PIN码相同"};

        QTest::newRow("token switched") << QVariantMap{} << QStringList{R"({"method":"matchDeviceId","code":0})"}
                                        << QVariantMap{} << kInitConnect << none;
        QTest::newRow("token switch failed")
            << QVariantMap{} << QStringList{R"({"method":"matchDeviceId","code":1})"} << QVariantMap{} << none << none;
        QTest::newRow("selected token")
            << QVariantMap{} << QStringList{R"({"method":"getCurrentDeviceId","code":0,"currentDevId":"T1"})"}
            << QVariantMap{{"deviceId", "T1"}} << none << none;
        QTest::newRow("version") << QVariantMap{}
                                 << QStringList{R"({"method":"getVersion","code":0,"version":"1.0.0.1"})"}
                                 << QVariantMap{{"currentVersion", "1.0.0.1"}} << none << none;

        QTest::newRow("token inserted, none selected")
            << QVariantMap{} << QStringList{R"({"status":1,"method":"doriStatusChanged","deviceId":"T2","code":0})"}
            << QVariantMap{} << kInitConnect << none;
        QTest::newRow("another token inserted")
            << QVariantMap{{"deviceId", "T1"}}
            << QStringList{R"({"status":1,"method":"doriStatusChanged","deviceId":"T2","code":0})"} << QVariantMap{}
            << QStringList{"getDeviceId"} << none;
        QTest::newRow("status -1 counts as inserted")
            << QVariantMap{{"deviceId", "T1"}}
            << QStringList{R"({"status":4294967295,"method":"doriStatusChanged","deviceId":"T2","code":0})"}
            << QVariantMap{} << QStringList{"getDeviceId"} << none;
        QTest::newRow("selected token removed")
            << QVariantMap{{"deviceId", "T1"}}
            << QStringList{R"({"status":0,"method":"doriStatusChanged","deviceId":"T1","code":0})"} << QVariantMap{}
            << kInitConnect << none;
        QTest::newRow("another token removed")
            << QVariantMap{{"deviceId", "T1"}}
            << QStringList{R"({"status":0,"method":"doriStatusChanged","deviceId":"T2","code":0})"} << QVariantMap{}
            << QStringList{"getDeviceId"} << none;

        QTest::newRow("signing notification ignored")
            << QVariantMap{{"doriStatus", 3}} << QStringList{R"({"method":"sign","code":0,"message":"SUCCESS"})"}
            << QVariantMap{{"doriStatus", 3}} << none << none;
        QTest::newRow("no method ignored") << QVariantMap{{"doriStatus", 3}} << QStringList{R"({"code":0})"}
                                           << QVariantMap{{"doriStatus", 3}} << none << none;
    }

    void resultsChangeTheState() {
        QFETCH(QVariantMap, before);
        QFETCH(QStringList, results);
        QFETCH(QVariantMap, after);
        QFETCH(QStringList, requests);
        QFETCH(QStringList, events);

        ManagerUnderTest t;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY(t.manager.setProperty(it.key().toUtf8(), it.value()));
        for (const QString& result : results) t.receive(result);

        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (it.key() == "devIdList")
                QCOMPARE(t.manager.getDevIdList(), it.value().toStringList());
            else if (it.key() == "currentVersion")
                QCOMPARE(t.updater.currentVersion(), it.value().toString());
            else
                QCOMPARE(t.manager.property(it.key().toUtf8()), it.value());
        }
        QCOMPARE(t.requests, requests);
        QCOMPARE(t.events, events);
    }

    void connectionEvents() {
        ManagerUnderTest t;
        t.manager.handleDoriEvents(WS_CONNECTED);
        QCOMPARE(t.requests, kInitConnect);
        QCOMPARE(t.manager.doriStatus(), 0);

        t.manager.setDoriStatus(3);
        t.manager.setCn("Alice");
        t.requests.clear();
        t.manager.handleDoriEvents(WS_DISCONNECTED);
        QCOMPARE(t.manager.doriStatus(), 0);
        QCOMPARE(t.manager.cn(), QString("Alice"));
        QVERIFY(t.requests.isEmpty());
    }

    // Switching to a token whose certificate and seals cannot be read leaves
    // nothing of the token shown before.
    void failedRepliesForANewTokenClearItsState() {
        ManagerUnderTest t;
        t.receive(
            R"({"method":"getCertInfo","code":0,"Expired":false,"CN":"Alice@1","SN":"0A1B","userDN":"CN=Alice"})");
        t.receive(R"({"method":"getAllDoriStamp","code":0,"SealInfoArray":[{"stampImage":"AAE=","doriType":0}]})");
        QCOMPARE(t.manager.getSealList().size(), 1);

        QSignalSpy sn(&t.manager, &DoriManager::snChanged);
        QSignalSpy cn(&t.manager, &DoriManager::cnChanged);
        QSignalSpy sealModel(&t.manager, &DoriManager::updateSealModel);
        QSignalSpy sealError(&t.manager, &DoriManager::sealListErrorChanged);
        t.receive(R"({"method":"matchDeviceId","code":0})");
        t.receive(R"({"method":"getCurrentDeviceId","code":0,"currentDevId":"B"})");
        t.receive(R"({"method":"getCertInfo","code":1,"message":"no certificate"})");
        t.receive(R"({"method":"getAllDoriStamp","code":1,"message":"印章数据损坏"})");

        QCOMPARE(sn.size(), 1);
        QCOMPARE(sn.at(0).at(0).toString(), QString());
        QCOMPARE(cn.size(), 1);
        QCOMPARE(sealModel.size(), 1);
        QCOMPARE(sealError.size(), 1);
        QCOMPARE(sealError.at(0).at(0).toString(), QStringLiteral("印章数据损坏"));
        QVERIFY(t.manager.getSealList().isEmpty());
        QVERIFY(t.manager.userDN().isEmpty());
    }

    void settersNotifyOnlyOnChange() {
        ManagerUnderTest t;
        QSignalSpy status(&t.manager, &DoriManager::doriStatusChanged);
        QSignalSpy cn(&t.manager, &DoriManager::cnChanged);
        t.manager.setDoriStatus(2);
        t.manager.setDoriStatus(2);
        t.manager.setCn("A");
        t.manager.setCn("A");
        t.manager.setCn("");
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.at(0).at(0).toInt(), 2);
        QCOMPARE(cn.size(), 2);
    }

    void sealListIsRebuiltWithFreshIds() {
        ManagerUnderTest t;
        const QString seals = R"({"method":"getAllDoriStamp","code":0,"SealInfoArray":[)"
                              R"({"stampImage":"iVBORw0K","width":40,"height":30,"doriType":0},)"
                              R"({"stampImage":"/9j/","doriType":1}]})";
        t.receive(seals);
        const auto first = t.manager.getSealList();
        QCOMPARE(first.size(), 2);
        QCOMPARE(first[0]->imgData(), QByteArray::fromBase64("iVBORw0K"));
        QCOMPARE(first[0]->width(), 40);
        QCOMPARE(first[0]->height(), 30);
        QCOMPARE(first[0]->sealType(), SEAL_NORMAL);
        QCOMPARE(first[1]->width(), 0);
        QCOMPARE(first[1]->sealType(), SEAL_GB38540);
        QVERIFY(!first[0]->sealId().contains('{'));
        QVERIFY(first[0]->sealId() != first[1]->sealId());

        t.receive(seals);
        const auto second = t.manager.getSealList();
        QCOMPARE(second.size(), 2);
        QVERIFY(second[0]->sealId() != first[0]->sealId());
        QVERIFY(second[1]->sealId() != first[1]->sealId());
    }

    void userActionsSendTheirRequests() {
        ManagerUnderTest t;
        t.manager.setDeviceId("T1");
        t.manager.verifyPin("123456");
        t.receive(R"({"method":"verifyPin","code":0,"message":"SUCCESS"})");
        t.manager.changePin("111111", "222222");
        t.manager.switchDev("T2");
        t.manager.saveCertData("/nowhere/x.cer", "T1");
        t.manager.importSeal("/nowhere/x.png", "Seal", "T1");
        QCOMPARE(t.requests, QStringList({R"(verifyPin {"deviceId":"T1","pin":"123456"})",
                                          R"(changePIN {"NewPIN":"222222","OldPIN":"111111"})",
                                          R"(matchDeviceId {"deviceId":"T2"})", "getCertData", "clearSeal"}));
    }

    void sealImportReadsTheImageFile() {
        QTemporaryDir dir;
        const QString image = dir.filePath("seal.png");
        QVERIFY(saveFile(image, QByteArray("\x89PNG\r\n\x1a\n", 8)));

        ManagerUnderTest t;
        t.manager.setDeviceId("T1");
        t.manager.importSeal(image, QStringLiteral("公章"), "T1");
        t.receive(R"({"method":"clearSeal","code":0,"message":"SUCCESS"})");
        QCOMPARE(t.requests,
                 QStringList(
                     {"clearSeal", QStringLiteral(R"(importSealWithName {"data":"iVBORw0KGgo=","fileName":"公章"})")}));
        QVERIFY(t.events.isEmpty());
    }

    // The seals are cleared by then: the list is read again.
    void sealImportWithoutItsImageFileStops() {
        ManagerUnderTest t;
        t.manager.setDeviceId("T1");
        t.manager.importSeal("/nonexistent/seal.png", "Seal", "T1");
        t.receive(R"({"method":"clearSeal","code":0,"message":"SUCCESS"})");
        QCOMPARE(t.requests, QStringList({"clearSeal", "getAllDoriStamp"}));
        QCOMPARE(t.events, QStringList{"importSealFinish 读取印章失败"});
    }

    // Every outcome of a seal writing reads the token's seals again.
    void sealWritingOutcomes_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("event");
        QTest::newRow("clearing the seals failed")
            << R"({"method":"clearSeal","code":1,"message":"x"})" << QStringLiteral("importSealFinish 清空印章失败");
        QTest::newRow("seal written") << R"({"method":"importSealWithName","code":0,"message":"SUCCESS"})"
                                      << "importSealFinish SUCCESS";
        QTest::newRow("seal not written") << R"({"method":"importSealWithName","code":1,"message":"空间不足"})"
                                          << QStringLiteral("importSealFinish 空间不足");
        QTest::newRow("not written, in English") << R"({"method":"importSealWithName","code":1,"message":"Failed"})"
                                                 << QStringLiteral("importSealFinish 失败");
    }

    void sealWritingOutcomes() {
        QFETCH(QString, result);
        QFETCH(QString, event);
        ManagerUnderTest t;
        t.manager.setDeviceId("T1");
        t.manager.importSeal("/nowhere/x.png", "Seal", "T1");
        t.requests.clear();
        t.receive(result);
        QCOMPARE(t.requests, QStringList{"getAllDoriStamp"});
        QCOMPARE(t.events, QStringList{event});
    }

    // While one PIN request is on its way, every further one of either kind
    // sends nothing; the answer frees the forms.
    void onePinRequestAtATime_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("event");
        QTest::newRow("verification") << R"({"method":"verifyPin","code":1,"message":"密码不正确，剩余次数5次"})"
                                      << QStringLiteral("verifyPinFinish 密码不正确，剩余次数5次");
        QTest::newRow("change") << R"({"method":"changePIN","code":-3,"message":"密码不正确，剩余次数5次"})"
                                << QStringLiteral("changePINFinish -3 密码不正确，剩余次数5次");
    }

    void onePinRequestAtATime() {
        QFETCH(QString, answer);
        QFETCH(QString, event);
        ManagerUnderTest t;
        t.manager.setDeviceId("T1");
        QSignalSpy busy(&t.manager, &DoriManager::pinBusyChanged);
        if (answer.contains("verifyPin"))
            t.manager.verifyPin("111111");
        else
            t.manager.changePin("111111", "222222");
        QVERIFY(t.manager.pinBusy());
        t.manager.verifyPin("111111");
        t.manager.changePin("111111", "222222");
        t.manager.verifyPin("111111");
        QCOMPARE(t.requests.size(), 1);

        t.receive(answer);
        QVERIFY(!t.manager.pinBusy());
        QCOMPARE(busy.size(), 2);
        QCOMPARE(t.events, QStringList{event});
        t.manager.verifyPin("111111");
        QCOMPARE(t.requests.size(), 2);
    }

    // An answer that does not come in time frees the form; when it comes
    // later it is shown all the same, with the tries it reports.
    void pinFormComesBackAtTheTimeLimit() {
        ManagerUnderTest t;
        t.manager.setDeviceId("T1");
        t.manager.setPinAnswerTimeoutMs(1);
        QSignalSpy finished(&t.manager, &DoriManager::verifyPinFinish);
        t.manager.verifyPin("111111");
        QVERIFY(finished.wait());
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("等待应答超时"));
        QVERIFY(!t.manager.pinBusy());

        t.receive(R"({"method":"verifyPin","code":1,"message":"密码不正确，剩余次数4次"})");
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished.at(1).at(0).toString(), QStringLiteral("密码不正确，剩余次数4次"));
    }

    void changePinFormComesBackAtTheTimeLimit() {
        ManagerUnderTest t;
        t.manager.setDeviceId("T1");
        t.manager.setPinAnswerTimeoutMs(1);
        QSignalSpy finished(&t.manager, &DoriManager::changePINFinish);
        t.manager.changePin("111111", "222222");
        QVERIFY(finished.wait());
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("等待应答超时"));
        QVERIFY(finished.at(0).at(0).toInt() != -3);
        QVERIFY(!t.manager.pinBusy());
    }

    // Each row: what happens while a verification for T1 is on its way,
    // then T1's answer; the form is free at once, and the answer shows only
    // where the form still waits for it.
    void pinAnswersReachOnlyTheirForm_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("status");
        const QString wrong = R"({"method":"verifyPin","code":1,"message":"密码不正确，剩余次数5次"})";
        const QString right = R"({"method":"verifyPin","code":0,"message":"SUCCESS"})";
        QTest::newRow("another token shown, wrong PIN") << "token" << wrong << QStringList{} << 2;
        QTest::newRow("another token shown, right PIN") << "token" << right << QStringList{} << 2;
        QTest::newRow("window hidden, wrong PIN") << "hide" << wrong << QStringList{} << 2;
        QTest::newRow("window hidden, right PIN") << "hide" << right << QStringList{} << 3;
        QTest::newRow("connection lost") << "disconnect" << wrong
                                         << QStringList{"verifyPinFinish 密码不正确，剩余次数5次"} << 0;
    }

    void pinAnswersReachOnlyTheirForm() {
        QFETCH(QString, step);
        QFETCH(QString, answer);
        QFETCH(QStringList, events);
        QFETCH(int, status);
        ManagerUnderTest t;
        t.manager.setDeviceId("T1");
        t.manager.setDoriStatus(2);
        t.receive(R"({"method":"verifyPin","code":1,"message":"PIN被锁死"})");
        QVERIFY(t.manager.pinLocked());
        t.events.clear();
        t.manager.verifyPin("111111");
        if (step == "token")
            t.manager.setDeviceId("T2");
        else if (step == "hide")
            t.manager.releasePinForms();
        else
            t.manager.handleDoriEvents(WS_DISCONNECTED);
        QVERIFY(!t.manager.pinBusy());
        QCOMPARE(t.manager.pinLocked(), step != "token");

        t.receive(answer);
        QCOMPARE(t.events, events);
        QCOMPARE(t.manager.doriStatus(), status);
    }

    // Each row: the token shown when the export or the seal writing for T1
    // starts, whether T1 leaves before the first reply, the reply, then the
    // requests sent (the whole state is read again when T1 leaves) and the
    // outcome.
    void exportAndSealWritingActOnlyOnTheirToken_data() {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("event");
        const QString gone = QStringLiteral("saveCertFinish Dori已拔出或已切换，证书未导出");
        const QString sealGone = QStringLiteral("importSealFinish Dori已拔出或已切换，章面未烧制");
        const QString certificate = R"({"method":"getCertData","code":0,"message":"SUCCESS","Base64CertData":"QUJD"})";
        const QString cleared = R"({"method":"clearSeal","code":0,"message":"SUCCESS"})";
        QTest::newRow("export, another token shown") << "export"
                                                     << "T2" << false << "" << QStringList{} << gone;
        QTest::newRow("export, token left before the reply")
            << "export"
            << "T1" << true << certificate << QStringList{"getCertData"} + kInitConnect << gone;
        QTest::newRow("seal, another token shown") << "seal"
                                                   << "T2" << false << "" << QStringList{} << sealGone;
        QTest::newRow("seal, token left before the reply")
            << "seal"
            << "T1" << true << cleared << QStringList{"clearSeal"} + kInitConnect + QStringList{"getAllDoriStamp"}
            << sealGone;
    }

    void exportAndSealWritingActOnlyOnTheirToken() {
        QFETCH(QString, job);
        QFETCH(QString, shown);
        QFETCH(bool, leaves);
        QFETCH(QString, reply);
        QFETCH(QStringList, requests);
        QFETCH(QString, event);
        QTemporaryDir dir;
        const QString certificateFile = dir.filePath("T1.cer");
        const QString picture = dir.filePath("seal.png");
        QVERIFY(saveFile(picture, encoded("PNG")));
        ManagerUnderTest t;
        t.manager.setDeviceId(shown);
        t.requests.clear();
        if (job == "export")
            t.manager.saveCertData(certificateFile, "T1");
        else
            t.manager.importSeal(picture, "Seal", "T1");
        if (leaves) t.receive(R"({"status":0,"method":"doriStatusChanged","deviceId":"T1","code":0})");
        if (!reply.isEmpty()) t.receive(reply);
        QCOMPARE(t.requests, requests);
        QCOMPARE(t.events, QStringList{event});
        QVERIFY(!QFile::exists(certificateFile));
    }

    void certificateExport_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("written");

        QTest::newRow("written as Base64 text")
            << "cert.cer"
            << R"({"method":"getCertData","code":0,"message":"SUCCESS","Base64CertData":"MIIBAA=="})"
            << "saveCertFinish SUCCESS" << true;
        QTest::newRow("folder missing")
            << "missing/cert.cer"
            << R"({"method":"getCertData","code":0,"message":"SUCCESS","Base64CertData":"MIIBAA=="})"
            << "saveCertFinish 写入文件失败" << false;
        QTest::newRow("service failure") << "cert.cer"
                                         << R"({"method":"getCertData","code":1,"message":"无证书"})"
                                         << "saveCertFinish 无证书" << false;
    }

    void certificateExport() {
        QFETCH(QString, file);
        QFETCH(QString, result);
        QFETCH(QString, event);
        QFETCH(bool, written);

        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        ManagerUnderTest t;
        t.manager.setDeviceId("T1");
        t.manager.saveCertData(path, "T1");
        t.receive(result);
        QCOMPARE(t.events, QStringList{event});
        QCOMPARE(QFile::exists(path), written);
        if (written) {
            QByteArray content;
            QVERIFY(readFile(path, content));
            QCOMPARE(content, QByteArray("MIIBAA=="));
        }
    }

    // Replaces an earlier file's content rather than adding to it.
    void certificateExportReplacesAnEarlierFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("cert.cer");
        QVERIFY(saveFile(path, QByteArray(100, 'x')));
        ManagerUnderTest t;
        t.manager.setDeviceId("T1");
        t.manager.saveCertData(path, "T1");
        t.receive(R"({"method":"getCertData","code":0,"message":"SUCCESS","Base64CertData":"QUJD"})");
        QByteArray content;
        QVERIFY(readFile(path, content));
        QCOMPARE(content, QByteArray("QUJD"));
    }

    void fileSizeInKib_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<double>("kib");
        QTest::newRow("128000 bytes") << 128000 << 125.0;
        QTest::newRow("1 byte") << 1 << double(1.0f / 1024.0f);
        QTest::newRow("empty") << 0 << 0.0;
        QTest::newRow("missing") << -1 << 0.0;
    }

    void fileSizeInKib() {
        QFETCH(int, bytes);
        QFETCH(double, kib);
        QTemporaryDir dir;
        const QString path = dir.filePath("f");
        if (bytes >= 0) QVERIFY(saveFile(path, QByteArray(bytes, 'a')));
        ManagerUnderTest t;
        QCOMPARE(t.manager.getFileSize(path), kib);
    }

    // Only what decodes as PNG or JPEG is a seal picture, whatever its name says.
    void sealPictureIsJudgedByContent_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("picture");
        QTest::newRow("PNG") << encoded("PNG") << true;
        QTest::newRow("JPEG") << encoded("JPEG") << true;
        QTest::newRow("BMP") << encoded("BMP") << false;
        QTest::newRow("text") << QByteArray("not a picture at all") << false;
        QTest::newRow("PNG signature only") << QByteArray("\x89PNG\r\n\x1a\n", 8) << false;
        QTest::newRow("PNG cut short") << encoded("PNG").left(40) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void sealPictureIsJudgedByContent() {
        QFETCH(QByteArray, content);
        QFETCH(bool, picture);
        QTemporaryDir dir;
        const QString path = dir.filePath("seal.png");
        QVERIFY(saveFile(path, content));
        ManagerUnderTest t;
        QCOMPARE(t.manager.isSealPicture(path), picture);
        QVERIFY(!t.manager.isSealPicture(dir.filePath("missing.png")));
    }

    void fileHelpers() {
        QTemporaryDir dir;
        QByteArray data("untouched");
        QVERIFY(!readFile(dir.filePath("missing"), data));
        QCOMPARE(data, QByteArray("untouched"));

        QVERIFY(saveFile(dir.filePath("empty"), {}));
        QVERIFY(readFile(dir.filePath("empty"), data));
        QVERIFY(data.isEmpty());

        QVERIFY(!saveFile(dir.filePath("no/such/folder/f"), "x"));
        QVERIFY(!QFileInfo::exists(dir.filePath("no")));
    }

    // The common name comes from the token: whatever it holds, the export
    // file stays a file of the desktop folder.
    void savePathStaysOnTheDesktop_data() {
        QTest::addColumn<QString>("cn");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << QStringLiteral("张三@110101") << QStringLiteral("张三@110101.cer");
        QTest::newRow("parent folders") << "../../etc/cron.d/x"
                                        << "....etccron.dx.cer";
        QTest::newRow("absolute") << "/tmp/x"
                                  << "tmpx.cer";
        QTest::newRow("backslash") << "..\\..\\x"
                                   << "....x.cer";
        QTest::newRow("control characters") << QString("a\nb\tc\x01") + QChar(0x7f) << "abc.cer";
    }

    void savePathStaysOnTheDesktop() {
        QFETCH(QString, cn);
        QFETCH(QString, fileName);
        const TemporaryHome home({"Desktop"});
        ManagerUnderTest t;
        t.manager.setCn(cn);
        QCOMPARE(t.manager.getSavePath(), home.path() + "/Desktop/" + fileName);
    }

    // The proposed file lies in a folder that exists.
    void savePathFallsBackFromAMissingDesktop_data() {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("folder");
        QTest::newRow("desktop") << QStringList{"Desktop", "Documents"} << "/Desktop";
        QTest::newRow("no desktop") << QStringList{"Documents"} << "/Documents";
        QTest::newRow("neither") << QStringList{} << "";
    }

    void savePathFallsBackFromAMissingDesktop() {
        QFETCH(QStringList, folders);
        QFETCH(QString, folder);
        const TemporaryHome home(folders);
        ManagerUnderTest t;
        t.manager.setCn("holder");
        QCOMPARE(t.manager.getSavePath(), home.path() + folder + "/holder.cer");
    }

    void logFolderOpensWithTheDesktop() {
        LumetteSettings::install(LumetteSettings::defaults());
        ManagerUnderTest t;
        t.manager.openLogDir();
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QCOMPARE(t.desktop.log->openedFolders, QStringList{data + "/corvane/app/Logs"});
        QVERIFY(t.desktop.log->openedFiles.isEmpty());
    }
};

QTEST_GUILESS_MAIN(DoriManagerTest)
#include "DoriManagerTest.moc"
