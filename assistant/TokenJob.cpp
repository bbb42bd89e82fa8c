/*
 * Holds the state of one job and the texts for the ways it can fail. The caller sets a step with
 * setNextStep(), takes its parameters from sendNextStep(), stores the answer with hold() and then
 * asks answerIsOwn() with the token the service names. Answer and token movement belong to the
 * step under way and are reset by each send, while the step count and the shown flag last for the
 * whole job.
 */
#include "TokenJob.h"

#include <utility>

namespace {

struct Texts {
    const char* notSent;        // %1: the token the service names
    const char* gone;           // no token is current
    const char* elsewhere;      // %1: the token the outcome concerns
    const char* unknownTarget;  // tokens came or went in between
    const char* lostUnsent;     // the connection was lost before any step
    const char* lostSent;       // the connection was lost after a step went out
    // A later step not sent: %1 the token the service names, %2 the job's token.
    const char* laterNotSent;
    const char* laterGone;  // %1: the job's token
};

// The tables are filled by position, so a new text needs the same place in all three. A null
// laterNotSent makes notSentText() use the texts for a job that has sent nothing.
const Texts& textsOf(TokenJob::Kind kind) {
    static const Texts changePin{"当前Dori已切换为%1，PIN码未修改",
                                 "Dori已拔出或已切换，PIN码未修改",
                                 "PIN码修改的结果属于另一枚Dori：%1",
                                 "Dori有插拔，PIN码修改的结果无法确认",
                                 "与服务的连接已断开，PIN码未修改",
                                 "与服务的连接已断开，PIN码修改的结果无法确认",
                                 nullptr,
                                 nullptr};
    static const Texts exportCert{"当前Dori已切换为%1，证书未导出",
                                  "Dori已拔出或已切换，证书未导出",
                                  "证书属于另一枚Dori：%1，未导出",
                                  "收到的证书不属于当前Dori，未导出",
                                  "与服务的连接已断开，证书未导出",
                                  "与服务的连接已断开，证书未导出",
                                  nullptr,
                                  nullptr};
    static const Texts seal{"当前Dori已切换为%1，章面未烧制",
                            "Dori已拔出或已切换，章面未烧制",
                            "烧制涉及另一枚Dori：%1，请检查其章面",
                            "Dori有插拔，无法确认章面烧制到哪枚Dori",
                            "与服务的连接已断开，章面未烧制",
                            "与服务的连接已断开，章面烧制的结果无法确认",
                            "当前Dori已切换为%1，%2的章面已清空，新章面未烧制",
                            "Dori已拔出或已切换，%1的章面已清空，新章面未烧制"};
    switch (kind) {
        case TokenJob::Kind::ChangePin:
            return changePin;
        case TokenJob::Kind::Export:
            return exportCert;
        default:
            return seal;
    }
}

}  // namespace

void TokenJob::setNextStep(const QString& method, const QVariantHash& params) {
    m_nextMethod = method;
    m_nextParams = params;
}

QVariantHash TokenJob::sendNextStep() {
    m_stepMethod = std::exchange(m_nextMethod, QString());
    m_answer = {};
    m_answered = false;
    // Movement before this send does not count against the new step. m_answerShown is not reset,
    // so a form that has gone stays without answers in later steps.
    m_tokensMoved = false;
    ++m_stepsSent;
    return std::exchange(m_nextParams, {});
}

// For a seal writing the count is 1 after the clearing step, which gives false, and 2 after the
// writing step, which gives true. It means something only once a step has been sent.
bool TokenJob::lastStep() const { return !(m_kind == Kind::Seal && m_stepsSent == 1); }

void TokenJob::hold(const QJsonObject& answer, bool shown) {
    m_answer = answer;
    m_answered = true;
    m_answerShown = m_answerShown && shown;
}

bool TokenJob::answerIsOwn(const QString& current) const {
    // The same token being current again is not enough: the service may have switched away and
    // back while the step ran, which only m_tokensMoved records.
    return m_answered && !m_tokensMoved && current == m_deviceId;
}

QString TokenJob::goneText(Kind kind) { return QString::fromUtf8(textsOf(kind).gone); }

QString TokenJob::busyText() { return QStringLiteral("上一项操作尚未完成，请稍候"); }

QString TokenJob::disconnectedText(Kind kind) { return QString::fromUtf8(textsOf(kind).lostUnsent); }

QString TokenJob::unknownTargetText(Kind kind) { return QString::fromUtf8(textsOf(kind).unknownTarget); }

QString TokenJob::notSentText(const QString& current) const {
    const Texts& texts = textsOf(m_kind);
    // The two-argument arg() fills both places in one pass, so a percent sign inside a token's id
    // is not taken for a placeholder.
    if (stepSent() && texts.laterNotSent)
        return current.isEmpty() ? QString::fromUtf8(texts.laterGone).arg(m_deviceId)
                                 : QString::fromUtf8(texts.laterNotSent).arg(current, m_deviceId);
    return current.isEmpty() ? goneText(m_kind) : QString::fromUtf8(texts.notSent).arg(current);
}

QString TokenJob::elsewhereText(const QString& current) const {
    const Texts& texts = textsOf(m_kind);
    // When the service names the job's own token, or none, it cannot be told which token the step
    // reached, so the text names none.
    return current.isEmpty() || current == m_deviceId ? QString::fromUtf8(texts.unknownTarget)
                                                      : QString::fromUtf8(texts.elsewhere).arg(current);
}

QString TokenJob::lostText() const {
    const Texts& texts = textsOf(m_kind);
    return QString::fromUtf8(stepSent() ? texts.lostSent : texts.lostUnsent);
}
