#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

// The requests sent on the current connection and not yet answered, by
// their JSON-RPC id, each with what its answer is for and the token shown
// when it was sent. The service echoes the id, so an answer finds its
// request whatever was answered before it; an answer whose id is not
// listed belongs to no request of this connection.
//
// A token's PIN forms stay busy while a "verifyPin" or "changePIN" of it
// is listed: a try may still be spent. A request that a PIN form waits for
// (a verification, or any step of a change of PIN) that is not answered in
// time makes the form say that the answer is late.
class PendingRequests : public QObject {
    Q_OBJECT

public:
    // What an answer is for.
    enum class Purpose {
        State,       // read into the token's state by the method's handler
        Show,        // "getCurrentDeviceId": the token to show
        Recheck,     // "getCurrentDeviceId" before the PIN state is read again
        BeforeStep,  // "getCurrentDeviceId" before a step of a job
        Step,        // a step of a job
        AfterStep,   // "getCurrentDeviceId" after a step of a job
        VerifyPin,   // "verifyPin"
    };
    // The PIN form that waits for the answer, if any.
    enum class Form { None, VerifyPin, ChangePin };

    struct Request {
        QString method;
        Purpose purpose = Purpose::State;
        QString deviceId;  // the token shown when it was sent
        Form form = Form::None;
        bool shown = true;  // its answer still goes to a form
        int job = 0;        // the job it belongs to, for a job's requests
    };

    static constexpr int kAnswerTimeoutMs = 30000;

    explicit PendingRequests(int answerTimeoutMs = kAnswerTimeoutMs);

    void setAnswerTimeoutMs(int ms) { m_timer.setInterval(ms); }

    // Lists `request` under a new id, which it returns.
    int add(const Request& request);
    // Takes the request of `id` off the list; none when it is not listed.
    std::optional<Request> take(int id);
    // The connection is gone, and with it every answer still to come.
    void clear();

    bool pinBusyFor(const QString& deviceId) const;
    // No answer still to come is shown; the forms stay busy until it comes.
    void hideAnswers();

signals:
    void listChanged();
    void answerLate(PendingRequests::Form form);

private:
    QMap<int, Request> m_requests;
    int m_lastId = 0;
    QTimer m_timer;
};
