/*
 * Runs a caller's body on a worker thread while the link's lease is held, and ties the run's abort
 * flag to the port's abort. The run is marked active before its thread starts and inactive after
 * the lease is released. Both abort paths take abortMutex_, so a request cannot fall between these
 * steps.
 */
#include "link/leased_worker.h"

#include <memory>

#include "link/controller_link.h"
#include "link/procedure_report.h"
#include "link/serial_port.h"

namespace sondeck {

LeasedWorker::LeasedWorker(ControllerLink& link, ProcedureReport& report, QString procedure)
    : link_(link), report_(report), procedure_(std::move(procedure))
{
}

LeasedWorker::~LeasedWorker()
{
    requestAbort();
    wait();
}

void LeasedWorker::requestAbort()
{
    std::lock_guard lock(abortMutex_);
    abort_.store(true);
    // An abort already on the port is not recorded as this run's, so the run's end leaves it set.
    if (active_ && !portAbortSet_ && !link_.port().abortRequested()) {
        portAbortSet_ = true;
        link_.port().requestAbort();
    }
}

bool LeasedWorker::start(Body body, Refused refused, Ended ended)
{
    // Only the face that owns the worker starts it, so nothing starts
    // between this check and the start below.
    if (thread_.running())
        return false;
    abort_.store(false);
    {
        std::lock_guard lock(abortMutex_);
        active_ = true;
    }
    const bool started = thread_.start([this, body = std::move(body), refused = std::move(refused),
                                        ended = std::move(ended)] {
        report_.running(true);
        {
            const std::unique_ptr<LinkLease> lease = link_.acquire(procedure_);
            if (!lease) {
                const QString why = link_.inUseText();
                report_.status(0, why, true);
                if (refused)
                    refused(why);
            } else {
                body(abort_);
            }
        }
        {
            // A late requestAbort either came first and is undone here, or finds active_ false and
            // leaves the port alone.
            std::lock_guard lock(abortMutex_);
            active_ = false;
            if (portAbortSet_) {
                portAbortSet_ = false;
                link_.port().clearAbort();
            }
        }
        report_.running(false);
        if (ended)
            ended();
    });
    if (!started) {
        // No thread will reach the closing block above, so active_ is taken back here.
        std::lock_guard lock(abortMutex_);
        active_ = false;
    }
    return started;
}

}  // namespace sondeck
