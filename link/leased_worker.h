#pragma once
// Runs one device procedure at a time in a thread of its own under a lease
// of the link, as the display transfers do: the face is told the run starts
// and ends (`ProcedureReport::running`), a link another procedure holds is
// refused with its text in status field 0, and an abort wakes every wait on
// the port at once. The port's abort is taken back when the run ends, so
// later commands are not refused; one set by someone else (shut-down) is
// theirs to keep. The thread is joined, never killed.
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

#include "link/procedure_thread.h"

namespace sondeck {

class ControllerLink;
class ProcedureReport;

class LeasedWorker {
public:
    // Runs on the worker's thread with the link leased; `abort` is the
    // run's abort request, read between steps.
    using Body = std::function<void(const std::atomic<bool>& abort)>;
    // The link was held by another procedure; `why` is the text shown.
    using Refused = std::function<void(const QString& why)>;
    // Last on the worker's thread, after `running(false)`.
    using Ended = std::function<void()>;

    // `link` and `report` must outlive the worker; `procedure` names the
    // lease ("The link is in use: " + procedure).
    LeasedWorker(ControllerLink& link, ProcedureReport& report, QString procedure);
    ~LeasedWorker();  // aborts a run and waits for it

    // Starts a run; false while one is under way.
    bool start(Body body, Refused refused = {}, Ended ended = {});
    void requestAbort();
    bool running() const { return thread_.running(); }
    void wait() { thread_.wait(); }

private:
    ControllerLink& link_;
    ProcedureReport& report_;
    QString procedure_;
    std::atomic<bool> abort_{false};
    std::mutex abortMutex_;      // requestAbort against the end of a run
    bool active_ = false;        // the run may still use the port; with abortMutex_ held
    bool portAbortSet_ = false;  // with abortMutex_ held
    ProcedureThread thread_;     // last: joined before the members above go
};

}  // namespace sondeck
