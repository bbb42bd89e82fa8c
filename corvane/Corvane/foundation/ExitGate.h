#pragma once

#include <chrono>
#include <functional>
#include <shared_mutex>

// Work on a thread of its own (a signing job, a certificate refresh) passes
// each of its steps through a gate that exit closes: once closed, no step
// reaches the objects that exit is about to destroy. A gate is never
// destroyed, so that a thread that outlives the exit can still ask it.
class ExitGate {
public:
    // Made once and never destroyed.
    static ExitGate& Make();

    // Runs `step` unless the gate is closed; false when it is.
    bool Pass(const std::function<void()>& step);

    // Closes the gate once no step is under way, waiting at most `wait` for
    // those that are; false (the gate left open) when one still runs.
    bool Close(std::chrono::milliseconds wait);

private:
    ExitGate() = default;

    std::shared_timed_mutex m_mutex;
    bool m_closed = false;
};
