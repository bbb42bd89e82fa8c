#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

// Work on threads of its own (signing jobs, certificate refreshes) that exit
// must end before it destroys what they use. Each step of the work passes
// the gate; exit closes it, after which no step reaches anything, and joins
// the threads, which then have nothing left to do. A gate is never
// destroyed, so a thread can ask it to the last.
class ExitGate {
public:
    // A new gate, never destroyed.
    static ExitGate& Make();

    // Runs `work` on a thread of its own, which the close joins.
    void Start(std::function<void()> work);

    // Runs `step` unless the gate is closed; false when it is.
    bool Pass(const std::function<void()>& step);

    // Waits for `time` unless the gate closes meanwhile; false when it has.
    bool Rest(std::chrono::milliseconds time);

    // Closes the gate once no step is under way, waiting at most `wait` for
    // those that are, and joins the threads; false (the gate left open,
    // nothing joined) when a step still runs.
    bool Close(std::chrono::milliseconds wait);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    ExitGate() = default;
    // Joins the threads whose work has ended; under m_mutex.
    void JoinEnded();

    std::shared_timed_mutex m_steps;
    bool m_closed = false;  // under m_steps
    std::mutex m_mutex;
    std::condition_variable m_closing;
    bool m_closing_seen = false;    // under m_mutex
    std::vector<Worker> m_workers;  // under m_mutex
};
