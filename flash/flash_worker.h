#pragma once
// Runs the re-flash procedures ("ROM?", "FLASH", "Get EE") one at a time in
// a thread of their own, so that the face stays live and its ABORT button
// works. ABORT is cooperative: it sets the procedure's request and the
// port's, which wakes every wait on the port at once; the procedure then
// stops where it is safe and says what state the unit is in. The thread is
// joined, never killed.
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

#include "flash/flash_programmer.h"
#include "link/procedure_thread.h"

namespace sondeck {

class ControllerLink;
class ProcedureReport;

class FlashWorker {
public:
    // `link` and `report` must outlive the worker.
    FlashWorker(ControllerLink& link, ProcedureReport& report);
    ~FlashWorker();  // aborts a run and waits for it to end

    // Each starts a run; false while one is under way. `done` is called on
    // the worker's thread once the run has ended (after `running(false)`).
    bool startIdentify(FlashCatalog catalog, std::function<void(const UnitIdentity&)> done = {});
    bool startFlash(FlashCatalog catalog, const HxfImage& image, FlashOptions options,
                    std::function<void(const FlashOutcome&)> done = {});
    bool startGetEe(FlashCatalog catalog, QString path, int unitKind,
                    std::function<void(const SaveEeOutcome&)> done = {});

    void requestAbort();
    bool running() const { return thread_.running(); }
    void wait() { thread_.wait(); }

private:
    bool launch(FlashCatalog catalog, std::function<void(FlashProgrammer&)> job);

    ControllerLink& link_;
    ProcedureReport& report_;
    std::atomic<bool> abort_{false};
    // A run is under way: an ABORT only then touches the port's request, and
    // the end of the run clears it under the same lock, so a late ABORT
    // cannot leave the port's waits failing for whoever comes next.
    std::mutex abortMutex_;
    bool active_ = false;
    ProcedureThread thread_;
};

}  // namespace sondeck
