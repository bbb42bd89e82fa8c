/*
 * Tests DoriManager without a service or a display: JSON results go in as the service would send
 * them, and the requests, signals and properties that come out are compared. ManagerUnderTest
 * wraps a connected manager, records what it emits and pairs each answer with the id of the
 * request it belongs to. The longer jobs, which are a PIN change, a certificate export and a seal
 * writing, put each step between two questions for the service's current token, so tests must give
 * the answers of current() and receive() in exactly that order. Functions ending in _data supply
 * the rows for the test of the same name.
 */
#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "DoriManager.h"
#include "FileUtils.h"
#include "Handles.h"
#include "LumetteSettings.h"
#include "RecordingDesktop.h"
#include "UpdateVersion.h"

namespace {

// What the manager asks when it has to learn everything about the token afresh: after connecting,
// after a switch, when a token is inserted while none is selected, and when the selected one is
// removed. Tests compare it as a whole list, so the order counts as well.
const QStringList kInitConnect = {"getCurrentDeviceId", "getDeviceId",   "getCertInfo",
                                  "getAllDoriStamp",    "isPinVerified", "getDoriType"};

// Text that does not parse gives an empty object and no error. A typing mistake in a row therefore
// arrives as a result without a method, which the manager ignores, and shows up as a missing
// effect.
QJsonObject objectOf(const QString& json) { return QJsonDocument::fromJson(json.toUtf8()).object(); }

// A small red square in the given format.
QByteArray encoded(const char* format) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    // QImage::save needs a device open for writing; the bytes land in `data` through the buffer.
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
        // The environment belongs to the whole process, so the previous value is kept from the
        // constructor and put back by the destructor; later tests would otherwise look for their
        // folders in a directory already deleted.
        qputenv("HOME", QFile::encodeName(m_home.path()));
    }
    ~TemporaryHome() { qputenv("HOME", m_previous); }
    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    QByteArray m_previous;
};

}  // namespace

// A connected manager with everything it says recorded: the requests it
// sends (as "method" or "method {params}") and its list and result signals.
// Results are answers to the oldest request of their method not yet
// answered, under its id, as the service gives them; those of no request
// sent arrive as the service's own messages, without id.
struct ManagerUnderTest {
    // The order of these members matters: the manager is built from the desktop and the updater,
    // so both must be declared before it, and both outlive it.
    RecordingDesktop desktop;
    UpdateVersion updater{RecordingDesktop().desktop()};
    DoriManager manager{updater, desktop.desktop()};
    QStringList requests;
    QStringList events;
    // Id and method of each request still waiting, in the order sent. receive() takes entries out
    // of it, while tests clear `requests` freely without losing track of what is still to be
    // answered.
    QList<QPair<int, QString>> unanswered;

    ManagerUnderTest() {
        QObject::connect(&manager, &DoriManager::sendWSMsgSignal, [this](QString method, QVariantHash params, int id) {
            unanswered.append({id, method});
            // A QJsonObject keeps its keys sorted, so the text does not depend on the order of the
            // hash. Expected strings must list the parameters in that order: "NewPIN" before
            // "OldPIN", "data" before "fileName".
            requests << (params.isEmpty()
                             ? method
                             : method + " " +
                                   QJsonDocument(QJsonObject::fromVariantHash(params)).toJson(QJsonDocument::Compact));
        });
        // Makes a slot that notes the signal's name and its text, such as "verifyPinFinish
        // SUCCESS", so that signals of different kinds can be compared in one list, in the order
        // they came.
        const auto record = [this](const QString& name) {
            return [this, name](QString res) { events << name + " " + res; };
        };
        QObject::connect(&manager, &DoriManager::updateSealModel, [this] { events << "updateSealModel"; });
        QObject::connect(&manager, &DoriManager::updateDevIdModel, [this] { events << "updateDevIdModel"; });
        QObject::connect(&manager, &DoriManager::verifyPinFinish, record("verifyPinFinish"));
        QObject::connect(&manager, &DoriManager::importSealFinish, record("importSealFinish"));
        QObject::connect(&manager, &DoriManager::saveCertFinish, record("saveCertFinish"));
        QObject::connect(&manager, &DoriManager::exportRefused, record("exportRefused"));
        QObject::connect(&manager, &DoriManager::pinLoggedOut, record("pinLoggedOut"));
        // This signal carries a code as well, noted between name and text: a refused old PIN reads
        // "changePINFinish -3 ...".
        QObject::connect(&manager, &DoriManager::changePINFinish, [this](int code, QString res) {
            events << QStringLiteral("changePINFinish %1 %2").arg(code).arg(res);
        });
        // Every test starts connected. The requests that connecting sends are dropped from both
        // lists, so a later answer to one of those methods finds no request and arrives with id 0,
        // as a message of the service's own.
        manager.handleDoriEvents(WS_CONNECTED);
        requests.clear();
        unanswered.clear();
    }

    // The id of the oldest request of `method` not yet answered; 0 when there is none.
    int takeIdOf(const QString& method) {
        // The oldest match is taken and removed, so that two requests of the same method are
        // answered in turn. A job asks getCurrentDeviceId before and after its step: the first
        // current() answers the question before, the second the one after.
        for (int i = 0; i < unanswered.size(); ++i)
            if (unanswered.at(i).second == method) return unanswered.takeAt(i).first;
        return 0;
    }

    void receive(const QString& json) {
        // The method in the JSON decides which request is answered, so a test never handles ids
        // itself. Answers may come in another order than their requests, as long as their methods
        // differ.
        const QJsonObject result = objectOf(json);
        const QString method = result.value("method").toString();
        manager.handleWSMessage(method, result, takeIdOf(method));
    }

    // The service names `id` its current token.
    void current(const QString& id) {
        // An empty `id` says that no token is current.
        receive(QStringLiteral(R"({"method":"getCurrentDeviceId","code":0,"message":"SUCCESS","currentDevId":"%1"})")
                    .arg(id));
    }

    // T1 shown with its PIN verified and the certificate of serial 0x1A.
    void showT1() {
        manager.setDeviceId("T1");
        // The serial is the hexadecimal text of 0x1A, the number the export tests pass to
        // certDataAnswer. The export compares the two, so they have to change together.
        manager.setSn("1A");
        // Status 3 is that of a verified PIN; 2 stands for one not verified, 1 for no token and 0
        // for no connection.
        manager.setDoriStatus(3);
        requests.clear();
    }
};

// A self-signed certificate with the given serial number, as Base64 DER.
QByteArray certificateWithSerial(long serial) {
    // The key is new on each call, so two certificates of the same serial differ. A test that
    // compares a written file must keep the answer it sent and not build a second one.
    EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    X509Ptr cert(X509_new());
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    // The key, the dates and the serial go in before the signature, which covers them all.
    X509_set_pubkey(cert.get(), key.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
    unsigned char* der = nullptr;
    // With a null pointer passed in, i2d_X509 allocates the buffer itself. The byte array copies
    // it, after which it has to be released with OPENSSL_free.
    const int size = i2d_X509(cert.get(), &der);
    const QByteArray bytes(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return bytes.toBase64();
}

QString certDataAnswer(long serial) {
    return QStringLiteral(R"({"method":"getCertData","code":0,"message":"SUCCESS","Base64CertData":"%1"})")
        .arg(QString::fromLatin1(certificateWithSerial(serial)));
}

class DoriManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Turns the standard paths to test locations, which keeps the tests away from the user's
        // own data folders.
        QStandardPaths::setTestModeEnabled(true);
        // Lets the enumeration travel by its name in queued signals and in QVariant.
        qRegisterMetaType<DoriEvents>("DoriEvents");
    }

    // Each row: properties set first, results received in order, then the
    // properties expected (only those named), the requests sent and the
    // signals emitted. "devIdList" and "currentVersion" name the device id
    // list and the version handed to the update check; "verifyPin" before
    // asks for a verification of that PIN.
    void resultsChangeTheState_data() {
        QTest::addColumn<QVariantMap>("before");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QVariantMap>("after");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QStringList>("events");

        const QStringList none;

        // The list offers the tokens one could switch to, so the selected one is left out: with A
        // selected, A and B become B alone. The status does not change.
        QTest::newRow("token list without the selected one")
            << QVariantMap{{"deviceId", "A"}, {"doriStatus", 3}}
            << QStringList{R"({"method":"getDeviceId","code":0,"deviceId":["A","B"]})"}
            << QVariantMap{{"devIdList", QStringList{"B"}}, {"doriStatus", 3}} << none
            << QStringList{"updateDevIdModel"};
        // The list is first B and C, then C alone once B is current. A does not come back into it
        // here. Both steps change the list, so the model is told twice.
        QTest::newRow("token named current leaves the token list")
            << QVariantMap{{"deviceId", "A"}, {"doriStatus", 3}}
            << QStringList{R"({"method":"getDeviceId","code":0,"deviceId":["A","B","C"]})",
                           R"({"method":"getCurrentDeviceId","code":0,"currentDevId":"B"})"}
            << QVariantMap{{"deviceId", "B"}, {"devIdList", QStringList{"C"}}} << none
            << QStringList{"updateDevIdModel", "updateDevIdModel"};
        // An empty list that was read successfully means that no token is there: the status falls
        // from 3 to 1. The next row has the same empty list with a failure code, which proves
        // nothing and leaves the status as it was.
        QTest::newRow("no token") << QVariantMap{{"deviceId", "A"}, {"doriStatus", 3}}
                                  << QStringList{R"({"method":"getDeviceId","code":0,"deviceId":[]})"}
                                  << QVariantMap{{"devIdList", QStringList{}}, {"doriStatus", 1}} << none << none;
        QTest::newRow("token list failure")
            << QVariantMap{{"doriStatus", 2}} << QStringList{R"({"method":"getDeviceId","code":1,"deviceId":[]})"}
            << QVariantMap{{"doriStatus", 2}} << none << none;

        // Code 0 gives status 3 and any failure, here 1, gives status 2. Both rows need a device
        // id, since the answer is about the token shown.
        QTest::newRow("PIN verified") << QVariantMap{{"deviceId", "A"}}
                                      << QStringList{R"({"method":"isPinVerified","code":0})"}
                                      << QVariantMap{{"doriStatus", 3}} << none << none;
        QTest::newRow("PIN not verified")
            << QVariantMap{{"deviceId", "A"}} << QStringList{R"({"method":"isPinVerified","code":1})"}
            << QVariantMap{{"doriStatus", 2}} << none << none;
        // Without a device id the answer is about no token, so status 1 stays even though the code
        // says verified.
        QTest::newRow("PIN state without a token")
            << QVariantMap{{"doriStatus", 1}} << QStringList{R"({"method":"isPinVerified","code":0})"}
            << QVariantMap{{"doriStatus", 1}} << none << none;

        // Shows how the fields are turned into display text: the number after the "@" of the name
        // becomes idNo, the zone suffix "+08:00" is cut off without converting the time, and the
        // commas of the distinguished names become line breaks. A certificate not expired leads to
        // the further request certValidity.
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
        // An expired certificate gets status 2 straight away, so no certValidity request follows.
        // In "a@b@c" the number is the part between the first and the second "@", which is "b".
        QTest::newRow("certificate, expired")
            << QVariantMap{} << QStringList{R"({"method":"getCertInfo","code":0,"Expired":true,"CN":"a@b@c"})"}
            << QVariantMap{{"isOverdue", true}, {"certStatus", 2}, {"idNo", "b"}} << none << none;
        // A name without "@" must clear the number of the certificate shown before. The missing
        // "Expired" counts as not expired, so the validity is still asked for.
        QTest::newRow("certificate, no @ in the name")
            << QVariantMap{{"idNo", "old"}} << QStringList{R"({"method":"getCertInfo","code":0,"CN":"Bob"})"}
            << QVariantMap{{"cn", "Bob"}, {"idNo", ""}} << QStringList{R"(certValidity {"validitySource":"CLOUD"})"}
            << none;
        // The failed answer carries a name, "x", which must not be taken over: after a failure all
        // fields are empty, whatever else the answer holds.
        QTest::newRow("certificate failure clears the earlier token's fields")
            << QVariantMap{{"cn", "Alice@1"},   {"idNo", "1"},          {"sn", "01"},          {"startT", "2024"},
                           {"endT", "2026"},    {"userDN", "CN=Alice"}, {"issuerDN", "CN=CA"}, {"certAlgType", "RSA"},
                           {"isOverdue", true}, {"certStatus", 2}}
            << QStringList{R"({"method":"getCertInfo","code":1,"message":"no certificate","CN":"x"})"}
            << QVariantMap{{"cn", ""},           {"idNo", ""},     {"sn", ""},       {"startT", ""},
                           {"endT", ""},         {"userDN", ""},   {"issuerDN", ""}, {"certAlgType", ""},
                           {"isOverdue", false}, {"certStatus", 0}}
            << none << none;

        // The code of this method is the result itself and not a sign of failure; 7 is stored as
        // it stands.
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
        // The model is told even when the list fails, so that the view drops the seals it showed.
        // The reason depends on the message: a Chinese one is shown as it is, an English one is
        // replaced by a fixed Chinese text, and a missing one by "未知错误".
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
        // A list read successfully takes away the reason of an earlier failure, even when it holds
        // no seals.
        QTest::newRow("seal list read after a failure")
            << QVariantMap{{"sealListError", "印章数据损坏"}}
            << QStringList{R"({"method":"getAllDoriStamp","code":0,"SealInfoArray":[]})"}
            << QVariantMap{{"sealListError", ""}} << none << QStringList{"updateSealModel"};

        // The type arrives as text and becomes a number. Text that is no number and a failed
        // answer both give 0, so the type of an earlier token does not stay.
        QTest::newRow("token type") << QVariantMap{}
                                    << QStringList{R"({"method":"getDoriType","code":0,"doriType":"1"})"}
                                    << QVariantMap{{"doriType", 1}} << none << none;
        QTest::newRow("token type not a number")
            << QVariantMap{{"doriType", 1}} << QStringList{R"({"method":"getDoriType","code":0,"doriType":"x"})"}
            << QVariantMap{{"doriType", 0}} << none << none;
        QTest::newRow("token type failure")
            << QVariantMap{{"doriType", 1}} << QStringList{R"({"method":"getDoriType","code":1,"doriType":"1"})"}
            << QVariantMap{{"doriType", 0}} << none << none;

        // "verifyPin" in the first map sends the request that this answer belongs to; without it
        // the answer would answer nothing.
        QTest::newRow("right PIN") << QVariantMap{{"doriStatus", 2}, {"verifyPin", "111111"}}
                                   << QStringList{R"({"method":"verifyPin","code":0,"message":"SUCCESS"})"}
                                   << QVariantMap{{"doriStatus", 3}} << none << QStringList{"verifyPinFinish SUCCESS"};
        // A refused PIN is followed by a fresh look at the token.
        const QStringList recheck{"getCurrentDeviceId", "isPinVerified"};
        QTest::newRow("wrong PIN") << QVariantMap{{"doriStatus", 2}, {"verifyPin", "111111"}}
                                   << QStringList{R"({"method":"verifyPin","code":1,"message":"PIN码错误，还剩5次"})"}
                                   << QVariantMap{{"doriStatus", 2}} << recheck
                                   << QStringList{"verifyPinFinish PIN码错误，还剩5次"};
        // This row and the next use two different wordings for a locked token, "锁定" and "锁死". Both
        // must set pinLocked, and the form still gets the service's own text.
        QTest::newRow("wrong PIN, last try")
            << QVariantMap{{"doriStatus", 2}, {"verifyPin", "111111"}}
            << QStringList{R"({"method":"verifyPin","code":1,"message":"密码不正确，错误次数已达上限，Dori已锁定"})"}
            << QVariantMap{{"pinLocked", true}} << recheck
            << QStringList{"verifyPinFinish 密码不正确，错误次数已达上限，Dori已锁定"};
        QTest::newRow("PIN locked") << QVariantMap{{"doriStatus", 2}, {"verifyPin", "111111"}}
                                    << QStringList{R"({"method":"verifyPin","code":1,"message":"PIN被锁死"})"}
                                    << QVariantMap{{"pinLocked", true}} << recheck
                                    << QStringList{"verifyPinFinish PIN被锁死"};
        // An English message is shown as "失败", and it says nothing of a lock.
        QTest::newRow("PIN failure in English")
            << QVariantMap{{"doriStatus", 2}, {"verifyPin", "111111"}}
            << QStringList{R"({"method":"verifyPin","code":1,"message":"Failed"})"} << QVariantMap{{"pinLocked", false}}
            << recheck << QStringList{"verifyPinFinish 失败"};

        // The answer names no token, so everything is read afresh to learn which one is current
        // now. A failed switch sends nothing, because the earlier token is still the one shown.
        QTest::newRow("token switched") << QVariantMap{} << QStringList{R"({"method":"matchDeviceId","code":0})"}
                                        << QVariantMap{} << kInitConnect << none;
        QTest::newRow("token switch failed")
            << QVariantMap{} << QStringList{R"({"method":"matchDeviceId","code":1})"} << QVariantMap{} << none << none;
        QTest::newRow("selected token")
            << QVariantMap{} << QStringList{R"({"method":"getCurrentDeviceId","code":0,"currentDevId":"T1"})"}
            << QVariantMap{{"deviceId", "T1"}} << none << none;
        // The service's version goes to the update check, not into a property of the manager.
        QTest::newRow("version") << QVariantMap{}
                                 << QStringList{R"({"method":"getVersion","code":0,"version":"1.0.0.1"})"}
                                 << QVariantMap{{"currentVersion", "1.0.0.1"}} << none << none;

        // With no token selected the new one may become current, so everything is read. In the
        // next row T1 is selected and stays so; a second token only changes the list of those on
        // offer, and getDeviceId is enough.
        QTest::newRow("token inserted, none selected")
            << QVariantMap{} << QStringList{R"({"status":1,"method":"doriStatusChanged","deviceId":"T2","code":0})"}
            << QVariantMap{} << kInitConnect << none;
        QTest::newRow("another token inserted")
            << QVariantMap{{"deviceId", "T1"}}
            << QStringList{R"({"status":1,"method":"doriStatusChanged","deviceId":"T2","code":0})"} << QVariantMap{}
            << QStringList{"getDeviceId"} << none;
        // 4294967295 is -1 as an unsigned 32-bit number. It does not fit into an int, and
        // QJsonValue::toInt would fall back to 0, the status of a removal; this row would then not
        // fail on its requests alone, but it fixes that such a status is accepted.
        QTest::newRow("status -1 counts as inserted")
            << QVariantMap{{"deviceId", "T1"}}
            << QStringList{R"({"status":4294967295,"method":"doriStatusChanged","deviceId":"T2","code":0})"}
            << QVariantMap{} << QStringList{"getDeviceId"} << none;
        // The removed token is the one shown, so all that is known of it is out of date and
        // everything is read again. Removing another one, as in the next row, only needs a new
        // list.
        QTest::newRow("selected token removed")
            << QVariantMap{{"deviceId", "T1"}}
            << QStringList{R"({"status":0,"method":"doriStatusChanged","deviceId":"T1","code":0})"} << QVariantMap{}
            << kInitConnect << none;
        QTest::newRow("another token removed")
            << QVariantMap{{"deviceId", "T1"}}
            << QStringList{R"({"status":0,"method":"doriStatusChanged","deviceId":"T2","code":0})"} << QVariantMap{}
            << QStringList{"getDeviceId"} << none;

        // Messages about signing reach every client of the connection. One with code 0 must not be
        // mistaken for a result that changes the token's state.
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
        // The map is sorted by key, so the properties are set in the order deviceId, doriStatus,
        // verifyPin, however a row lists them: the status is in place before the verification is
        // asked for. setProperty returns false for an unknown property, which makes a misspelt
        // name in a row fail.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (it.key() == "verifyPin")
                t.manager.verifyPin(it.value().toString());
            else
                QVERIFY(t.manager.setProperty(it.key().toUtf8(), it.value()));
        }
        // Only the recorded texts are cleared, not `unanswered`: the pending verifyPin of a row
        // still has to be found when its answer comes in the next line.
        t.requests.clear();
        for (const QString& result : results) t.receive(result);

        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (it.key() == "devIdList")
                QCOMPARE(t.manager.getDevIdList(), it.value().toStringList());
            else if (it.key() == "currentVersion")
                QCOMPARE(t.updater.currentVersion(), it.value().toString());
            else
                QCOMPARE(t.manager.property(it.key().toUtf8()), it.value());
        }
        // Whole lists are compared, so a request or signal too many fails the row just as a
        // missing one does.
        QCOMPARE(t.requests, requests);
        QCOMPARE(t.events, events);
    }

    void connectionEvents() {
        ManagerUnderTest t;
        // The manager starts connected, so the connection has to be lost first for a fresh connect
        // to be seen. It asks for the version ahead of the usual requests.
        t.manager.handleDoriEvents(WS_DISCONNECTED);
        t.manager.handleDoriEvents(WS_CONNECTED);
        QCOMPARE(t.requests, QStringList{"getVersion"} + kInitConnect);
        QCOMPARE(t.manager.doriStatus(), 0);

        t.manager.setDoriStatus(3);
        t.manager.setCn("Alice");
        t.requests.clear();
        t.manager.handleDoriEvents(WS_DISCONNECTED);
        QCOMPARE(t.manager.doriStatus(), 0);
        // Losing the connection resets the status alone; the certificate fields stay until an
        // answer replaces them. Nothing is sent either, as nobody would receive it.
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

        // The spies start after the first token has been loaded, so they count only what the
        // switch to B causes.
        QSignalSpy sn(&t.manager, &DoriManager::snChanged);
        QSignalSpy cn(&t.manager, &DoriManager::cnChanged);
        QSignalSpy sealModel(&t.manager, &DoriManager::updateSealModel);
        QSignalSpy sealError(&t.manager, &DoriManager::sealListErrorChanged);
        t.receive(R"({"method":"matchDeviceId","code":0})");
        t.receive(R"({"method":"getCurrentDeviceId","code":0,"currentDevId":"B"})");
        t.receive(R"({"method":"getCertInfo","code":1,"message":"no certificate"})");
        t.receive(R"({"method":"getAllDoriStamp","code":1,"message":"印章数据损坏"})");

        // One change means that the fields were cleared once, with no passing value in between.
        // The seal model, too, is told once, so that the view is not rebuilt twice for one
        // failure.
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
        // Clearing is a change like any other: cnChanged fires for "A" and for the empty name, but
        // not for the repeated "A".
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
        // The picture arrives as Base64 and is kept decoded. The second seal has no size, which
        // gives width 0, and its doriType 1 makes it a SEAL_GB38540.
        QCOMPARE(first[0]->imgData(), QByteArray::fromBase64("iVBORw0K"));
        QCOMPARE(first[0]->width(), 40);
        QCOMPARE(first[0]->height(), 30);
        QCOMPARE(first[0]->sealType(), SEAL_NORMAL);
        QCOMPARE(first[1]->width(), 0);
        QCOMPARE(first[1]->sealType(), SEAL_GB38540);
        // The ids are used without the braces that QUuid puts round its text by default.
        QVERIFY(!first[0]->sealId().contains('{'));
        QVERIFY(first[0]->sealId() != first[1]->sealId());

        t.receive(seals);
        const auto second = t.manager.getSealList();
        QCOMPARE(second.size(), 2);
        // The same seals get new ids with each list, so an id must not be kept beyond the list it
        // came from.
        QVERIFY(second[0]->sealId() != first[0]->sealId());
        QVERIFY(second[1]->sealId() != first[1]->sealId());
    }

    // Each action of the user: the request it sends first, and for the
    // change, the export and the seal writing, what follows once the
    // service names the token shown current.
    void userActionsSendTheirRequests() {
        ManagerUnderTest t;
        t.showT1();
        t.manager.verifyPin("123456");
        t.receive(R"({"method":"verifyPin","code":0,"message":"SUCCESS"})");
        t.manager.switchDev("T2");
        // Verifying and switching name their token in the request and go out at once. changePIN
        // carries no device id and acts on whichever token is current at the service, so it has to
        // be preceded by the question which one that is.
        QCOMPARE(t.requests,
                 QStringList({R"(verifyPin {"deviceId":"T1","pin":"123456"})", R"(matchDeviceId {"deviceId":"T2"})"}));
        t.requests.clear();
        t.manager.changePin("111111", "222222");
        QCOMPARE(t.requests, QStringList{"getCurrentDeviceId"});
        t.current("T1");
        // The second question goes out together with the step, without waiting for its answer. The
        // service answers in order, so its reply tells which token was current once the PIN had
        // been changed.
        QCOMPARE(t.requests, QStringList({"getCurrentDeviceId", R"(changePIN {"NewPIN":"222222","OldPIN":"111111"})",
                                          "getCurrentDeviceId"}));
    }

    // Each row: the job for T1 (shown), the token the service names before
    // the step, whether a token is inserted while the step runs, the token
    // it names after, the serial of the certificate an export receives;
    // then whether the step went out, the outcome and whether a file was
    // written.
    void jobsActOnlyOnTheTokenShown_data() {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("inserted");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("serial");
        QTest::addColumn<bool>("stepSent");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("written");
        const int own = 0x1A;
        // T2 is current when the job starts, so the step is never sent. `after` and `serial` play
        // no part in such rows.
        QTest::newRow("change, another token current before")
            << "change"
            << "T2" << false << "" << own << false
            << QStringLiteral("changePINFinish 1 当前Dori已切换为T2，PIN码未修改") << false;
        // An empty name means the token was pulled out or deselected. The text then cannot name
        // another token, unlike that of the row before.
        QTest::newRow("change, no token current before")
            << "change"
            << "" << false << "" << own << false << QStringLiteral("changePINFinish 1 Dori已拔出或已切换，PIN码未修改")
            << false;
        // The service reported success, yet T2 is current afterwards. Which token's PIN was
        // changed is uncertain, so the result is reported with code 1 and names T2, and the
        // success is not passed on.
        QTest::newRow("change, another token current after")
            << "change"
            << "T1" << false << "T2" << own << true
            << QStringLiteral("changePINFinish 1 PIN码修改的结果属于另一枚Dori：T2") << false;
        // T1 is current before and after, but with a token inserted in between, the service may
        // have worked on another one for a moment. Two matching names are not proof enough, so the
        // outcome counts as unknown.
        QTest::newRow("change, a token inserted meanwhile")
            << "change"
            << "T1" << true << "T1" << own << true
            << QStringLiteral("changePINFinish 1 Dori有插拔，PIN码修改的结果无法确认") << false;
        QTest::newRow("change, the token shown throughout")
            << "change"
            << "T1" << false << "T1" << own << true << QStringLiteral("changePINFinish 0 SUCCESS") << false;
        QTest::newRow("export, another token current before")
            << "export"
            << "T2" << false << "" << own << false << QStringLiteral("exportRefused 当前Dori已切换为T2，证书未导出")
            << false;
        QTest::newRow("export, another token current after")
            << "export"
            << "T1" << false << "T2" << own << true << QStringLiteral("exportRefused 证书属于另一枚Dori：T2，未导出")
            << false;
        QTest::newRow("export, a token inserted meanwhile")
            << "export"
            << "T1" << true << "T1" << own << true << QStringLiteral("exportRefused 收到的证书不属于当前Dori，未导出")
            << false;
        // The token checks both pass here; the serial alone gives the mismatch away, 2B against
        // the 1A shown. A certificate that is not the one on display must not be saved under its
        // name.
        QTest::newRow("export, a certificate of another serial")
            << "export"
            << "T1" << false << "T1" << 0x2B << true << QStringLiteral("exportRefused 收到的证书不属于当前Dori，未导出")
            << false;
        QTest::newRow("export, the token shown throughout")
            << "export"
            << "T1" << false << "T1" << own << true << QStringLiteral("saveCertFinish SUCCESS") << true;
        // Stopping before the first step leaves T1's seals untouched, which the text says. In the
        // two rows below, the seals have been cleared already, and the user is told to look at the
        // token or that it cannot be known.
        QTest::newRow("seal, another token current before")
            << "seal"
            << "T2" << false << "" << own << false << QStringLiteral("importSealFinish 当前Dori已切换为T2，章面未烧制")
            << false;
        QTest::newRow("seal, another token current after clearing")
            << "seal"
            << "T1" << false << "T2" << own << true
            << QStringLiteral("importSealFinish 烧制涉及另一枚Dori：T2，请检查其章面") << false;
        QTest::newRow("seal, a token inserted while clearing")
            << "seal"
            << "T1" << true << "T1" << own << true
            << QStringLiteral("importSealFinish Dori有插拔，无法确认章面烧制到哪枚Dori") << false;
    }

    void jobsActOnlyOnTheTokenShown() {
        QFETCH(QString, job);
        QFETCH(QString, before);
        QFETCH(bool, inserted);
        QFETCH(QString, after);
        QFETCH(int, serial);
        QFETCH(bool, stepSent);
        QFETCH(QString, event);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString certificateFile = dir.filePath("T1.cer");
        const QString picture = dir.filePath("seal.png");
        // The seal job needs a readable picture, or its outcome would be a reading failure instead
        // of the one in the row.
        QVERIFY(saveFile(picture, encoded("PNG")));
        ManagerUnderTest t;
        t.showT1();
        QString step, answer;
        if (job == "change") {
            t.manager.changePin("111111", "222222");
            step = "changePIN";
            answer = R"({"method":"changePIN","code":0,"message":"SUCCESS"})";
        } else if (job == "export") {
            t.manager.saveCertData(certificateFile, "T1");
            step = "getCertData";
            answer = certDataAnswer(serial);
        } else {
            t.manager.importSeal(picture, "Seal", "T1");
            step = "clearSeal";
            answer = R"({"method":"clearSeal","code":0,"message":"SUCCESS"})";
        }
        // All three jobs begin with the question for the current token and nothing else; the step
        // must not go out along with it. Only a PIN change makes the PIN forms busy.
        QCOMPARE(t.requests, QStringList{"getCurrentDeviceId"});
        QVERIFY(t.manager.pinBusy() == (job == "change"));
        t.current(before);
        // A prefix is enough, as the step may be followed by its parameters. Until `before` is
        // answered nothing of the step may have been sent.
        const bool sent = std::any_of(t.requests.cbegin(), t.requests.cend(),
                                      [&step](const QString& request) { return request.startsWith(step); });
        QCOMPARE(sent, stepSent);
        if (stepSent) {
            if (inserted) t.receive(R"({"status":1,"method":"doriStatusChanged","deviceId":"T3","code":0})");
            t.receive(answer);
            // The answer alone decides nothing: the outcome is told once the second question has
            // confirmed the token.
            QVERIFY(t.events.isEmpty());
            t.current(after);
        }
        QCOMPARE(t.events, QStringList{event});
        QCOMPARE(QFile::exists(certificateFile), written);
        QVERIFY(!t.manager.pinBusy());
        // No row gets as far as writing the picture: a doubt about the token at or after clearing
        // ends the job there.
        QCOMPARE(t.requests.filter("importSealWithName").size(), 0);
        // The token the service names is the one shown now.
        QCOMPARE(t.manager.deviceId(), stepSent ? after : before);
    }

    // Starts the job `job` for T1 with `file` as the export file or the seal
    // picture.
    static void startJob(ManagerUnderTest& t, const QString& job, const QString& file) {
        if (job == "change")
            t.manager.changePin("111111", "222222");
        else if (job == "export")
            t.manager.saveCertData(file, "T1");
        else
            t.manager.importSeal(file, "Seal", "T1");
    }

    // Each row: a job, how far it got when the connection was lost (the
    // answers it had, each after the service named T1), and what it says.
    void aLostConnectionEndsEveryRequest_data() {
        // In `answers` the word "current" stands for the service naming T1; anything else is
        // passed on as JSON.
        QTest::addColumn<QString>("job");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("event");
        QTest::newRow("change, before its step")
            << "change" << QStringList{} << QStringLiteral("changePINFinish 1 与服务的连接已断开，PIN码未修改");
        // Once the step is sent, the PIN may have been changed although no answer came. The text
        // must therefore not claim it unchanged, as it rightly does one row earlier.
        QTest::newRow("change, its step sent")
            << "change" << QStringList{"current"}
            << QStringLiteral("changePINFinish 1 与服务的连接已断开，PIN码修改的结果无法确认");
        QTest::newRow("export") << "export" << QStringList{"current"}
                                << QStringLiteral("exportRefused 与服务的连接已断开，证书未导出");
        // The seals are cleared and confirmed, and the question before the writing is still open.
        // The token is no longer as it was, so the outcome counts as unknown and not as "not
        // done".
        QTest::newRow("seal, its seals cleared")
            << "seal" << QStringList{"current", R"({"method":"clearSeal","code":0,"message":"SUCCESS"})", "current"}
            << QStringLiteral("importSealFinish 与服务的连接已断开，章面烧制的结果无法确认");
    }

    // The form is freed and the job told why; after reconnecting nothing of
    // it goes out, and its answers, should they come, serve nothing.
    void aLostConnectionEndsEveryRequest() {
        QFETCH(QString, job);
        QFETCH(QStringList, answers);
        QFETCH(QString, event);
        QTemporaryDir dir;
        const QString picture = dir.filePath("seal.png");
        QVERIFY(saveFile(picture, encoded("PNG")));
        ManagerUnderTest t;
        t.showT1();
        startJob(t, job, job == "seal" ? picture : dir.filePath("T1.cer"));
        for (const QString& answer : answers) answer == "current" ? t.current("T1") : t.receive(answer);
        // Copied before the connection goes, because these are the requests whose answers must
        // serve nothing later on.
        const QList<QPair<int, QString>> lost = t.unanswered;

        t.manager.handleDoriEvents(WS_DISCONNECTED);
        QCOMPARE(t.events, QStringList{event});
        QVERIFY(!t.manager.pinBusy());
        QVERIFY(!t.manager.jobRunning());

        t.requests.clear();
        t.manager.handleDoriEvents(WS_CONNECTED);
        QCOMPARE(t.requests, QStringList{"getVersion"} + kInitConnect);
        // Passed in under their old ids directly. receive() would look the method up among the
        // waiting requests and could pick one sent since reconnecting. The one object holds the
        // fields that any of these methods would need for a success, so an answer wrongly accepted
        // would have an effect to be seen.
        for (const auto& [id, method] : lost)
            t.manager.handleWSMessage(method, objectOf(R"({"code":0,"message":"SUCCESS","currentDevId":"T1"})"), id);
        QCOMPARE(t.requests, QStringList{"getVersion"} + kInitConnect);
        QCOMPARE(t.events, QStringList{event});
    }

    // Each row: a job asked for T1 while the connection is lost, or while an
    // export for T1 awaits its check; it sends nothing and says why.
    void aJobThatMayNotStartSendsNothing_data() {
        QTest::addColumn<QString>("job");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("event");
        const struct {
            const char* job;
            const char* signal;
            const char* notDone;
        } jobs[] = {{"change", "changePINFinish 1", "PIN码未修改"},
                    {"export", "exportRefused", "证书未导出"},
                    {"seal", "importSealFinish", "章面未烧制"}};
        // Three jobs in two situations give six rows. Without a connection the text says what was
        // not done; during another job it only asks for patience.
        for (const auto& [job, signal, notDone] : jobs) {
            QTest::addRow("%s, no connection", job)
                << job << false << QStringLiteral("%1 与服务的连接已断开，%2").arg(signal, notDone);
            QTest::addRow("%s during a job", job)
                << job << true << QStringLiteral("%1 上一项操作尚未完成，请稍候").arg(signal);
        }
    }

    void aJobThatMayNotStartSendsNothing() {
        QFETCH(QString, job);
        QFETCH(bool, connected);
        QFETCH(QString, event);
        QTemporaryDir dir;
        ManagerUnderTest t;
        t.showT1();
        // This export waits for its token check and so holds the one place for a job. The second
        // job has to be refused even if it is of another kind.
        if (connected)
            t.manager.saveCertData(dir.filePath("first.cer"), "T1");
        else
            t.manager.handleDoriEvents(WS_DISCONNECTED);
        t.requests.clear();
        startJob(t, job, dir.filePath("second"));
        QVERIFY(t.requests.isEmpty());
        QCOMPARE(t.events, QStringList{event});
        // The refusal leaves the first export running; without a connection there is no job at
        // all.
        QCOMPARE(t.manager.jobRunning(), connected);
    }

    // A file chosen after the connection was lost starts nothing; once
    // connected again, the next export is answered as its own.
    void anExportAfterReconnectingIsAnsweredAsItsOwn() {
        QTemporaryDir dir;
        const QString file = dir.filePath("T1.cer");
        ManagerUnderTest t;
        t.showT1();
        t.manager.handleDoriEvents(WS_DISCONNECTED);
        t.manager.saveCertData(file, "T1");
        t.manager.handleDoriEvents(WS_CONNECTED);
        // Answers the getCurrentDeviceId of the reconnecting. Left waiting, it would be the oldest
        // one and take the answer meant for the export's own first question.
        t.current("T1");
        // Drops the refusal of the first attempt, so that the final comparison sees the second
        // export alone.
        t.events.clear();
        t.manager.saveCertData(file, "T1");
        t.current("T1");
        t.receive(certDataAnswer(0x1A));
        t.current("T1");
        QCOMPARE(t.events, QStringList{"saveCertFinish SUCCESS"});
        QVERIFY(QFile::exists(file));
    }

    // The answer of a change of PIN shows once the change has ended: the
    // form that reads it is free, and takes a refusal as the answer to
    // what it sent rather than as a notice that it is still busy.
    void aChangeIsAnsweredOnceItHasEnded_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("old PIN refused") << R"({"method":"changePIN","code":-3,"message":"密码不正确，剩余次数5次"})";
        QTest::newRow("new PIN refused") << R"({"method":"changePIN","code":1,"message":"密码不能少于六位数"})";
        QTest::newRow("changed") << R"({"method":"changePIN","code":0,"message":"SUCCESS"})";
    }

    void aChangeIsAnsweredOnceItHasEnded() {
        QFETCH(QString, answer);
        ManagerUnderTest t;
        t.showT1();
        QStringList busyWhenAnswered;
        // The two flags are read inside the signal, at the moment the form hears of the outcome.
        // Checking them after the call would not show whether they were still set while it was
        // being told.
        QObject::connect(&t.manager, &DoriManager::changePINFinish, [&t, &busyWhenAnswered] {
            busyWhenAnswered << QStringLiteral("%1 %2").arg(t.manager.pinBusy()).arg(t.manager.jobRunning());
        });
        // The new PIN has five digits, as in the row where the service refuses one shorter than
        // six; the manager sends it and leaves the judgement to the service.
        t.manager.changePin("111111", "22222");
        t.current("T1");
        t.receive(answer);
        t.current("T1");
        QCOMPARE(busyWhenAnswered, QStringList{"0 0"});
    }

    // Another client selected T2 once T1's seals were cleared: the picture
    // is not written, onto T2 least of all, and T2 shows.
    void aSealIsWrittenOnlyOntoItsTokenCurrent() {
        QTemporaryDir dir;
        const QString picture = dir.filePath("seal.png");
        QVERIFY(saveFile(picture, encoded("PNG")));
        ManagerUnderTest t;
        t.showT1();
        t.manager.importSeal(picture, "Seal", "T1");
        t.current("T1");
        t.receive(R"({"method":"clearSeal","code":0,"message":"SUCCESS"})");
        // Two answers in a row for two questions: this one confirms that T1 was cleared, the next
        // one comes before the writing and finds T2. The gap between them is where another client
        // can switch tokens.
        t.current("T1");
        t.current("T2");
        QCOMPARE(t.requests.filter("importSealWithName").size(), 0);
        // The text has to say both things: T1 has lost its seals, and the new one is on no token.
        QCOMPARE(t.events,
                 QStringList{QStringLiteral("importSealFinish 当前Dori已切换为T2，T1的章面已清空，新章面未烧制")});
        QCOMPARE(t.manager.deviceId(), QString("T2"));
        QVERIFY(!t.manager.jobRunning());
    }

    // A failed answer names no token: the job goes no further.
    void failedCurrentTokenAnswerStopsTheJob() {
        ManagerUnderTest t;
        t.showT1();
        t.manager.saveCertData("/nowhere/T1.cer", "T1");
        // The answer lacks "currentDevId", so it is treated like one saying that no token is
        // current, not as a match with T1.
        t.receive(R"({"method":"getCurrentDeviceId","code":1,"message":"x"})");
        QCOMPARE(t.events, QStringList{QStringLiteral("exportRefused Dori已拔出或已切换，证书未导出")});
        QVERIFY(!t.requests.contains("getCertData"));
    }

    void sealImportReadsTheImageFile() {
        QTemporaryDir dir;
        const QString image = dir.filePath("seal.png");
        // The eight bytes of the PNG signature are no complete picture, but importSeal sends the
        // file's bytes without decoding them. They make the expected Base64 text short.
        QVERIFY(saveFile(image, QByteArray("\x89PNG\r\n\x1a\n", 8)));

        ManagerUnderTest t;
        t.showT1();
        t.manager.importSeal(image, QStringLiteral("公章"), "T1");
        t.current("T1");
        t.receive(R"({"method":"clearSeal","code":0,"message":"SUCCESS"})");
        // The first answer closes the check after clearing, the second opens the way for the
        // writing.
        t.current("T1");
        t.current("T1");
        // The full course of a seal writing: a question, the clearing with the question after it,
        // another question, then the picture with the last question behind it. The seals are
        // cleared first because the new picture is to replace them.
        QCOMPARE(t.requests,
                 QStringList({"getCurrentDeviceId", "clearSeal", "getCurrentDeviceId", "getCurrentDeviceId",
                              QStringLiteral(R"(importSealWithName {"data":"iVBORw0KGgo=","fileName":"公章"})"),
                              "getCurrentDeviceId"}));
        // The picture has been sent but not answered, so there is no outcome to tell yet.
        QVERIFY(t.events.isEmpty());
    }

    // Each row: the answers to the seal writing's steps, each step checked
    // before and after with the service naming T1; every outcome reads the
    // token's seals again.
    void sealWritingOutcomes_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("event");
        const QString cleared = R"({"method":"clearSeal","code":0,"message":"SUCCESS"})";
        // When clearing fails the job ends there, and the picture is not sent; the service's "x"
        // is replaced by a fixed text.
        QTest::newRow("clearing the seals failed") << QStringList{R"({"method":"clearSeal","code":1,"message":"x"})"}
                                                   << QStringLiteral("importSealFinish 清空印章失败");
        QTest::newRow("seal written") << QStringList{cleared,
                                                     R"({"method":"importSealWithName","code":0,"message":"SUCCESS"})"}
                                      << "importSealFinish SUCCESS";
        QTest::newRow("seal not written")
            << QStringList{cleared, R"({"method":"importSealWithName","code":1,"message":"空间不足"})"}
            << QStringLiteral("importSealFinish 空间不足");
        QTest::newRow("not written, in English")
            << QStringList{cleared, R"({"method":"importSealWithName","code":1,"message":"Failed"})"}
            << QStringLiteral("importSealFinish 失败");
        // The same as a successful clearing, but the test writes no picture file for this row.
        QTest::newRow("image file missing") << QStringList{cleared} << QStringLiteral("importSealFinish 读取印章失败");
    }

    void sealWritingOutcomes() {
        QFETCH(QStringList, answers);
        QFETCH(QString, event);
        QTemporaryDir dir;
        const QString picture = dir.filePath("seal.png");
        // The row for a missing file is told by its expected text; its picture is left unwritten.
        if (!event.endsWith(QStringLiteral("读取印章失败"))) QVERIFY(saveFile(picture, encoded("PNG")));
        ManagerUnderTest t;
        t.showT1();
        t.manager.importSeal(picture, "Seal", "T1");
        // Each step is framed by the answers to the questions before and after it. For two steps
        // that gives current, clearSeal, current, current, importSealWithName, current.
        for (const QString& answer : answers) {
            t.current("T1");
            t.receive(answer);
            t.current("T1");
        }
        // The list is read again even after a failure, since the clearing may have changed what
        // the token holds.
        QCOMPARE(t.requests.last(), QString("getAllDoriStamp"));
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
        const bool change = answer.contains("changePIN");
        ManagerUnderTest t;
        t.showT1();
        QSignalSpy busy(&t.manager, &DoriManager::pinBusyChanged);
        // A change is sent only after its token check, whereas a verification goes out at once.
        // After this branch exactly one PIN request is on its way in either row.
        if (change) {
            t.manager.changePin("111111", "222222");
            t.current("T1");
        } else {
            t.manager.verifyPin("111111");
        }
        QVERIFY(t.manager.pinBusy());
        t.manager.verifyPin("111111");
        t.manager.changePin("111111", "222222");
        t.manager.verifyPin("111111");
        // The filters are case-sensitive: "PIN" finds changePIN and "verifyPin" the verification,
        // while isPinVerified matches neither and is not counted.
        const auto pinRequests = [&t] {
            return t.requests.filter("PIN").size() + t.requests.filter("verifyPin").size();
        };
        QCOMPARE(pinRequests(), 1);

        t.receive(answer);
        if (change) t.current("T1");
        QVERIFY(!t.manager.pinBusy());
        // Busy went on once and off once. The three refused attempts did not touch it.
        QCOMPARE(busy.size(), 2);
        QCOMPARE(t.events, QStringList{event});
        t.manager.verifyPin("111111");
        // The freed form can send again, which makes the second request.
        QCOMPARE(pinRequests(), 2);
    }

    // An answer that does not come in time keeps the form busy: the try may
    // still be spent. The form is told, and shows the answer once it comes.
    void pinFormStaysBusyPastTheTimeLimit() {
        ManagerUnderTest t;
        t.manager.setDeviceId("T1");
        // A limit of 1 ms makes the notice come at once, while the answer is held back by the
        // test. finished.wait() runs the event loop that the timer needs.
        t.manager.setPinAnswerTimeoutMs(1);
        QSignalSpy finished(&t.manager, &DoriManager::verifyPinFinish);
        t.manager.verifyPin("111111");
        QVERIFY(finished.wait());
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("服务尚未应答，请稍候"));
        QVERIFY(t.manager.pinBusy());
        t.manager.verifyPin("111111");
        // Hiding the answers tells the manager that nobody reads them any more, but it does not
        // free the form: the service still has the try, and a second one sent now could cost
        // another.
        t.manager.hidePinAnswers();
        QVERIFY(t.manager.pinBusy());
        t.manager.verifyPin("111111");
        QCOMPARE(t.requests.filter("verifyPin").size(), 1);

        t.receive(R"({"method":"verifyPin","code":1,"message":"密码不正确，剩余次数4次"})");
        QVERIFY(!t.manager.pinBusy());
        // The late answer ends the busy state without a signal, because the answers were hidden in
        // the meantime. The one signal counted is the notice of the delay.
        QCOMPARE(finished.size(), 1);
    }

    // Each row: whether the change went out, or the token is still being
    // checked before it, when the service stops answering. The form is told
    // that the answer is late, at either step, and stays busy.
    void changePinFormStaysBusyPastTheTimeLimit_data() {
        QTest::addColumn<bool>("sent");
        QTest::newRow("token check") << false;
        QTest::newRow("change") << true;
    }

    void changePinFormStaysBusyPastTheTimeLimit() {
        QFETCH(bool, sent);
        ManagerUnderTest t;
        t.showT1();
        t.manager.setPinAnswerTimeoutMs(1);
        QSignalSpy finished(&t.manager, &DoriManager::changePINFinish);
        t.manager.changePin("111111", "222222");
        // Without this answer the change is still waiting for its token check and has not been
        // sent.
        if (sent) t.current("T1");
        QVERIFY(finished.wait());
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("服务尚未应答，请稍候"));
        // Code -3 is the service's refusal of the old PIN. The notice of a delay must not carry
        // it, or the form would blame the PIN.
        QVERIFY(finished.at(0).at(0).toInt() != -3);
        QVERIFY(t.manager.pinBusy());
        t.manager.changePin("111111", "222222");
        QCOMPARE(t.requests.filter("changePIN").size(), sent ? 1 : 0);

        // Its form closed: a change not sent yet goes nowhere when the
        // answer comes; one sent is still awaited, and only a lost
        // connection frees the form before its answer.
        t.manager.cancelPinChange();
        // Cancelling ends the job when only the question was sent. A change already sent cannot be
        // taken back, so its job goes on.
        QCOMPARE(t.manager.jobRunning(), sent);
        if (sent) {
            t.manager.handleDoriEvents(WS_DISCONNECTED);
        } else {
            // The late answer to the question must not send the change after all, so the list
            // still holds just that question.
            t.current("T1");
            QCOMPARE(t.requests, QStringList{"getCurrentDeviceId"});
        }
        QVERIFY(!t.manager.pinBusy());
    }

    // A refused PIN may have logged the token out: "isPinVerified" is read
    // again, and the PIN page shows with the refusal when it has.
    void refusedPinChangeShowsWhetherTheTokenIsStillVerified_data() {
        QTest::addColumn<int>("verifiedCode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("events");
        const QString refusal = QStringLiteral("密码不正确，剩余次数5次");
        QTest::newRow("logged out") << 1 << 2
                                    << QStringList{"changePINFinish -3 " + refusal, "pinLoggedOut " + refusal};
        QTest::newRow("still verified") << 0 << 3 << QStringList{"changePINFinish -3 " + refusal};
    }

    void refusedPinChangeShowsWhetherTheTokenIsStillVerified() {
        QFETCH(int, verifiedCode);
        QFETCH(int, status);
        QFETCH(QStringList, events);
        ManagerUnderTest t;
        t.showT1();
        t.manager.changePin("111111", "222222");
        t.current("T1");
        t.receive(R"({"method":"changePIN","code":-3,"message":"密码不正确，剩余次数5次"})");
        t.current("T1");
        // The refusal ends with two fresh questions, first for the current token and then for its
        // PIN state; the test answers both below.
        QCOMPARE(t.requests.mid(t.requests.size() - 2), QStringList({"getCurrentDeviceId", "isPinVerified"}));
        t.current("T1");
        t.receive(QStringLiteral(R"({"method":"isPinVerified","code":%1,"message":"x"})").arg(verifiedCode));
        QCOMPARE(t.manager.doriStatus(), status);
        // The order matters: the change is answered first, and pinLoggedOut follows once the token
        // is known to be logged out. It repeats the refusal's text, so that the PIN page can show
        // why it has appeared.
        QCOMPARE(t.events, events);
    }

    // Each row: what happens while a verification for T1 is on its way,
    // then T1's answer; the answer shows only where the form still waits
    // for it, and the form stays busy while T1 is shown and the answer may
    // still come.
    // A token answered as locked may be unblocked or verified by another
    // client: whatever may have changed it frees the forms and reads again
    // whether its PIN is verified.
    void lockedPinIsReadAgainWhenTheTokenMayHaveChanged_data() {
        // An empty event stands for the form's own request through readPinStateAgain; the other
        // rows pass in a message of the service.
        QTest::addColumn<QString>("event");
        QTest::newRow("the form asks") << QString();
        QTest::newRow("another token inserted")
            << R"({"method":"doriStatusChanged","code":0,"status":1,"deviceId":"T2"})";
        QTest::newRow("another token removed")
            << R"({"method":"doriStatusChanged","code":0,"status":0,"deviceId":"T2"})";
    }

    void lockedPinIsReadAgainWhenTheTokenMayHaveChanged() {
        QFETCH(QString, event);
        ManagerUnderTest t;
        t.showT1();
        t.manager.setDoriStatus(2);
        t.manager.verifyPin("111111");
        t.receive(R"({"method":"verifyPin","code":1,"message":"PIN被锁死"})");
        t.current("T1");
        // Answers the check that follows the refusal. "Not verified" does not lift the lock, which
        // is what the next line relies on.
        t.receive(R"({"method":"isPinVerified","code":1,"message":"用户没有登录"})");
        QVERIFY(t.manager.pinLocked());
        t.requests.clear();

        if (event.isEmpty())
            t.manager.readPinStateAgain();
        else
            t.receive(event);
        QVERIFY(!t.manager.pinLocked());
        // The last request is compared and not the whole list, because the insertion or removal of
        // another token also asks for the device list.
        QVERIFY2(t.requests.endsWith(QStringLiteral("isPinVerified")), qPrintable(t.requests.join(", ")));
        t.current("T1");
        t.receive(R"({"method":"isPinVerified","code":0,"message":"SUCCESS"})");
        // Another client has verified the PIN meanwhile: the token goes to status 3 without the
        // user entering anything here.
        QCOMPARE(t.manager.doriStatus(), 3);
    }

    void pinAnswersReachOnlyTheirForm_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("status");
        const QString wrong = R"({"method":"verifyPin","code":1,"message":"密码不正确，剩余次数5次"})";
        const QString right = R"({"method":"verifyPin","code":0,"message":"SUCCESS"})";
        // The answer belongs to T1 while T2 is shown. Even a right PIN must not make T2 look
        // verified, so its status stays 2.
        QTest::newRow("another token shown, wrong PIN") << "token" << wrong << QStringList{} << 2;
        QTest::newRow("another token shown, right PIN") << "token" << right << QStringList{} << 2;
        QTest::newRow("window hidden, wrong PIN") << "hide" << wrong << QStringList{} << 2;
        // Hiding the window only silences the signal. The answer is still true of the token shown,
        // so the status does become 3.
        QTest::newRow("window hidden, right PIN") << "hide" << right << QStringList{} << 3;
        // The answer of a request sent on a lost connection serves nothing.
        QTest::newRow("connection lost") << "disconnect" << wrong << QStringList{} << 0;
    }

    void pinAnswersReachOnlyTheirForm() {
        QFETCH(QString, step);
        QFETCH(QString, answer);
        QFETCH(QStringList, events);
        QFETCH(int, status);
        ManagerUnderTest t;
        t.manager.setDeviceId("T1");
        t.manager.setDoriStatus(2);
        // Locks T1 first, to show which of the steps lifts the lock: only showing another token
        // does. The second verification is sent in spite of the lock.
        t.manager.verifyPin("000000");
        t.receive(R"({"method":"verifyPin","code":1,"message":"PIN被锁死"})");
        QVERIFY(t.manager.pinLocked());
        t.events.clear();
        t.manager.verifyPin("111111");
        if (step == "token")
            t.manager.setDeviceId("T2");
        else if (step == "hide")
            t.manager.hidePinAnswers();
        else
            t.manager.handleDoriEvents(WS_DISCONNECTED);
        // With another token shown or the connection lost, no form waits for this answer any more.
        // With the window merely hidden it is still to come, and the form stays busy.
        QCOMPARE(t.manager.pinBusy(), step == "hide");
        QCOMPARE(t.manager.pinLocked(), step != "token");

        t.receive(answer);
        QCOMPARE(t.events, events);
        QCOMPARE(t.manager.doriStatus(), status);
        QVERIFY(!t.manager.pinBusy());
    }

    // An export or a seal writing whose dialog was opened for a token no
    // longer shown sends nothing.
    void exportAndSealWritingForATokenNoLongerShown_data() {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("event");
        QTest::newRow("export") << "export" << QStringLiteral("exportRefused Dori已拔出或已切换，证书未导出");
        QTest::newRow("seal") << "seal" << QStringLiteral("importSealFinish Dori已拔出或已切换，章面未烧制");
    }

    void exportAndSealWritingForATokenNoLongerShown() {
        QFETCH(QString, job);
        QFETCH(QString, event);
        ManagerUnderTest t;
        // T2 is on display while both jobs are asked for T1, as when a file dialog stayed open
        // during a switch. The job compares the two ids before anything else, so neither file is
        // touched and no question is sent.
        t.manager.setDeviceId("T2");
        t.requests.clear();
        if (job == "export")
            t.manager.saveCertData("/nowhere/T1.cer", "T1");
        else
            t.manager.importSeal("/nowhere/seal.png", "Seal", "T1");
        QVERIFY(t.requests.isEmpty());
        QCOMPARE(t.events, QStringList{event});
    }

    void certificateExport_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("written");

        // saveCertFinish reports the success and also the failures of writing and of the service.
        // A certificate that is not the token's goes through exportRefused instead.
        QTest::newRow("written as Base64 text")
            << "cert.cer" << certDataAnswer(0x1A) << "saveCertFinish SUCCESS" << true;
        QTest::newRow("folder missing") << "missing/cert.cer" << certDataAnswer(0x1A)
                                        << QStringLiteral("saveCertFinish 写入文件失败") << false;
        QTest::newRow("service failure") << "cert.cer"
                                         << R"({"method":"getCertData","code":1,"message":"无证书"})"
                                         << QStringLiteral("saveCertFinish 无证书") << false;
        // "QUJD" is valid Base64 for the three letters ABC but no certificate. It has no serial to
        // compare, so it is refused like one of another token.
        QTest::newRow("no certificate")
            << "cert.cer"
            << R"({"method":"getCertData","code":0,"message":"SUCCESS","Base64CertData":"QUJD"})"
            << QStringLiteral("exportRefused 收到的证书不属于当前Dori，未导出") << false;
    }

    void certificateExport() {
        QFETCH(QString, file);
        QFETCH(QString, result);
        QFETCH(QString, event);
        QFETCH(bool, written);

        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        ManagerUnderTest t;
        t.showT1();
        t.manager.saveCertData(path, "T1");
        t.current("T1");
        t.receive(result);
        t.current("T1");
        QCOMPARE(t.events, QStringList{event});
        QCOMPARE(QFile::exists(path), written);
        if (written) {
            QByteArray content;
            QVERIFY(readFile(path, content));
            // The file holds the service's Base64 text exactly as received, neither decoded nor
            // given header lines.
            QCOMPARE(content, objectOf(result).value("Base64CertData").toString().toLatin1());
        }
    }

    // Replaces an earlier file's content rather than adding to it.
    void certificateExportReplacesAnEarlierFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("cert.cer");
        // Far longer than the certificate, so that any remainder of the old content would show in
        // the comparison.
        QVERIFY(saveFile(path, QByteArray(100000, 'x')));
        ManagerUnderTest t;
        t.showT1();
        t.manager.saveCertData(path, "T1");
        t.current("T1");
        const QString answer = certDataAnswer(0x1A);
        t.receive(answer);
        t.current("T1");
        QByteArray content;
        QVERIFY(readFile(path, content));
        QCOMPARE(content, objectOf(answer).value("Base64CertData").toString().toLatin1());
    }

    void fileSizeInKib_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<double>("kib");
        // 128000 / 1024 is 125. The value for a single byte is a power of two, which float and
        // double both hold exactly, so the comparison needs no tolerance.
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
        // -1 means that no file is written; a missing file and an empty one both count as size 0.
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
        // A BMP decodes without trouble, but only PNG and JPEG are accepted, so the format has to
        // be checked along with the decoding.
        QTest::newRow("BMP") << encoded("BMP") << false;
        QTest::newRow("text") << QByteArray("not a picture at all") << false;
        QTest::newRow("PNG signature only") << QByteArray("\x89PNG\r\n\x1a\n", 8) << false;
        // 40 bytes hold the signature and the whole header of the picture, 33 bytes, but not its
        // pixels. A check of the header alone would accept it.
        QTest::newRow("PNG cut short") << encoded("PNG").left(40) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void sealPictureIsJudgedByContent() {
        QFETCH(QByteArray, content);
        QFETCH(bool, picture);
        QTemporaryDir dir;
        const QString path = dir.filePath("seal.png");
        // The file is called seal.png in every row, so the name gives no hint of the content.
        QVERIFY(saveFile(path, content));
        ManagerUnderTest t;
        QCOMPARE(t.manager.isSealPicture(path), picture);
        QVERIFY(!t.manager.isSealPicture(dir.filePath("missing.png")));
    }

    void fileHelpers() {
        QTemporaryDir dir;
        QByteArray data("untouched");
        QVERIFY(!readFile(dir.filePath("missing"), data));
        // A failed read leaves the caller's data alone. Reading an empty file, below, is a success
        // and empties it; the return value is the only way to tell the two apart.
        QCOMPARE(data, QByteArray("untouched"));

        QVERIFY(saveFile(dir.filePath("empty"), {}));
        QVERIFY(readFile(dir.filePath("empty"), data));
        QVERIFY(data.isEmpty());

        // Saving does not create missing folders, so a wrong path leaves no trace on the disk.
        QVERIFY(!saveFile(dir.filePath("no/such/folder/f"), "x"));
        QVERIFY(!QFileInfo::exists(dir.filePath("no")));
    }

    // The common name comes from the token: whatever it holds, the export
    // file stays a file of the desktop folder.
    void savePathStaysOnTheDesktop_data() {
        QTest::addColumn<QString>("cn");
        QTest::addColumn<QString>("fileName");
        // Slashes, backslashes and control characters are removed and the rest is kept.
        // "../../etc/cron.d/x" becomes "....etccron.dx": the dots may stay, since without a
        // separator they cannot lead to another folder.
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
        // Set up before the path is asked for, because the desktop folder is looked up below HOME.
        // The folder is created, as a missing one would be passed over for another.
        const TemporaryHome home({"Desktop"});
        ManagerUnderTest t;
        t.manager.setCn(cn);
        QCOMPARE(t.manager.getSavePath(), home.path() + "/Desktop/" + fileName);
    }

    // The proposed file lies in a folder that exists.
    void savePathFallsBackFromAMissingDesktop_data() {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("folder");
        // The order of choice is the desktop, then the documents folder, then the home folder
        // itself, for which the expected folder is empty.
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
        // openLogDir takes the folder from the installed settings, so the defaults are installed
        // to make the result independent of settings files on the machine.
        LumetteSettings::install(LumetteSettings::defaults());
        ManagerUnderTest t;
        t.manager.openLogDir();
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // The recording desktop notes the request without opening anything. The logs are opened as
        // a folder, so the list of opened files must stay empty.
        QCOMPARE(t.desktop.log->openedFolders, QStringList{data + "/corvane/app/Logs"});
        QVERIFY(t.desktop.log->openedFiles.isEmpty());
    }
};

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(DoriManagerTest)
#include "DoriManagerTest.moc"
