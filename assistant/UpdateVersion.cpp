#include "UpdateVersion.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <utility>

#include "LumetteSettings.h"
#include "PackageSignature.h"
#include "PropertySetter.h"

namespace {

const QString kVersionPath = QStringLiteral("/Dori/Version.txt");
// A Debian package inside a CMS SignedData; saved under the name that makes
// the desktop open it with its package installer.
const QString kPackagePath = QStringLiteral("/Dori/Corvane.deb");
const QString kPackageName = QStringLiteral("ZKDPackage.deb");
constexpr int kVersionLength = 7;

// A reply lives until its finish handler is done with it.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

}  // namespace

UpdateVersion* UpdateVersion::getInstance() {
    static UpdateVersion instance(Desktop::system());
    return &instance;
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

QNetworkRequest UpdateVersion::requestFor(const QString& path) const {
    const LumetteSettings& settings = LumetteSettings::current();
    QUrl url(settings.downloadServer);
    QString base = url.path();
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    url.setPath(base + path);
    QNetworkRequest request(url);
    if (!settings.caBundlePem.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromData(settings.caBundlePem, QSsl::Pem));
        request.setSslConfiguration(tls);
    }
    return request;
}

void UpdateVersion::checkLatestVersion() {
    m_reply = m_network->get(requestFor(kVersionPath));
    connect(m_reply, &QNetworkReply::finished, this, &UpdateVersion::processVersionResp);
}

void UpdateVersion::downloadFile() {
    m_reply = m_network->get(requestFor(kPackagePath));
    connect(m_reply, &QNetworkReply::finished, this, &UpdateVersion::onDownloadFinished);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &UpdateVersion::updateProgessValue);
}

QString UpdateVersion::versionOf(const QString& text) {
    const int colon = text.indexOf(QLatin1Char(':'));
    return text.mid(colon + 1, kVersionLength);
}

void UpdateVersion::processVersionResp() {
    const ReplyPtr reply(std::exchange(m_reply, nullptr));
    if (!reply) return;
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Error processVersionResp: " << reply->errorString();
    } else {
        const QString version = versionOf(QString::fromUtf8(reply->readAll()));
        if (version != m_currentVersion) {
            setLatestVersion(version);
            setIsUpdate(true);
        }
    }
}

void UpdateVersion::updateProgessValue(qlonglong bytesReceived, qlonglong bytesTotal) {
    const double fraction = static_cast<double>(bytesReceived) / static_cast<double>(bytesTotal);
    setProgressValue(QString::number(fraction, 'f', 2).toDouble());
}

QString UpdateVersion::writeVerifiedPackage(const QByteArray& download) {
    QString reason;
    const auto package = verifiedPackage(download, LumetteSettings::current().installerSignerPem, &reason);
    if (!package) {
        qDebug() << "Installer package rejected:" << reason;
        return {};
    }
    if (!isDebianPackage(*package)) {
        qDebug() << "Installer package rejected: not a Debian package";
        return {};
    }
    // A folder of our own (mode 0700): no other user can plant a file or a
    // link where the package goes. It stays for the installer to read.
    QTemporaryDir folder(m_downloadBase + QStringLiteral("/lumette-XXXXXX"));
    if (!folder.isValid()) {
        qDebug() << "Cannot make a download folder in" << m_downloadBase << ":" << folder.errorString();
        return {};
    }
    const QString path = folder.filePath(kPackageName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*package) != package->size() || !file.flush()) {
        qDebug() << "Cannot write" << path << ":" << file.errorString();
        file.remove();
        return {};
    }
    folder.setAutoRemove(false);
    qDebug() << "File downloaded successfully";
    return path;
}

void UpdateVersion::onDownloadFinished() {
    const ReplyPtr reply(std::exchange(m_reply, nullptr));
    if (!reply) return;
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Error downloading file:" << reply->errorString();
    } else {
        const QString package = writeVerifiedPackage(reply->readAll());
        if (!package.isEmpty() && !m_desktop.openFile(package)) qDebug() << "Cannot open" << package;
    }
    // The download page offers no way back; an opened installer replaces
    // the running programs.
    m_desktop.exitApplication(0);
}
