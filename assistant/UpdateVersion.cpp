/*
 * Asks the update server for its version, compares it with the running one, and on request
 * downloads the package, verifies it and hands it to the desktop's installer. One reply at most is
 * in flight, held in m_reply; its finish handler takes it out, and dropReply() cancels it.
 * m_status steers the flow: checks and downloads are refused while it is Downloading or
 * Installing. Failures go through fail(), which logs the detail and gives the user the reason.
 */
#include "UpdateVersion.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <utility>

#include "LumetteSettings.h"
#include "PackageSignature.h"
#include "PropertySetter.h"
#include "ReplyDeadline.h"
#include "UpdateFailure.h"

namespace {

const QString kVersionPath = QStringLiteral("/Dori/Version.txt");
// A Debian package inside a CMS SignedData; saved under the name that makes
// the desktop open it with its package installer.
const QString kPackagePath = QStringLiteral("/Dori/Corvane.deb");
const QString kPackageName = QStringLiteral("ZKDPackage.deb");
constexpr int kVersionLength = 7;

const QString kRefusedSignature = QStringLiteral("安装包签名校验未通过，已停止更新");
const QString kRefusedFormat = QStringLiteral("安装包格式不正确，已停止更新");
const QString kCannotSave = QStringLiteral("无法保存安装包");
const QString kCannotOpenInstaller = QStringLiteral("无法打开系统安装程序");
const QString kUnreadableVersion = QStringLiteral("更新服务器上的版本文件无法识别");
const QString kRunningVersionUnknown = QStringLiteral("尚未获取到当前版本，请确保Dori驱动已启用");

// A reply lives until its finish handler is done with it.
struct DeleteLater {
    // The finish handlers run inside a signal of the reply itself, so it must not be deleted
    // before control is back in the event loop.
    void operator()(QObject* object) const { object->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

// An empty file or an error page is no version.
bool holdsDigit(const QString& version) {
    return std::any_of(version.begin(), version.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

}  // namespace

UpdateVersion* UpdateVersion::getInstance() {
    static UpdateVersion instance(Desktop::system());
    return &instance;
}

void UpdateVersion::registerQmlType() {
    qmlRegisterUncreatableType<UpdateVersion>("Lumette", 1, 0, "UpdateVersion",
                                              QStringLiteral("the version check is published as updateMgr"));
}

UpdateVersion::UpdateVersion(Desktop desktop, QString downloadBase)
    : m_desktop(std::move(desktop)),
      m_downloadBase(downloadBase.isEmpty() ? QDir::tempPath() : std::move(downloadBase)),
      m_network(new QNetworkAccessManager(this)) {}

void UpdateVersion::setCurrentVersion(QString verison) {
    assignProperty(this, m_currentVersion, verison, &UpdateVersion::currentVersionChanged);
}

void UpdateVersion::setIsUpdate(bool isUpdate) {
    assignProperty(this, m_isUpdate, isUpdate, &UpdateVersion::isUpdateChanged);
}

void UpdateVersion::setLatestVersion(QString verison) {
    assignProperty(this, m_latestVersion, verison, &UpdateVersion::latestVersionChanged);
}

void UpdateVersion::setProgressValue(double values) {
    assignProperty(this, m_progressValue, values, &UpdateVersion::progressValueChanged);
}

void UpdateVersion::setProgressKnown(bool known) {
    assignProperty(this, m_progressKnown, known, &UpdateVersion::progressKnownChanged);
}

void UpdateVersion::setReceivedBytes(qlonglong bytes) {
    assignProperty(this, m_receivedBytes, bytes, &UpdateVersion::receivedBytesChanged);
}

// The old reason is cleared before the status changes, so whoever reacts to statusChanged never
// finds a reason beside a status that is no failure.
void UpdateVersion::setStatus(Status status) {
    if (status != CheckFailed && status != DownloadFailed)
        assignProperty(this, m_failureReason, QString(), &UpdateVersion::failureReasonChanged);
    assignProperty(this, m_status, status, &UpdateVersion::statusChanged);
}

void UpdateVersion::fail(Status status, const QString& reason, const QString& detail) {
    qDebug().noquote() << detail;
    // Set before the status, so that a listener to statusChanged can already read the reason.
    assignProperty(this, m_failureReason, reason, &UpdateVersion::failureReasonChanged);
    setStatus(status);
}

QNetworkRequest UpdateVersion::requestFor(const QString& path) const {
    const LumetteSettings& settings = LumetteSettings::current();
    QUrl url(settings.downloadServer);
    QString base = url.path();
    // A server path of "/files/" becomes "/files", so that adding "/Dori/Version.txt" does not
    // double the slash.
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    url.setPath(base + path);
    QNetworkRequest request(url);
    if (!settings.caBundlePem.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // These certificates replace the default ones for the request, they are not added to them;
        // an empty bundle keeps the defaults.
        tls.setCaCertificates(QSslCertificate::fromData(settings.caBundlePem, QSsl::Pem));
        request.setSslConfiguration(tls);
    }
    return request;
}

QNetworkReply* UpdateVersion::startRequest(const QString& path) {
    dropReply();
    m_reply = m_network->get(requestFor(path));
    const LumetteSettings& settings = LumetteSettings::current();
    // The deadline is the reply's child and goes with it, so nothing else has to delete it. The
    // settings count seconds and the deadline milliseconds: 20 becomes 20000.
    const auto* deadline =
        new ReplyDeadline(m_reply, settings.updateConnectTimeout * 1000, settings.updateStallTimeout * 1000);
    connect(deadline, &ReplyDeadline::expired, this, &UpdateVersion::giveUpOnReply);
    return m_reply;
}

// Only the reply in flight can expire: every other one has finished, which
// stopped its deadline.
void UpdateVersion::giveUpOnReply() {
    // The status tells which request was under way: the package while Downloading, otherwise the
    // version file.
    const Status failed = m_status == Downloading ? DownloadFailed : CheckFailed;
    dropReply();
    fail(failed, updateNetworkFailureText(QNetworkReply::TimeoutError),
         QStringLiteral("The update server did not answer in time"));
}

// An empty running version would differ from whatever the server names and pass for an update, so
// the check fails instead. It is tested before the request and again when the answer is in.
bool UpdateVersion::runningVersionKnown() {
    if (!m_currentVersion.isEmpty()) return true;
    fail(CheckFailed, kRunningVersionUnknown, QStringLiteral("Version check before the service told its version"));
    return false;
}

void UpdateVersion::dropReply() {
    // m_reply is cleared before the abort, so a handler entered meanwhile would find no reply and
    // return.
    const ReplyPtr reply(std::exchange(m_reply, nullptr));
    if (!reply) return;
    // abort() emits finished(), which must not reach our handlers and be shown as a network
    // failure. The deadline's own connection stays, so that same signal still stops its timer.
    reply->disconnect(this);
    reply->abort();
}

void UpdateVersion::checkLatestVersion() {
    if (m_status == Downloading || m_status == Installing) return;
    // Comes before the test of the running version, so that an earlier check cannot answer after
    // this one has failed.
    dropReply();
    if (!runningVersionKnown()) return;
    setStatus(Checking);
    connect(startRequest(kVersionPath), &QNetworkReply::finished, this, &UpdateVersion::processVersionResp);
}

void UpdateVersion::downloadFile() {
    if (m_status == Downloading || m_status == Installing) return;
    // The values of an earlier download are reset before the status changes, so the interface does
    // not start with old progress.
    setProgressValue(0);
    setProgressKnown(true);
    setReceivedBytes(0);
    setStatus(Downloading);
    QNetworkReply* reply = startRequest(kPackagePath);
    connect(reply, &QNetworkReply::finished, this, &UpdateVersion::onDownloadFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, &UpdateVersion::updateProgessValue);
}

void UpdateVersion::cancelDownload() {
    if (m_status != Downloading) return;
    dropReply();
    setProgressValue(0);
    // Back to the state before the download, from which it can be started again.
    setStatus(UpdateFound);
}

QString UpdateVersion::versionOf(const QString& text) {
    // Without a colon indexOf() gives -1, so the cut starts at 0. "Version:1.0.2345" gives
    // "1.0.234": seven characters after the colon, or fewer when the text ends sooner.
    const int colon = text.indexOf(QLatin1Char(':'));
    return text.mid(colon + 1, kVersionLength);
}

void UpdateVersion::processVersionResp() {
    const ReplyPtr reply(std::exchange(m_reply, nullptr));
    if (!reply) return;
    if (reply->error() != QNetworkReply::NoError) {
        fail(CheckFailed, updateNetworkFailureText(reply->error()),
             QStringLiteral("Error processVersionResp: ") + reply->errorString());
        return;
    }
    const QString text = QString::fromUtf8(reply->readAll());
    const QString version = versionOf(text);
    if (!holdsDigit(version)) {
        fail(CheckFailed, kUnreadableVersion, QStringLiteral("No version in the version file: ") + text.left(80));
        return;
    }
    if (!runningVersionKnown()) return;
    // Versions are compared as text for equality, not for order: any difference counts as an
    // update, a lower number included.
    if (version == m_currentVersion) {
        setStatus(UpToDate);
        return;
    }
    setLatestVersion(version);
    setIsUpdate(true);
    setStatus(UpdateFound);
}

// Without a size (no Content-Length) there is no share to show, only the bytes.
void UpdateVersion::updateProgessValue(qlonglong bytesReceived, qlonglong bytesTotal) {
    setReceivedBytes(bytesReceived);
    setProgressKnown(bytesTotal > 0);
    if (bytesTotal <= 0) return;
    const double fraction = std::min(1.0, static_cast<double>(bytesReceived) / static_cast<double>(bytesTotal));
    // Two decimals keep the property from changing with each piece received: 12345 of 50000 bytes
    // is 0.2469 and shows as 0.25 until the rounded value moves on.
    setProgressValue(QString::number(fraction, 'f', 2).toDouble());
}

// Returns the path of the saved package, or an empty string after fail() has set the reason.
// Nothing is written to disk until both the signature and the format have passed.
QString UpdateVersion::writeVerifiedPackage(const QByteArray& download) {
    QString reason;
    const auto package = verifiedPackage(download, LumetteSettings::current().installerSignerPem, &reason);
    if (!package) {
        fail(DownloadFailed, kRefusedSignature, QStringLiteral("Installer package rejected: ") + reason);
        return {};
    }
    if (!isDebianPackage(*package)) {
        fail(DownloadFailed, kRefusedFormat, QStringLiteral("Installer package rejected: not a Debian package"));
        return {};
    }
    // A folder of our own (mode 0700): no other user can plant a file or a
    // link where the package goes. It stays for the installer to read.
    QTemporaryDir folder(m_downloadBase + QStringLiteral("/lumette-XXXXXX"));
    if (!folder.isValid()) {
        fail(DownloadFailed, kCannotSave,
             QStringLiteral("Cannot make a download folder in %1: %2").arg(m_downloadBase, folder.errorString()));
        return {};
    }
    const QString path = folder.filePath(kPackageName);
    QFile file(path);
    // QFile buffers its writes, so without the flush a full disk could go unnoticed here and a
    // cut-off package be handed on.
    if (!file.open(QIODevice::WriteOnly) || file.write(*package) != package->size() || !file.flush()) {
        fail(DownloadFailed, kCannotSave, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        file.remove();
        return {};
    }
    // Only a complete package keeps its folder; the returns above let the QTemporaryDir delete it.
    folder.setAutoRemove(false);
    qDebug() << "File downloaded successfully";
    return path;
}

void UpdateVersion::onDownloadFinished() {
    const ReplyPtr reply(std::exchange(m_reply, nullptr));
    if (!reply) return;
    if (reply->error() != QNetworkReply::NoError) {
        fail(DownloadFailed, updateNetworkFailureText(reply->error()),
             QStringLiteral("Error downloading file: ") + reply->errorString());
        return;
    }
    const QString package = writeVerifiedPackage(reply->readAll());
    // The failure has already been reported with its own reason.
    if (package.isEmpty()) return;
    if (!m_desktop.openFile(package)) {
        fail(DownloadFailed, kCannotOpenInstaller, QStringLiteral("Cannot open ") + package);
        return;
    }
    // From here on further checks and downloads are refused.
    setStatus(Installing);
    // The installer replaces the running programs.
    m_desktop.exitApplication(0);
}
