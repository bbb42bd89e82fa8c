/*
 * Runs jobs on threads of their own and lets exit stop them between steps. Steps share m_steps and
 * may overlap; Close takes it alone to set m_closed, then wakes resting threads and joins them.
 */
#include "ExitGate.h"

#include <algorithm>
#include <utility>

ExitGate& ExitGate::Make() { return *new ExitGate; }

void ExitGate::Start(std::function<void()> work) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ended threads are collected at each start, so the list does not grow with every job.
    JoinEnded();
    m_workers.push_back({std::thread([work = std::move(work), done] {
                             work();
                             *done = true;
                         }),
                         done});
}

bool ExitGate::Pass(const std::function<void()>& step) {
    std::shared_lock<std::shared_timed_mutex> lock(m_steps);
    if (m_closed) return false;
    step();
    return true;
}

bool ExitGate::Rest(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_closing.wait_for(lock, time, [this] { return m_closing_seen; });
}

bool ExitGate::Close(std::chrono::milliseconds wait) {
    {
        std::unique_lock<std::shared_timed_mutex> steps(m_steps, std::defer_lock);
        if (!steps.try_lock_for(wait)) return false;
        m_closed = true;
    }
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing_seen = true;
        // The list is taken out and m_mutex released before joining, because a thread waking in
        // Rest needs that mutex to finish.
        workers.swap(m_workers);
    }
    m_closing.notify_all();
    for (Worker& worker : workers) worker.thread.join();
    return true;
}

void ExitGate::JoinEnded() {
    const auto ended =
        std::partition(m_workers.begin(), m_workers.end(), [](const Worker& worker) { return !*worker.done; });
    for (auto worker = ended; worker != m_workers.end(); ++worker) worker->thread.join();
    m_workers.erase(ended, m_workers.end());
}
