/*
 * Runs one programmer job at a time on a worker thread and lets another thread ask it to stop. The
 * three start methods wrap a FlashProgrammer call and its callback in a job for launch(), which
 * clears old abort requests, marks the run active and starts the thread. The job gets a programmer
 * that lives for that run only. abortMutex_ guards active_ together with both abort requests, so
 * they change as one.
 */
#include "flash/flash_worker.h"

#include <memory>

#include "link/controller_link.h"
#include "link/procedure_report.h"
#include "link/serial_port.h"

namespace sondeck {

FlashWorker::FlashWorker(ControllerLink& link, ProcedureReport& report) : link_(link), report_(report) {}

FlashWorker::~FlashWorker()
{
    // The thread uses this object's members, so it has to be joined before they are destroyed.
    if (running())
        requestAbort();
    wait();
}

void FlashWorker::requestAbort()
{
    std::lock_guard lock(abortMutex_);
    if (!active_)
        return;
    // The flag is set before the port is woken, so a procedure coming out of a port wait already
    // finds abort_ true.
    abort_.store(true);
    link_.port().requestAbort();
}

bool FlashWorker::launch(FlashCatalog catalog, std::function<void(FlashProgrammer&)> job)
{
    if (running())
        return false;
    // Cleared here, before the thread starts, so that an ABORT pressed at
    // once is not lost.
    {
        std::lock_guard lock(abortMutex_);
        abort_.store(false);
        link_.port().clearAbort();
        active_ = true;
    }
    // The lambda is mutable so that the catalog it holds can be moved into the programmer.
    const bool started = thread_.start([this, catalog = std::move(catalog), job = std::move(job)]() mutable {
        report_.running(true);
        {
            FlashProgrammer programmer(link_, report_, abort_, std::move(catalog));
            // A start method's `done` is called in here, while the programmer still exists and
            // before active_ is cleared and running(false) is reported.
            job(programmer);
        }
        {
            // The port's waits work again for whoever talks to the unit next.
            std::lock_guard lock(abortMutex_);
            active_ = false;
            link_.port().clearAbort();
        }
        report_.running(false);
    });
    if (!started) {
        // No thread body will run to clear active_, so it is taken back here; otherwise a later
        // requestAbort() would still reach the port.
        std::lock_guard lock(abortMutex_);
        active_ = false;
    }
    return started;
}

bool FlashWorker::startIdentify(FlashCatalog catalog, std::function<void(const UnitIdentity&)> done)
{
    return launch(std::move(catalog), [done = std::move(done)](FlashProgrammer& p) {
        const UnitIdentity identity = p.identifyUnit();
        if (done)
            done(identity);
    });
}

bool FlashWorker::startFlash(FlashCatalog catalog, const HxfImage& image, FlashOptions options,
                             std::function<void(const FlashOutcome&)> done)
{
    // The run works on its own copy, so the caller may change or drop its image at once. The
    // shared pointer keeps copies of the job from copying the image again.
    auto copy = std::make_shared<HxfImage>(image);
    return launch(std::move(catalog), [copy, options = std::move(options), done = std::move(done)](FlashProgrammer& p) {
        const FlashOutcome outcome = p.flashUnit(*copy, options);
        if (done)
            done(outcome);
    });
}

bool FlashWorker::startGetEe(FlashCatalog catalog, QString path, int unitKind,
                             std::function<void(const SaveEeOutcome&)> done)
{
    return launch(std::move(catalog), [path = std::move(path), unitKind, done = std::move(done)](FlashProgrammer& p) {
        const SaveEeOutcome outcome = p.saveUnitEe(path, unitKind);
        if (done)
            done(outcome);
    });
}

}  // namespace sondeck
