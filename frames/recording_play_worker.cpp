#include "frames/recording_play_worker.h"

#include "link/controller_link.h"
#include "link/serial_port.h"

namespace sondeck {

RecordingPlayWorker::RecordingPlayWorker(ControllerLink& link) : link_(link) {}

RecordingPlayWorker::~RecordingPlayWorker()
{
    requestStop();
    wait();
}

void RecordingPlayWorker::requestStop()
{
    std::lock_guard lock(stopMutex_);
    if (active_)
        link_.port().requestAbort();
}

bool RecordingPlayWorker::start(Recording recording, RecordingSender::Options options, QString* error)
{
    if (playing()) {
        *error = QStringLiteral("A recording is playing already");
        return false;
    }
    thread_.wait();  // a run that has told its end may still be finishing
    ended_.store(false);
    std::shared_ptr<LinkLease> lease = link_.acquire(kProcedure);
    if (!lease) {
        *error = link_.inUseText();
        return false;
    }
    recording_ = std::move(recording);
    // Cleared before the thread starts, so that a Stop pressed at once is
    // not lost.
    {
        std::lock_guard lock(stopMutex_);
        link_.port().clearAbort();
        active_ = true;
    }
    const bool started = thread_.start([this, lease, options]() mutable {
        RecordingSender sender(*recording_, link_.port());
        sender.progressEvery = std::chrono::milliseconds(200);
        sender.onProgress = onProgress;
        const RecordingSender::Outcome outcome = sender.run(options);
        {
            // The port's waits work again for whoever talks to the unit next.
            std::lock_guard lock(stopMutex_);
            active_ = false;
            link_.port().clearAbort();
        }
        lease.reset();  // the link is free when the end is told
        ended_.store(true);
        if (onDone)
            onDone(outcome, recordingOutcomeText(outcome, sender));
    });
    if (!started) {
        std::lock_guard lock(stopMutex_);
        active_ = false;
        *error = QStringLiteral("A recording is playing already");
    }
    return started;
}

}  // namespace sondeck
