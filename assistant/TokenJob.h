#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantHash>

// A change of PIN, an export or a seal writing for one token. The service
// acts on its current token, which any of its clients may change, and these
// methods name no token: each step goes out only after the service named
// the job's token current, and its answer is the job's only when the
// service still names that token afterwards with no token inserted,
// removed or selected in between.
class TokenJob {
public:
    enum class Kind { None, ChangePin, Export, Seal };

    TokenJob() = default;
    // `serial` tells this job's requests from those of earlier ones.
    TokenJob(Kind kind, QString deviceId, int serial)
        : m_kind(kind), m_deviceId(std::move(deviceId)), m_serial(serial) {}

    Kind kind() const { return m_kind; }
    bool running() const { return m_kind != Kind::None; }
    const QString& deviceId() const { return m_deviceId; }
    int serial() const { return m_serial; }

    // The step to send once the service names the job's token current.
    void setNextStep(const QString& method, const QVariantHash& params);
    const QString& nextMethod() const { return m_nextMethod; }
    // The next step goes out: its parameters, which the job keeps no longer.
    QVariantHash sendNextStep();
    bool stepSent() const { return m_stepsSent > 0; }
    // Whether the step under way is the job's last: a seal writing clears
    // the token's seals before it writes.
    bool lastStep() const;

    // The answer of the step under way, held until the check after it.
    void hold(const QJsonObject& answer, bool shown);
    // No answer of this job is shown: its form is gone.
    void hideAnswer() { m_answerShown = false; }
    void tokensMoved() { m_tokensMoved = true; }
    // The service named `current` after the step: whether the held answer is the job's.
    bool answerIsOwn(const QString& current) const;
    const QString& stepMethod() const { return m_stepMethod; }
    const QJsonObject& answer() const { return m_answer; }
    bool answerShown() const { return m_answerShown; }

    // Why nothing was sent: the job's token is no longer shown.
    static QString goneText(Kind kind);
    // Why nothing was sent: another job is still under way.
    static QString busyText();
    // Why nothing was sent: no connection to the service stands.
    static QString disconnectedText(Kind kind);
    // Why the outcome is unknown: tokens came or went while a step ran.
    static QString unknownTargetText(Kind kind);
    // Why no further step was sent: the service names `current`, not the job's token.
    QString notSentText(const QString& current) const;
    // Why the outcome is not shown as the job's: it concerns `current`, or
    // an unknown token when the service still names the job's.
    QString elsewhereText(const QString& current) const;
    // Why the job ended: the connection was lost.
    QString lostText() const;

private:
    Kind m_kind = Kind::None;
    QString m_deviceId;
    int m_serial = 0;
    QString m_nextMethod;
    QVariantHash m_nextParams;
    int m_stepsSent = 0;
    QString m_stepMethod;
    QJsonObject m_answer;
    bool m_answered = false;
    bool m_answerShown = true;
    bool m_tokensMoved = false;
};
