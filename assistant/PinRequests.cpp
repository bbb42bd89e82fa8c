#include "PinRequests.h"

PinRequests::PinRequests(int answerTimeoutMs) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(answerTimeoutMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        setBusy(false);
        if (!m_requests.isEmpty()) emit timedOut(m_requests.last().method);
    });
}

void PinRequests::sent(const QString& method, const QString& deviceId) {
    m_requests.append({method, deviceId, true});
    m_timer.start();
    setBusy(true);
}

PinRequests::Request PinRequests::answered(const QString& method, const QString& currentDeviceId) {
    for (int i = 0; i < m_requests.size(); ++i) {
        if (m_requests.at(i).method != method) continue;
        const Request request = m_requests.takeAt(i);
        if (m_requests.isEmpty()) {
            m_timer.stop();
            setBusy(false);
        }
        return request;
    }
    return {method, currentDeviceId, true};
}

void PinRequests::release() {
    for (Request& request : m_requests) request.shown = false;
    m_timer.stop();
    setBusy(false);
}

void PinRequests::forgetAll() {
    m_requests.clear();
    m_timer.stop();
    setBusy(false);
}

void PinRequests::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged(busy);
}
