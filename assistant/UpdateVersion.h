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
class UpdateVersion : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentVersion READ currentVersion WRITE setCurrentVersion NOTIFY currentVersionChanged)
    Q_PROPERTY(bool isUpdate READ isUpdate WRITE setIsUpdate NOTIFY isUpdateChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion WRITE setLatestVersion NOTIFY latestVersionChanged)
    Q_PROPERTY(double progressValue READ progressValue WRITE setProgressValue NOTIFY progressValueChanged)

public:
    static UpdateVersion* getInstance();

    // The package goes into a private folder made under `downloadBase`.
    explicit UpdateVersion(Desktop desktop, QString downloadBase = QString());

    QString currentVersion() const { return m_currentVersion; }
    bool isUpdate() const { return m_isUpdate; }
    QString latestVersion() const { return m_latestVersion; }
    double progressValue() const { return m_progressValue; }

    Q_INVOKABLE void checkLatestVersion();
    Q_INVOKABLE void downloadFile();

    // The version in a version file's text: the 7 characters after its first ":".
    static QString versionOf(const QString& text);

signals:
    void currentVersionChanged(QString versio);
    void isUpdateChanged(bool isUpdate);
    void latestVersionChanged(QString version);
    void progressValueChanged(double value);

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
    // Checks the download and writes the package it holds; its path, or an
    // empty string (with the reason logged) when nothing may be opened.
    QString writeVerifiedPackage(const QByteArray& download);

    QString m_currentVersion;
    bool m_isUpdate = false;
    QString m_latestVersion;
    double m_progressValue = 0;

    Desktop m_desktop;
    QString m_downloadBase;
    QNetworkAccessManager* m_network;  // child
    QNetworkReply* m_reply = nullptr;
};
