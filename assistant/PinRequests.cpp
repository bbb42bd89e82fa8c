/*
 * Keeps the open requests in sending order under one shared timer. Each send restarts the timer,
 * so the limit runs from the newest one, and only an emptied list stops it. Hiding answers leaves
 * the requests listed, so their token stays busy.
 */
#include "PinRequests.h"

#include <algorithm>

PinRequests::PinRequests(int answerTimeoutMs) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(answerTimeoutMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A hidden request has no form left to tell, so its lateness passes in silence.
        if (!m_requests.isEmpty() && m_requests.last().shown) emit answerLate(m_requests.last().method);
    });
}

bool PinRequests::busyFor(const QString& deviceId) const {
    return std::any_of(m_requests.cbegin(), m_requests.cend(),
                       [&deviceId](const Request& request) { return request.deviceId == deviceId; });
}

void PinRequests::sent(const QString& method, const QString& deviceId) {
    m_requests.append({method, deviceId, true});
    m_timer.start();
    emit listChanged();
}

PinRequests::Request PinRequests::answered(const QString& method, const QString& currentDeviceId) {
    for (int i = 0; i < m_requests.size(); ++i) {
        // Answers are matched by method alone, so two open requests of one method are taken in
        // sending order.
        if (m_requests.at(i).method != method) continue;
        const Request request = m_requests.takeAt(i);
        if (m_requests.isEmpty()) m_timer.stop();
        emit listChanged();
        return request;
    }
    return {method, currentDeviceId, true};
}

void PinRequests::hideAnswers() {
    for (Request& request : m_requests) request.shown = false;
}

void PinRequests::forgetAll() {
    m_requests.clear();
    m_timer.stop();
    emit listChanged();
}
