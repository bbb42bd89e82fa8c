/*
 * Keeps the requests that still await an answer, keyed by id: add() hands out the id and take()
 * removes the entry for it. One single-shot timer serves all requests that belong to a form, and
 * listChanged tells listeners when pinBusyFor() may have a new result.
 */
#include "PendingRequests.h"

#include <algorithm>
#include <limits>

namespace {

// Only these requests count for pinBusyFor(), so adding or taking others emits no listChanged.
bool spendsATry(const PendingRequests::Request& request) {
    return request.method == QLatin1String("verifyPin") || request.method == QLatin1String("changePIN");
}

}  // namespace

// At the time limit the newest request a form waits for says so, unless
// its answer is no longer shown.
PendingRequests::PendingRequests(int answerTimeoutMs) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(answerTimeoutMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        for (auto it = m_requests.cend(); it != m_requests.cbegin();) {
            if ((--it)->form == Form::None) continue;
            if (it->shown) emit answerLate(it->form);
            return;
        }
    });
}

int PendingRequests::add(const Request& request) {
    // Ids stay below 2^31: JSON numbers and the service's integers hold them exactly.
    m_lastId = m_lastId == std::numeric_limits<int>::max() ? 1 : m_lastId + 1;
    m_requests.insert(m_lastId, request);
    // Restarts a running timer, so the limit counts from the latest form request.
    if (request.form != Form::None) m_timer.start();
    if (spendsATry(request)) emit listChanged();
    return m_lastId;
}

std::optional<PendingRequests::Request> PendingRequests::take(int id) {
    const auto found = m_requests.find(id);
    if (found == m_requests.end()) return std::nullopt;
    // Copied before the erase, which invalidates the iterator.
    const Request request = *found;
    m_requests.erase(found);
    if (std::none_of(m_requests.cbegin(), m_requests.cend(),
                     [](const Request& listed) { return listed.form != Form::None; }))
        m_timer.stop();
    if (spendsATry(request)) emit listChanged();
    return request;
}

void PendingRequests::clear() {
    m_requests.clear();
    m_timer.stop();
    emit listChanged();
}

bool PendingRequests::pinBusyFor(const QString& deviceId) const {
    return std::any_of(m_requests.cbegin(), m_requests.cend(), [&deviceId](const Request& request) {
        return spendsATry(request) && request.deviceId == deviceId;
    });
}

void PendingRequests::hideAnswers() {
    // Entries stay listed, so pinBusyFor() still counts them until they are taken or cleared.
    for (Request& request : m_requests) request.shown = false;
}
