#include "DoriManager.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <QUuid>

#include <utility>

#include "CertificateSerial.h"
#include "FileUtils.h"
#include "LumetteSettings.h"
#include "PropertySetter.h"
#include "SafeFileName.h"
#include "SealPicture.h"
#include "UpdateVersion.h"

namespace {

const QString kSuccess = QStringLiteral("SUCCESS");
const QString kClearSealFailed = QStringLiteral("清空印章失败");
const QString kReadSealFailed = QStringLiteral("读取印章失败");
const QString kWriteFileFailed = QStringLiteral("写入文件失败");
// The reason given for a failed seal list reply that carries none.
const QString kUnknownError = QStringLiteral("未知错误");
const QString kPinAnswerLate = QStringLiteral("服务尚未应答，请稍候");
// The error table's texts shown in place of a service text in English.
const QString kFailed = QStringLiteral("失败");
const QString kReadFailed = QStringLiteral("读文件失败");
const QString kPinLockedText = QStringLiteral("PIN被锁死");
const QString kLockedByLastTry = QStringLiteral("，错误次数已达上限，Dori已锁定");

// A missing or non-integral "code" counts as 0.
int codeOf(const QJsonObject& result) { return result.value(QStringLiteral("code")).toInt(0); }

QString textOf(const QJsonObject& result, const char* key) { return result.value(QLatin1String(key)).toString(); }

// The text before the first "+": a time without its zone offset.
QString withoutZone(const QString& time) { return time.section(QLatin1Char('+'), 0, 0); }

// The desktop when it exists, else the documents folder, else home: a save
// dialog opened on a missing folder loses the proposed name.
QString exportFolder() {
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
    return QDir::homePath();
}

// A service text as the user may read it: the library's own English texts
// (such as "Failed") give way to the error table's `fallback`.
QString shownText(const QString& message, const QString& fallback) {
    if (message == kSuccess) return message;
    for (const QChar c : message)
        if (c.unicode() > 0x7f) return message;
    return message.isEmpty() ? message : fallback;
}

bool saysPinLocked(const QString& message) { return message == kPinLockedText || message.endsWith(kLockedByLastTry); }

// One attribute per line.
QString onePerLine(const QString& dn) { return QString(dn).replace(QLatin1Char(','), QLatin1Char('\n')); }

}  // namespace

DoriManager* DoriManager::getInstance() {
    static DoriManager instance(*UpdateVersion::getInstance(), Desktop::system());
    return &instance;
}

DoriManager::DoriManager(UpdateVersion& updater, Desktop desktop) : m_updater(updater), m_desktop(std::move(desktop)) {
    const std::pair<const char*, void (DoriManager::*)(const QJsonObject&)> table[] = {
        {"doriStatusChanged", &DoriManager::handleDoriStatusChange},
        {"getCertInfo", &DoriManager::handleDoriCertInfo},
        {"getAllDoriStamp", &DoriManager::handleDoriSealList},
        {"getDeviceId", &DoriManager::handleDoriDeviceIdList},
        {"isPinVerified", &DoriManager::handleDoriIsPinVerified},
        {"matchDeviceId", &DoriManager::handleDoriMatchDeviceId},
        {"getVersion", &DoriManager::handleDoriGetVersion},
        {"certValidity", &DoriManager::handleDoriCertValidity},
        {"getDoriType", &DoriManager::handleDoriGetDoriType},
    };
    for (const auto& [method, handler] : table)
        m_handlers.insert(QLatin1String(method),
                          [this, handler = handler](const QJsonObject& result) { (this->*handler)(result); });
    // A token named current without being asked for is the one to show.
    m_handlers.insert(QStringLiteral("getCurrentDeviceId"),
                      [this](const QJsonObject& result) { handleDoriGetCurrentDevId(Purpose::Show, 0, result); });
    connect(&m_pending, &PendingRequests::listChanged, this, &DoriManager::updateJobState);
    connect(&m_pending, &PendingRequests::answerLate, this, &DoriManager::reportPinLate);
}

void DoriManager::setCn(QString cn) { assignProperty(this, m_cn, cn, &DoriManager::cnChanged); }

void DoriManager::setSn(QString sn) { assignProperty(this, m_sn, sn, &DoriManager::snChanged); }

// Nothing started for the token shown before carries over to another one.
void DoriManager::setDeviceId(QString deviceId) {
    if (deviceId == m_deviceId) return;
    m_job.tokensMoved();
    setPinLocked(false);
    assignProperty(this, m_deviceId, deviceId, &DoriManager::deviceIdChanged);
    updateJobState();
    // The token shown is no other token to switch to, even before the list
    // is read again.
    if (m_devIdList.removeAll(deviceId) > 0) emit updateDevIdModel();
}

// A change of PIN keeps the forms busy from the check before it to its answer.
void DoriManager::updateJobState() {
    const bool busy = m_pending.pinBusyFor(m_deviceId) || m_job.kind() == TokenJob::Kind::ChangePin;
    assignProperty(this, m_pinBusy, busy, &DoriManager::pinBusyChanged);
    assignProperty(this, m_jobRunning, m_job.running(), &DoriManager::jobRunningChanged);
}

void DoriManager::setPinLocked(bool locked) {
    assignProperty(this, m_pinLocked, locked, &DoriManager::pinLockedChanged);
}

void DoriManager::setIsOverdue(bool isOverdue) {
    assignProperty(this, m_isOverdue, isOverdue, &DoriManager::isOverdueChanged);
}

void DoriManager::setStartT(QString startT) { assignProperty(this, m_startT, startT, &DoriManager::startTChanged); }

void DoriManager::setEndT(QString endT) { assignProperty(this, m_endT, endT, &DoriManager::endTChanged); }

void DoriManager::setIdNo(QString idNo) { assignProperty(this, m_idNo, idNo, &DoriManager::idNoChanged); }

void DoriManager::setUserDN(QString userDN) { assignProperty(this, m_userDN, userDN, &DoriManager::userDNChanged); }

void DoriManager::setIssuerDN(QString issuerDN) {
    assignProperty(this, m_issuerDN, issuerDN, &DoriManager::issuerDNChanged);
}

void DoriManager::setCertAlgType(QString certAlgType) {
    assignProperty(this, m_certAlgType, certAlgType, &DoriManager::certAlgTypeChanged);
}

void DoriManager::setPort(QString port) { assignProperty(this, m_port, port, &DoriManager::portChanged); }

void DoriManager::setDoriStatus(int doriStatus) {
    assignProperty(this, m_doriStatus, doriStatus, &DoriManager::doriStatusChanged);
}

void DoriManager::setCertStatus(int certStatus) {
    assignProperty(this, m_certStatus, certStatus, &DoriManager::certStatusChanged);
}

void DoriManager::setHasGMSeal(bool hasGMSeal) {
    assignProperty(this, m_hasGMSeal, hasGMSeal, &DoriManager::hasGMSealChanged);
}

void DoriManager::setDoriType(int doriType) {
    assignProperty(this, m_doriType, doriType, &DoriManager::doriTypeChanged);
}

void DoriManager::setSealListError(QString error) {
    assignProperty(this, m_sealListError, error, &DoriManager::sealListErrorChanged);
}

void DoriManager::send(const QString& method, const QVariantHash& params) {
    sendRequest({method, Purpose::State, m_deviceId}, params);
}

// Nothing is sent, or kept for later, while no connection stands: a
// request would be lost, or go to the service after a reconnection with
// nothing left to take its answer.
void DoriManager::sendRequest(const PendingRequests::Request& request, const QVariantHash& params) {
    if (!m_connected) return;
    const int id = m_pending.add(request);
    emit sendWSMsgSignal(request.method, params, id);
}

// A job's request: a change of PIN's keeps its form waiting.
void DoriManager::sendJobRequest(const QString& method, Purpose purpose, const QVariantHash& params) {
    const bool pinForm = m_job.kind() == TokenJob::Kind::ChangePin;
    sendRequest({method, purpose, m_job.deviceId(),
                 pinForm ? PendingRequests::Form::ChangePin : PendingRequests::Form::None, true, m_job.serial()},
                params);
}

// The version is asked first on every connection.
void DoriManager::handleDoriEvents(DoriEvents event) {
    if (event == WS_CONNECTED) {
        m_connected = true;
        send(QStringLiteral("getVersion"));
        initConnect();
        return;
    }
    forgetConnection();
}

// Requests lost with the connection are never answered: each ends here,
// its form freed and its job told why, and none is sent again.
void DoriManager::forgetConnection() {
    m_connected = false;
    m_pending.clear();
    m_pinRefusal.clear();
    const TokenJob job = std::exchange(m_job, {});
    updateJobState();
    setDoriStatus(0);
    if (job.running()) reportJobOutcome(job.kind(), job.lostText());
}

void DoriManager::handleWSMessage(QString method, QJsonObject result, int id) {
    if (id == 0) {
        const auto handler = m_handlers.constFind(method);
        if (handler != m_handlers.constEnd()) (*handler)(result);
        return;
    }
    const std::optional<PendingRequests::Request> request = m_pending.take(id);
    if (request) answer(*request, result);
}

// An answer serves what its request was sent for; a step's answer waits
// for the check that follows it.
void DoriManager::answer(const PendingRequests::Request& request, const QJsonObject& result) {
    switch (request.purpose) {
        case Purpose::State: {
            const auto handler = m_handlers.constFind(request.method);
            if (handler != m_handlers.constEnd()) (*handler)(result);
            break;
        }
        case Purpose::VerifyPin:
            handleDoriVerifyPin(request, result);
            break;
        case Purpose::Step:
            if (request.job == m_job.serial()) m_job.hold(result, request.shown);
            break;
        default:
            handleDoriGetCurrentDevId(request.purpose, request.job, result);
    }
}

// The service answers one request at a time, so the replies come back in
// this order: deviceId is known before the isPinVerified reply.
void DoriManager::initConnect() {
    setPinLocked(false);
    queryCurrentToken(Purpose::Show);
    for (const char* method : {"getDeviceId", "getCertInfo", "getAllDoriStamp", "isPinVerified", "getDoriType"})
        send(QLatin1String(method));
}

void DoriManager::queryCurrentToken(Purpose purpose) {
    if (purpose == Purpose::BeforeStep || purpose == Purpose::AfterStep)
        sendJobRequest(QStringLiteral("getCurrentDeviceId"), purpose);
    else
        sendRequest({QStringLiteral("getCurrentDeviceId"), purpose, m_deviceId});
}

// As after a switch: the whole state is read again for the current token.
void DoriManager::showCurrentToken(const QString& current) {
    setDeviceId(current);
    initConnect();
}

void DoriManager::checkCertStatus() {
    send(QStringLiteral("certValidity"), {{QStringLiteral("validitySource"), QStringLiteral("CLOUD")}});
}

void DoriManager::insertDori(const QString&) {
    if (m_deviceId.isEmpty())
        initConnect();
    else
        readOtherTokens();
}

void DoriManager::removeDori(const QString& id) {
    if (id == m_deviceId)
        initConnect();
    else
        readOtherTokens();
}

// The token shown stays; its PIN may have changed meanwhile.
void DoriManager::readOtherTokens() {
    send(QStringLiteral("getDeviceId"));
    readPinStateAgain();
}

void DoriManager::handleDoriStatusChange(const QJsonObject& result) {
    if (codeOf(result) != 0) return;
    m_job.tokensMoved();
    const QString id = textOf(result, "deviceId");
    // Read as a number: a status of -1 arrives as 4294967295.
    if (result.value(QStringLiteral("status")).toDouble() != 0)
        insertDori(id);
    else
        removeDori(id);
}

// A failed reply means the selected token has no readable certificate: the
// fields of whichever token was shown before must not stay on screen.
void DoriManager::handleDoriCertInfo(const QJsonObject& result) {
    if (codeOf(result) != 0) {
        clearCertificate();
        return;
    }
    const bool expired = result.value(QStringLiteral("Expired")).toBool();
    const QString cn = textOf(result, "CN");
    if (expired)
        setCertStatus(2);
    else
        checkCertStatus();
    setIsOverdue(expired);
    setCn(cn);
    setIdNo(cn.contains(QLatin1Char('@')) ? cn.section(QLatin1Char('@'), 1, 1) : QString());
    setSn(textOf(result, "SN"));
    setStartT(withoutZone(textOf(result, "StartTime")));
    setEndT(withoutZone(textOf(result, "EndTime")));
    setUserDN(onePerLine(textOf(result, "userDN")));
    setIssuerDN(onePerLine(textOf(result, "IssuerDN")));
    setCertAlgType(textOf(result, "CertType"));
}

void DoriManager::clearCertificate() {
    setCertStatus(0);
    setIsOverdue(false);
    setCn(QString());
    setIdNo(QString());
    setSn(QString());
    setStartT(QString());
    setEndT(QString());
    setUserDN(QString());
    setIssuerDN(QString());
    setCertAlgType(QString());
}

// On a failed reply the list is emptied, never left showing another
// token's seals, and the reason is kept for the page.
void DoriManager::handleDoriSealList(const QJsonObject& result) {
    if (codeOf(result) != 0) {
        const QString message = shownText(textOf(result, "message"), kReadFailed);
        replaceSealList({}, false, message.isEmpty() ? kUnknownError : message);
        return;
    }
    QList<QSharedPointer<DoriSeal>> seals;
    bool hasGMSeal = false;
    for (const QJsonValue& element : result.value(QStringLiteral("SealInfoArray")).toArray()) {
        const QJsonObject seal = element.toObject();
        const int doriType = seal.value(QStringLiteral("doriType")).toInt(0);
        hasGMSeal = hasGMSeal || doriType != 0;
        seals.append(QSharedPointer<DoriSeal>::create(
            QUuid::createUuid().toString(QUuid::WithoutBraces),
            QByteArray::fromBase64(textOf(seal, "stampImage").toLatin1()), seal.value(QStringLiteral("width")).toInt(0),
            seal.value(QStringLiteral("height")).toInt(0), doriType == 0 ? SEAL_NORMAL : SEAL_GB38540));
    }
    replaceSealList(std::move(seals), hasGMSeal, QString());
}

void DoriManager::replaceSealList(QList<QSharedPointer<DoriSeal>> seals, bool hasGMSeal, const QString& error) {
    m_sealList = std::move(seals);
    setHasGMSeal(hasGMSeal);
    setSealListError(error);
    emit updateSealModel();
}

void DoriManager::handleDoriDeviceIdList(const QJsonObject& result) {
    if (codeOf(result) != 0) return;
    m_devIdList.clear();
    const QJsonArray ids = result.value(QStringLiteral("deviceId")).toArray();
    if (ids.isEmpty()) {
        setDoriStatus(1);
        return;
    }
    for (const QJsonValue& id : ids)
        if (id.toString() != m_deviceId) m_devIdList.append(id.toString());
    emit updateDevIdModel();
}

// Read again after a refused PIN, which may have logged the token out: the
// information page gives way to the PIN page, which tells why.
void DoriManager::handleDoriIsPinVerified(const QJsonObject& result) {
    const QString refusal = std::exchange(m_pinRefusal, QString());
    if (m_deviceId.isEmpty()) return;
    const bool loggedOut = m_doriStatus == 3 && codeOf(result) != 0;
    setDoriStatus(codeOf(result) == 0 ? 3 : 2);
    if (loggedOut && !refusal.isEmpty()) emit pinLoggedOut(refusal);
}

// The token asked about is the one the service names: a switch by another
// client shows its token first.
void DoriManager::readCurrentTokenAndPinVerified() {
    queryCurrentToken(Purpose::Recheck);
    send(QStringLiteral("isPinVerified"));
}

void DoriManager::recheckPinVerified(const QString& refusal) {
    m_pinRefusal = refusal;
    readCurrentTokenAndPinVerified();
}

// An answer for a token no longer shown changes nothing here.
void DoriManager::handleDoriVerifyPin(const PendingRequests::Request& request, const QJsonObject& result) {
    if (request.deviceId != m_deviceId) return;
    const QString message = textOf(result, "message");
    if (message == kSuccess) setDoriStatus(3);
    setPinLocked(saysPinLocked(message));
    if (request.shown) emit verifyPinFinish(shownText(message, kFailed));
    if (message != kSuccess) recheckPinVerified(shownText(message, kFailed));
}

// Reached only when the answer is the shown token's (see checkAfterStep),
// once the change has ended.
void DoriManager::handleDoriChangePIN(const QJsonObject& result, bool shown) {
    const QString message = shownText(textOf(result, "message"), kFailed);
    setPinLocked(saysPinLocked(message));
    if (shown) emit changePINFinish(codeOf(result), message);
    if (codeOf(result) != 0) recheckPinVerified(message);
}

void DoriManager::reportPinLate(PendingRequests::Form form) {
    if (form == PendingRequests::Form::VerifyPin)
        emit verifyPinFinish(kPinAnswerLate);
    else
        emit changePINFinish(1, kPinAnswerLate);
}

void DoriManager::hidePinAnswers() {
    m_pending.hideAnswers();
    m_job.hideAnswer();
}

// No request tells a locked PIN without spending a try, and a try on a
// locked token spends none: the forms are freed, and the next answer says
// whether the PIN is still locked.
void DoriManager::readPinStateAgain() {
    setPinLocked(false);
    if (m_deviceId.isEmpty() || m_doriStatus < 2) return;
    readCurrentTokenAndPinVerified();
}

// A change already sent is still awaited: a try may have been spent.
void DoriManager::cancelPinChange() {
    if (m_job.kind() == TokenJob::Kind::ChangePin && !m_job.stepSent()) endJob();
}

// Whether a job of `kind` for `deviceId` may not start now; if so, it says why.
bool DoriManager::jobRefused(TokenJob::Kind kind, const QString& deviceId) {
    QString reason;
    if (!m_connected)
        reason = TokenJob::disconnectedText(kind);
    else if (m_job.running())
        reason = TokenJob::busyText();
    else if (deviceId.isEmpty() || deviceId != m_deviceId)
        reason = TokenJob::goneText(kind);
    else
        return false;
    tellJobOutcome(kind, reason);
    return true;
}

// The job's first step, `method`, goes out once the service names its token current.
void DoriManager::startJob(TokenJob::Kind kind, const QString& deviceId, const QString& method,
                           const QVariantHash& params) {
    m_job = TokenJob(kind, deviceId, ++m_jobSerial);
    m_job.setNextStep(method, params);
    updateJobState();
    queryCurrentToken(Purpose::BeforeStep);
}

void DoriManager::sendStep() {
    const QString method = m_job.nextMethod();
    sendJobRequest(method, Purpose::Step, m_job.sendNextStep());
    queryCurrentToken(Purpose::AfterStep);
}

void DoriManager::checkBeforeStep(const QString& current) {
    if (current == m_job.deviceId() && current == m_deviceId) {
        sendStep();
        return;
    }
    endJobShowing(current, m_job.notSentText(current));
}

// A job ends with its last step's answer, before that answer is shown: the
// forms are free again when it shows. An earlier step's handler asks for
// the next one.
void DoriManager::checkAfterStep(const QString& current) {
    if (!m_job.answerIsOwn(current)) {
        endJobShowing(current, m_job.elsewhereText(current));
        return;
    }
    const TokenJob step = m_job;
    if (step.lastStep()) endJob();
    handleStepAnswer(step);
}

void DoriManager::handleStepAnswer(const TokenJob& step) {
    switch (step.kind()) {
        case TokenJob::Kind::ChangePin:
            handleDoriChangePIN(step.answer(), step.answerShown());
            break;
        case TokenJob::Kind::Export:
            handleDoriGetCertData(step.answer());
            break;
        default:
            if (step.lastStep())
                handleDoriImportSeal(step.answer());
            else
                handleDoriClearSeal(step.answer());
    }
}

// The job ends, saying `text`, and the token the service names shows.
void DoriManager::endJobShowing(const QString& current, const QString& text) {
    const TokenJob::Kind kind = endJob();
    if (current != m_deviceId) showCurrentToken(current);
    reportJobOutcome(kind, text);
}

TokenJob::Kind DoriManager::endJob() {
    const TokenJob::Kind kind = std::exchange(m_job, {}).kind();
    updateJobState();
    return kind;
}

// What a job that did not go as asked says, in the form of its kind.
void DoriManager::reportJobOutcome(TokenJob::Kind kind, const QString& text) {
    if (kind == TokenJob::Kind::Seal)
        endSealWriting(text);
    else
        tellJobOutcome(kind, text);
}

void DoriManager::tellJobOutcome(TokenJob::Kind kind, const QString& text) {
    if (kind == TokenJob::Kind::ChangePin)
        emit changePINFinish(1, text);
    else if (kind == TokenJob::Kind::Export)
        emit exportRefused(text);
    else
        emit importSealFinish(text);
}

void DoriManager::handleDoriMatchDeviceId(const QJsonObject& result) {
    if (codeOf(result) == 0) initConnect();
}

// Only a certificate with the serial number shown is written: whatever was
// checked before, the one received might be another token's.
void DoriManager::handleDoriGetCertData(const QJsonObject& result) {
    const QString message = shownText(textOf(result, "message"), kFailed);
    if (codeOf(result) != 0) {
        emit saveCertFinish(message);
        return;
    }
    const QByteArray certificate = textOf(result, "Base64CertData").toLatin1();
    if (!certificateHasSerial(certificate, m_sn))
        emit exportRefused(TokenJob::unknownTargetText(TokenJob::Kind::Export));
    else if (!saveFile(m_exportPath, certificate))
        emit saveCertFinish(kWriteFileFailed);
    else
        emit saveCertFinish(message);
}

// A failed answer names no token: a job whose token the service does not
// name goes no further. A check of a job that has ended serves nothing.
void DoriManager::handleDoriGetCurrentDevId(Purpose purpose, int job, const QJsonObject& result) {
    const bool named = codeOf(result) == 0;
    const QString current = named ? textOf(result, "currentDevId") : QString();
    switch (purpose) {
        case Purpose::Show:
            if (named) setDeviceId(current);
            break;
        case Purpose::Recheck:
            if (named && current != m_deviceId) showCurrentToken(current);
            break;
        case Purpose::BeforeStep:
            if (job == m_job.serial()) checkBeforeStep(current);
            break;
        default:
            if (job == m_job.serial()) checkAfterStep(current);
    }
}

void DoriManager::handleDoriGetVersion(const QJsonObject& result) {
    m_updater.setCurrentVersion(textOf(result, "version"));
}

// Whatever the outcome, the token's seals may have changed: the list is
// read again so that the page shows what the token now holds.
void DoriManager::endSealWriting(const QString& outcome) {
    send(QStringLiteral("getAllDoriStamp"));
    tellJobOutcome(TokenJob::Kind::Seal, outcome);
}

// The writing is a step of its own, checked like the first: another client
// may have selected another token since the seals were cleared.
void DoriManager::handleDoriClearSeal(const QJsonObject& result) {
    QByteArray image;
    const QString failure = codeOf(result) != 0            ? kClearSealFailed
                            : !readFile(m_sealPath, image) ? kReadSealFailed
                                                           : QString();
    if (!failure.isEmpty()) {
        endJob();
        endSealWriting(failure);
        return;
    }
    m_job.setNextStep(QStringLiteral("importSealWithName"),
                      {{QStringLiteral("fileName"), m_sealName}, {QStringLiteral("data"), image.toBase64()}});
    queryCurrentToken(Purpose::BeforeStep);
}

void DoriManager::handleDoriImportSeal(const QJsonObject& result) {
    endSealWriting(shownText(textOf(result, "message"), kFailed));
}

void DoriManager::handleDoriCertValidity(const QJsonObject& result) { setCertStatus(codeOf(result)); }

void DoriManager::handleDoriGetDoriType(const QJsonObject& result) {
    bool decimal = false;
    const int type = textOf(result, "doriType").toInt(&decimal, 10);
    setDoriType(codeOf(result) == 0 && decimal ? type : 0);
}

// Each try of a PIN is spent at the service: one request at a time. The
// request names its token, so no check of the current one is needed.
void DoriManager::verifyPin(QString pin) {
    if (m_pinBusy) return;
    sendRequest({QStringLiteral("verifyPin"), Purpose::VerifyPin, m_deviceId, PendingRequests::Form::VerifyPin},
                {{QStringLiteral("pin"), pin}, {QStringLiteral("deviceId"), m_deviceId}});
}

void DoriManager::changePin(QString oldPin, QString newPin) {
    if (m_pinBusy || jobRefused(TokenJob::Kind::ChangePin, m_deviceId)) return;
    startJob(TokenJob::Kind::ChangePin, m_deviceId, QStringLiteral("changePIN"),
             {{QStringLiteral("NewPIN"), newPin}, {QStringLiteral("OldPIN"), oldPin}});
}

void DoriManager::saveCertData(QString filePath, QString deviceId) {
    if (jobRefused(TokenJob::Kind::Export, deviceId)) return;
    m_exportPath = filePath;
    startJob(TokenJob::Kind::Export, deviceId, QStringLiteral("getCertData"));
}

void DoriManager::openLogDir() { m_desktop.openFolder(LumetteSettings::current().logDir); }

QString DoriManager::getSavePath() {
    return exportFolder() + QLatin1Char('/') + safeFileName(m_cn) + QStringLiteral(".cer");
}

void DoriManager::switchDev(QString devId) {
    send(QStringLiteral("matchDeviceId"), {{QStringLiteral("deviceId"), devId}});
}

void DoriManager::importSeal(QString sealPath, QString sealName, QString deviceId) {
    if (jobRefused(TokenJob::Kind::Seal, deviceId)) return;
    m_sealPath = sealPath;
    m_sealName = sealName;
    startJob(TokenJob::Kind::Seal, deviceId, QStringLiteral("clearSeal"));
}

bool DoriManager::isSealPicture(QString path) { return isPngOrJpegPicture(path); }

double DoriManager::getFileSize(QString path) {
    const QFileInfo info(path);
    const qint64 bytes = info.exists() ? info.size() : 0;
    return static_cast<double>(static_cast<float>(bytes) * (1.0f / 1024.0f));
}
