#pragma once
// Runs one command file at a time in a thread of its own: opens the file,
// hands it to the `CommandFileProcessor`, closes it, and tells the face
// (window or `sondeck-cli`) through its `ProcedureReport`.
//
// Stopping is cooperative: `requestAbort` is honoured before the next line
// (a command already sent is waited for, at most one exchange time-out), and
// the lease of the link is released on the way out, which restores
// `RxSuspended`. The thread is never killed.
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "terminal/command_file_processor.h"

namespace sondeck {

class ControllerLink;
class ProcedureReport;

class CommandFileWorker {
public:
    // Called on the worker's thread once the run has ended.
    using Finished = std::function<void(const CommandFileSummary&)>;

    // `link` and `report` must outlive the worker.
    CommandFileWorker(ControllerLink& link, ProcedureReport& report);
    ~CommandFileWorker();  // requests an abort and waits for the run to end

    // Starts a run of `fileName`; false when a run is under way.
    bool start(const QString& fileName, CommandFileOptions options = {}, Finished finished = {});
    // The ABORT button: the run stops before its next line.
    void requestAbort();
    bool abortRequested() const { return abort_.load(); }
    bool running() const { return running_.load(); }
    // Waits until the run has ended. Not from the run's own thread.
    void wait();
    CommandFileSummary lastSummary() const;

private:
    void body(const QString& fileName, CommandFileOptions options, const Finished& finished);

    ControllerLink& link_;
    ProcedureReport& report_;
    std::atomic<bool> abort_{false};
    std::atomic<bool> running_{false};
    std::mutex threadMutex_;  // start and wait
    std::thread thread_;
    mutable std::mutex summaryMutex_;
    CommandFileSummary last_;
};

// The message when a file is not a text file of commands.
QString binaryFileMessage(const QString& fileName);

}  // namespace sondeck
