#pragma once
// Runs a RecordingSender in a thread of its own under a lease of the link,
// for the emulator's "Play recording...": the window stays live and its
// Stop works at once. Stop is cooperative: it sets the port's abort request
// (only while the run is under way), which wakes the sender's wait; the end
// of the run clears it again.
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "frames/recording.h"
#include "frames/recording_sender.h"
#include "link/procedure_thread.h"

namespace sondeck {

class ControllerLink;

class RecordingPlayWorker {
public:
    inline static const QString kProcedure = QStringLiteral("Play recording");

    // `link` must outlive the worker.
    explicit RecordingPlayWorker(ControllerLink& link);
    ~RecordingPlayWorker();  // stops a run and waits for it to end

    // Called on the worker's thread: progress (seconds played of the pass,
    // bytes sent, pass) and the end (the outcome's text).
    std::function<void(double seconds, long long bytes, int pass)> onProgress;
    std::function<void(RecordingSender::Outcome outcome, const QString& text)> onDone;

    // Starts playing; false with `error` when a run is under way or another
    // procedure holds the link.
    bool start(Recording recording, RecordingSender::Options options, QString* error);
    void requestStop();
    // A run is under way and has not told its end yet (its thread may still
    // be finishing: a start then waits for it).
    bool playing() const { return thread_.running() && !ended_.load(); }
    bool running() const { return thread_.running(); }
    void wait() { thread_.wait(); }

private:
    ControllerLink& link_;
    std::optional<Recording> recording_;  // the run's, kept until the next start
    std::mutex stopMutex_;
    bool active_ = false;
    std::atomic<bool> ended_{false};
    ProcedureThread thread_;
};

}  // namespace sondeck
