#include "TokenJob.h"

namespace {

struct Texts {
    const char* notSent;        // %1: the token the service names
    const char* gone;           // no token is current
    const char* elsewhere;      // %1: the token the outcome concerns
    const char* unknownTarget;  // tokens came or went in between
};

const Texts& textsOf(TokenJob::Kind kind) {
    static const Texts changePin{"当前Dori已切换为%1，PIN码未修改", "Dori已拔出或已切换，PIN码未修改",
                                 "PIN码修改的结果属于另一枚Dori：%1", "Dori有插拔，PIN码修改的结果无法确认"};
    static const Texts exportCert{"当前Dori已切换为%1，证书未导出", "Dori已拔出或已切换，证书未导出",
                                  "证书属于另一枚Dori：%1，未导出", "收到的证书不属于当前Dori，未导出"};
    static const Texts seal{"当前Dori已切换为%1，章面未烧制", "Dori已拔出或已切换，章面未烧制",
                            "烧制涉及另一枚Dori：%1，请检查其章面", "Dori有插拔，无法确认章面烧制到哪枚Dori"};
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

void TokenJob::stepSent(const QString& method) {
    m_stepMethod = method;
    m_answer = {};
    m_answered = false;
    m_tokensMoved = false;
}

bool TokenJob::holds(const QString& method, const QJsonObject& answer) {
    if (m_kind == Kind::None || m_answered || method != m_stepMethod) return false;
    m_answer = answer;
    m_answered = true;
    return true;
}

bool TokenJob::answerIsOwn(const QString& current) const {
    return m_answered && !m_tokensMoved && current == m_deviceId;
}

QString TokenJob::goneText(Kind kind) { return QString::fromUtf8(textsOf(kind).gone); }

QString TokenJob::notSentText(const QString& current) const {
    return current.isEmpty() ? goneText(m_kind) : QString::fromUtf8(textsOf(m_kind).notSent).arg(current);
}

QString TokenJob::elsewhereText(const QString& current) const {
    const Texts& texts = textsOf(m_kind);
    return current.isEmpty() || current == m_deviceId ? QString::fromUtf8(texts.unknownTarget)
                                                      : QString::fromUtf8(texts.elsewhere).arg(current);
}
