#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

// The PIN requests ("verifyPin", "changePIN") sent and not yet answered,
// oldest first. The newest one keeps the PIN forms busy until it is
// answered or its time runs out; a request whose time ran out stays listed,
// so its late answer still finds the token it was sent for.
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

    bool busy() const { return m_busy; }
    void setAnswerTimeoutMs(int ms) { m_timer.setInterval(ms); }

    void sent(const QString& method, const QString& deviceId);
    // Takes the oldest request of `method` off the list; one for
    // `currentDeviceId` when none was listed.
    Request answered(const QString& method, const QString& currentDeviceId);
    // The forms are free again and no answer still to come is shown.
    void release();
    // The connection is gone, and with it every answer still to come.
    void forgetAll();

signals:
    void busyChanged(bool busy);
    void timedOut(QString method);

private:
    void setBusy(bool busy);

    QList<Request> m_requests;
    QTimer m_timer;
    bool m_busy = false;
};
