#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

// The PIN requests ("verifyPin", "changePIN") sent and not yet answered,
// oldest first, each with the token it was sent for. A token's PIN forms
// stay busy while one of its requests is listed: a try may still be spent,
// so nothing more goes out for it until the answer comes or the connection
// is lost. At the time limit the forms are told that the answer is late.
class PinRequests : public QObject {
    Q_OBJECT

public:
    struct Request {
        QString method;
        QString deviceId;   // the token shown when it was sent
        bool shown = true;  // its answer still goes to a form
    };

    static constexpr int kAnswerTimeoutMs = 30000;

    explicit PinRequests(int answerTimeoutMs = kAnswerTimeoutMs);

    bool busyFor(const QString& deviceId) const;
    void setAnswerTimeoutMs(int ms) { m_timer.setInterval(ms); }

    void sent(const QString& method, const QString& deviceId);
    // Takes the oldest request of `method` off the list; one for
    // `currentDeviceId` when none was listed.
    Request answered(const QString& method, const QString& currentDeviceId);
    // No answer still to come is shown; the forms stay busy until it comes.
    void hideAnswers();
    // The connection is gone, and with it every answer still to come.
    void forgetAll();

signals:
    void listChanged();
    void answerLate(QString method);

private:
    QList<Request> m_requests;
    QTimer m_timer;
};
