#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "Desktop.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Finds out whether the download server holds a version other than the
// running service's, and downloads, checks and opens its installer package.
// `status` says where the check and the download stand; a failure keeps the
// assistant running with its reason in `failureReason`. No request waits
// longer than the settings' time limits, and no version is compared with a
// running version not known yet.
class UpdateVersion : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentVersion READ currentVersion WRITE setCurrentVersion NOTIFY currentVersionChanged)
    Q_PROPERTY(bool isUpdate READ isUpdate WRITE setIsUpdate NOTIFY isUpdateChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion WRITE setLatestVersion NOTIFY latestVersionChanged)
    Q_PROPERTY(double progressValue READ progressValue WRITE setProgressValue NOTIFY progressValueChanged)
    // Whether the download's size is known, so that progressValue means
    // something; without it only the bytes received tell the progress.
    Q_PROPERTY(bool progressKnown READ progressKnown NOTIFY progressKnownChanged)
    Q_PROPERTY(qlonglong receivedBytes READ receivedBytes NOTIFY receivedBytesChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString failureReason READ failureReason NOTIFY failureReasonChanged)

public:
    enum Status {
        Idle,
        Checking,
        CheckFailed,  // also: no answer in time, no version in the file, running version unknown
        UpToDate,     // the version file names the running version
        UpdateFound,  // it names another one
        Downloading,
        DownloadFailed,  // the download failed or its package was refused
        Installing,      // the package verified and went to the installer
    };
    Q_ENUM(Status)

    // Makes the statuses known to QML as UpdateVersion.Checking etc.
    static void registerQmlType();

    static UpdateVersion* getInstance();

    // The package goes into a private folder made under `downloadBase`.
    explicit UpdateVersion(Desktop desktop, QString downloadBase = QString());

    QString currentVersion() const { return m_currentVersion; }
    bool isUpdate() const { return m_isUpdate; }
    QString latestVersion() const { return m_latestVersion; }
    double progressValue() const { return m_progressValue; }
    bool progressKnown() const { return m_progressKnown; }
    qlonglong receivedBytes() const { return m_receivedBytes; }
    Status status() const { return m_status; }
    QString failureReason() const { return m_failureReason; }

    // A new check replaces one still waiting; none starts during a download.
    Q_INVOKABLE void checkLatestVersion();
    Q_INVOKABLE void downloadFile();
    // Drops a running download; the update stays on offer.
    Q_INVOKABLE void cancelDownload();

    // The version in a version file's text: the 7 characters after its first ":".
    static QString versionOf(const QString& text);

signals:
    void currentVersionChanged(QString versio);
    void isUpdateChanged(bool isUpdate);
    void latestVersionChanged(QString version);
    void progressValueChanged(double value);
    void progressKnownChanged(bool known);
    void receivedBytesChanged(qlonglong bytes);
    void statusChanged(UpdateVersion::Status status);
    void failureReasonChanged(QString reason);

public slots:
    void setCurrentVersion(QString verison);
    void setIsUpdate(bool isUpdate);
    void setLatestVersion(QString verison);
    void setProgressValue(double values);
    void processVersionResp();
    void onDownloadFinished();
    void updateProgessValue(qlonglong bytesReceived, qlonglong bytesTotal);

private:
    QNetworkRequest requestFor(const QString& path) const;
    // Sends the request and makes its reply the one in flight, dropping any earlier.
    QNetworkReply* startRequest(const QString& path);
    // The reply in flight, ended and disconnected: its finish handler never runs.
    void dropReply();
    // Ends the reply in flight, which got no answer in time.
    void giveUpOnReply();
    void setProgressKnown(bool known);
    void setReceivedBytes(qlonglong bytes);
    // Fails the check while the running version is not known: compared
    // with nothing, any version would look new.
    bool runningVersionKnown();
    void setStatus(Status status);
    // Ends in `status` with the user's text `reason`; `detail` goes to the log.
    void fail(Status status, const QString& reason, const QString& detail);
    // Checks the download and writes the package it holds; its path, or an
    // empty string (with the status set to the failure) when nothing may be opened.
    QString writeVerifiedPackage(const QByteArray& download);

    QString m_currentVersion;
    bool m_isUpdate = false;
    QString m_latestVersion;
    double m_progressValue = 0;
    bool m_progressKnown = true;
    qlonglong m_receivedBytes = 0;
    Status m_status = Idle;
    QString m_failureReason;

    Desktop m_desktop;
    QString m_downloadBase;
    QNetworkAccessManager* m_network;  // child
    QNetworkReply* m_reply = nullptr;
};
