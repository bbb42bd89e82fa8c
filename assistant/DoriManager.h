#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantHash>

#include <functional>

#include "Desktop.h"
#include "DoriEvents.h"
#include "DoriSeal.h"
#include "PendingRequests.h"
#include "TokenJob.h"

class UpdateVersion;

// The assistant's model of the token and its side of the service protocol:
// user actions become requests, received results become property changes
// and result signals. Runs on the GUI thread.
class DoriManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(int doriStatus READ doriStatus WRITE setDoriStatus NOTIFY doriStatusChanged)
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY deviceIdChanged)
    Q_PROPERTY(QString cn READ cn WRITE setCn NOTIFY cnChanged)
    Q_PROPERTY(QString sn READ sn WRITE setSn NOTIFY snChanged)
    Q_PROPERTY(QString idNo READ idNo WRITE setIdNo NOTIFY idNoChanged)
    Q_PROPERTY(QString userDN READ userDN WRITE setUserDN NOTIFY userDNChanged)
    Q_PROPERTY(QString issuerDN READ issuerDN WRITE setIssuerDN NOTIFY issuerDNChanged)
    Q_PROPERTY(QString startT READ startT WRITE setStartT NOTIFY startTChanged)
    Q_PROPERTY(QString endT READ endT WRITE setEndT NOTIFY endTChanged)
    Q_PROPERTY(QString certAlgType READ certAlgType WRITE setCertAlgType NOTIFY certAlgTypeChanged)
    Q_PROPERTY(bool isOverdue READ isOverdue WRITE setIsOverdue NOTIFY isOverdueChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(int certStatus READ certStatus WRITE setCertStatus NOTIFY certStatusChanged)
    Q_PROPERTY(bool hasGMSeal READ hasGMSeal WRITE setHasGMSeal NOTIFY hasGMSealChanged)
    Q_PROPERTY(int doriType READ doriType WRITE setDoriType NOTIFY doriTypeChanged)
    // Why the seal list could not be read; empty while it could.
    Q_PROPERTY(QString sealListError READ sealListError WRITE setSealListError NOTIFY sealListErrorChanged)
    // A "verifyPin" or "changePIN" for the token shown is on its way: the
    // PIN forms send nothing more.
    Q_PROPERTY(bool pinBusy READ pinBusy NOTIFY pinBusyChanged)
    // The last PIN answer for the token shown says that its PIN is locked,
    // and nothing since may have unblocked it.
    Q_PROPERTY(bool pinLocked READ pinLocked NOTIFY pinLockedChanged)
    // A change of PIN, an export or a seal writing is under way: another
    // one is refused until it ends.
    Q_PROPERTY(bool jobRunning READ jobRunning NOTIFY jobRunningChanged)

public:
    // The process-wide instance, reporting the service's version to the
    // process-wide UpdateVersion and acting on the real desktop.
    static DoriManager* getInstance();

    DoriManager(UpdateVersion& updater, Desktop desktop);

    int doriStatus() const { return m_doriStatus; }
    QString deviceId() const { return m_deviceId; }
    QString cn() const { return m_cn; }
    QString sn() const { return m_sn; }
    QString idNo() const { return m_idNo; }
    QString userDN() const { return m_userDN; }
    QString issuerDN() const { return m_issuerDN; }
    QString startT() const { return m_startT; }
    QString endT() const { return m_endT; }
    QString certAlgType() const { return m_certAlgType; }
    bool isOverdue() const { return m_isOverdue; }
    QString port() const { return m_port; }
    int certStatus() const { return m_certStatus; }
    bool hasGMSeal() const { return m_hasGMSeal; }
    int doriType() const { return m_doriType; }
    QString sealListError() const { return m_sealListError; }
    bool pinBusy() const { return m_pinBusy; }
    bool pinLocked() const { return m_pinLocked; }
    bool jobRunning() const { return m_jobRunning; }
    // How long a PIN form waits for each answer.
    void setPinAnswerTimeoutMs(int ms) { m_pending.setAnswerTimeoutMs(ms); }

    QList<QSharedPointer<DoriSeal>> getSealList() const { return m_sealList; }
    QStringList getDevIdList() const { return m_devIdList; }

signals:
    void cnChanged(QString cn);
    void snChanged(QString sn);
    void deviceIdChanged(QString deviceId);
    void idNoChanged(QString deviceId);
    void userDNChanged(QString deviceId);
    void issuerDNChanged(QString deviceId);
    void startTChanged(QString deviceId);
    void endTChanged(QString deviceId);
    void certAlgTypeChanged(QString deviceId);
    void isOverdueChanged(bool deviceId);
    void portChanged(QString deviceId);
    void updateSealModel();
    void updateDevIdModel();
    void doriStatusChanged(int state);
    void certStatusChanged(int state);
    void hasGMSealChanged(bool state);
    void doriTypeChanged(int state);
    void sealListErrorChanged(QString error);
    void pinBusyChanged(bool busy);
    void pinLockedChanged(bool locked);
    void jobRunningChanged(bool running);
    void importSealFinish(QString res);
    void verifyPinFinish(QString res);
    void changePINFinish(int code, QString res);
    void saveCertFinish(QString res);
    // An export that wrote nothing because its token was not the one acted on.
    void exportRefused(QString reason);
    // A refused PIN logged the token out; `res` is the refusal.
    void pinLoggedOut(QString res);
    // Every request, under an id of its own that its answer carries back.
    void sendWSMsgSignal(QString method, QVariantHash params, int id);

public slots:
    void handleDoriEvents(DoriEvents event);
    // `id` 0: a message of the service's own (a push), taken by its method;
    // otherwise the answer to the request sent under `id`.
    void handleWSMessage(QString method, QJsonObject result, int id = 0);

    void setCn(QString cn);
    void setSn(QString sn);
    void setDeviceId(QString deviceId);
    void setIsOverdue(bool isOverdue);
    void setStartT(QString startT);
    void setEndT(QString endT);
    void setIdNo(QString idNo);
    void setUserDN(QString userDN);
    void setIssuerDN(QString issuerDN);
    void setCertAlgType(QString certAlgType);
    void setPort(QString port);
    void setDoriStatus(int doriStatus);
    void setCertStatus(int certStatus);
    void setHasGMSeal(bool hasGMSeal);
    void setDoriType(int doriType);
    void setSealListError(QString error);

public:
    Q_INVOKABLE void verifyPin(QString pin);
    Q_INVOKABLE void changePin(QString oldPin, QString newPin);
    // Sends nothing, and says why, unless `deviceId` is still the token shown.
    Q_INVOKABLE void saveCertData(QString filePath, QString deviceId);
    Q_INVOKABLE void openLogDir();
    Q_INVOKABLE QString getSavePath();
    Q_INVOKABLE void switchDev(QString devId);
    // Sends nothing, and says why, unless `deviceId` is still the token shown.
    Q_INVOKABLE void importSeal(QString sealPath, QString sealName, QString deviceId);
    // Answers still to come are not shown; the forms stay busy until they come.
    Q_INVOKABLE void hidePinAnswers();
    // The change-PIN form closed: a change not sent yet is dropped.
    Q_INVOKABLE void cancelPinChange();
    // The token's PIN may have changed elsewhere since it was last answered:
    // the last lock answer no longer holds, and whether it is verified is
    // read again.
    Q_INVOKABLE void readPinStateAgain();
    Q_INVOKABLE double getFileSize(QString path);
    Q_INVOKABLE bool isSealPicture(QString path);

private:
    using Handler = std::function<void(const QJsonObject&)>;
    using Purpose = PendingRequests::Purpose;

    void send(const QString& method, const QVariantHash& params = {});
    void sendRequest(const PendingRequests::Request& request, const QVariantHash& params = {});
    void sendJobRequest(const QString& method, Purpose purpose, const QVariantHash& params = {});
    void answer(const PendingRequests::Request& request, const QJsonObject& result);
    void forgetConnection();
    void initConnect();
    void checkCertStatus();
    void insertDori(const QString& id);
    void removeDori(const QString& id);
    void readOtherTokens();
    void endSealWriting(const QString& outcome);
    void setPinLocked(bool locked);
    void reportPinLate(PendingRequests::Form form);
    void updateJobState();
    void readCurrentTokenAndPinVerified();
    void recheckPinVerified(const QString& refusal);
    void queryCurrentToken(Purpose purpose);
    void showCurrentToken(const QString& current);
    bool jobRefused(TokenJob::Kind kind, const QString& deviceId);
    void startJob(TokenJob::Kind kind, const QString& deviceId, const QString& method, const QVariantHash& params = {});
    void sendStep();
    void checkBeforeStep(const QString& current);
    void checkAfterStep(const QString& current);
    void handleStepAnswer(const TokenJob& step);
    void endJobShowing(const QString& current, const QString& text);
    TokenJob::Kind endJob();
    void reportJobOutcome(TokenJob::Kind kind, const QString& text);
    void tellJobOutcome(TokenJob::Kind kind, const QString& text);
    void clearCertificate();
    void replaceSealList(QList<QSharedPointer<DoriSeal>> seals, bool hasGMSeal, const QString& error);

    void handleDoriStatusChange(const QJsonObject& result);
    void handleDoriCertInfo(const QJsonObject& result);
    void handleDoriSealList(const QJsonObject& result);
    void handleDoriDeviceIdList(const QJsonObject& result);
    void handleDoriIsPinVerified(const QJsonObject& result);
    void handleDoriVerifyPin(const PendingRequests::Request& request, const QJsonObject& result);
    void handleDoriChangePIN(const QJsonObject& result, bool shown);
    void handleDoriMatchDeviceId(const QJsonObject& result);
    void handleDoriGetCertData(const QJsonObject& result);
    void handleDoriGetCurrentDevId(Purpose purpose, int job, const QJsonObject& result);
    void handleDoriGetVersion(const QJsonObject& result);
    void handleDoriClearSeal(const QJsonObject& result);
    void handleDoriImportSeal(const QJsonObject& result);
    void handleDoriCertValidity(const QJsonObject& result);
    void handleDoriGetDoriType(const QJsonObject& result);

    int m_doriStatus = 0;
    QString m_deviceId;
    QString m_cn;
    QString m_sn;
    QString m_idNo;
    QString m_userDN;
    QString m_issuerDN;
    QString m_startT;
    QString m_endT;
    QString m_certAlgType;
    bool m_isOverdue = false;
    QString m_port;
    int m_certStatus = 0;
    bool m_hasGMSeal = false;
    int m_doriType = 0;
    QString m_sealListError;

    bool m_pinLocked = false;
    bool m_pinBusy = false;
    bool m_jobRunning = false;
    // Between WS_CONNECTED and WS_DISCONNECTED: only then does a request go out.
    bool m_connected = false;
    PendingRequests m_pending;
    // The refusal of the last PIN answer, until "isPinVerified" is read again.
    QString m_pinRefusal;
    TokenJob m_job;
    int m_jobSerial = 0;

    QString m_exportPath;
    QString m_sealPath;
    QString m_sealName;
    QList<QSharedPointer<DoriSeal>> m_sealList;
    QStringList m_devIdList;
    QHash<QString, Handler> m_handlers;

    UpdateVersion& m_updater;
    Desktop m_desktop;
};
