#include "ExitGate.h"

#include <mutex>

ExitGate& ExitGate::Make() { return *new ExitGate; }

bool ExitGate::Pass(const std::function<void()>& step) {
    std::shared_lock<std::shared_timed_mutex> lock(m_mutex);
    if (m_closed) return false;
    step();
    return true;
}

bool ExitGate::Close(std::chrono::milliseconds wait) {
    std::unique_lock<std::shared_timed_mutex> lock(m_mutex, std::defer_lock);
    if (!lock.try_lock_for(wait)) return false;
    m_closed = true;
    return true;
}
