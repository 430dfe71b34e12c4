#pragma once
// The thread a device procedure runs in: one run at a time, started with a
// body, joined (never killed). A caller may wait for the end with a bound,
// as the shut-down does before it wakes the procedure's waits by force.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace sondeck {

class ProcedureThread {
public:
    ProcedureThread() = default;
    ~ProcedureThread();  // waits for a run to end
    ProcedureThread(const ProcedureThread&) = delete;
    ProcedureThread& operator=(const ProcedureThread&) = delete;

    // Starts `body` in a new thread; false (nothing started) while a run is
    // under way.
    bool start(std::function<void()> body);
    bool running() const;
    // Waits until the run has ended; not from the run's own thread.
    void wait();
    // Waits at most `bound`; true when no run is under way any more.
    bool waitFor(std::chrono::milliseconds bound);

private:
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool running_ = false;
    std::mutex joinMutex_;  // start and wait
    std::thread thread_;
};

}  // namespace sondeck
