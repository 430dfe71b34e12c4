/*
 * Runs one body at a time in a std::thread: mutex_ guards the running_ flag and joinMutex_ the
 * thread object, so a long join does not hold up running or waitFor.
 */
#include "link/procedure_thread.h"

namespace sondeck {

ProcedureThread::~ProcedureThread()
{
    wait();
}

bool ProcedureThread::start(std::function<void()> body)
{
    std::lock_guard join(joinMutex_);
    {
        std::lock_guard lock(mutex_);
        if (running_)
            return false;
        running_ = true;
    }
    // Assigning over a std::thread that is still joinable would call std::terminate.
    if (thread_.joinable())
        thread_.join();  // the last run has ended; its thread is done
    thread_ = std::thread([this, body = std::move(body)] {
        body();
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        ended_.notify_all();
    });
    return true;
}

bool ProcedureThread::running() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

void ProcedureThread::wait()
{
    std::lock_guard join(joinMutex_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool ProcedureThread::waitFor(std::chrono::milliseconds bound)
{
    std::unique_lock lock(mutex_);
    // True means the body has returned; the thread still has to be joined.
    return ended_.wait_for(lock, bound, [this] { return !running_; });
}

}  // namespace sondeck
