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
    TokenJob(Kind kind, QString deviceId) : m_kind(kind), m_deviceId(std::move(deviceId)) {}

    Kind kind() const { return m_kind; }
    bool running() const { return m_kind != Kind::None; }
    const QString& deviceId() const { return m_deviceId; }

    // A step's request is on its way; its answer is held until the check after it.
    void stepSent(const QString& method);
    // True when the answer is the awaited step's, which is then held.
    bool holds(const QString& method, const QJsonObject& answer);
    void tokensMoved() { m_tokensMoved = true; }
    // The service named `current` after the step: whether the held answer is the job's.
    bool answerIsOwn(const QString& current) const;
    const QString& stepMethod() const { return m_stepMethod; }
    const QJsonObject& answer() const { return m_answer; }
    bool stepAnswered() const { return m_answered; }

    // Why nothing was sent: the job's token is no longer shown.
    static QString goneText(Kind kind);
    // Why nothing was sent: the service names `current`, not the job's token.
    QString notSentText(const QString& current) const;
    // Why the outcome is not shown as the job's: it concerns `current`, or
    // an unknown token when the service still names the job's.
    QString elsewhereText(const QString& current) const;

private:
    Kind m_kind = Kind::None;
    QString m_deviceId;
    QString m_stepMethod;
    QJsonObject m_answer;
    bool m_answered = false;
    bool m_tokensMoved = false;
};
