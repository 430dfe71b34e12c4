/*
 * Sends the data records of a recording to a serial port in real time, leaving markers out. run()
 * resets the counters and repeats playOnce(), which waits for each run's due time with
 * waitUntil(), sends it, discards what came in and reports progress. Any outcome but Done ends the
 * loop.
 */
#include "frames/recording_sender.h"

#include <algorithm>

#include "link/serial_port.h"

namespace sondeck {

using namespace std::chrono_literals;

RecordingSender::RecordingSender(const Recording& recording, SerialPort& port) : recording_(recording), port_(port) {}

// With 2.7 ms left it pauses for 2 ms, then for 1 ms to cover the rest, so it may return slightly
// late but never early with true. The abort request is also checked when the time has already
// passed, so a sender that is running behind can still be stopped.
bool RecordingSender::waitUntil(Clock::time_point due)
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= due)
            return !port_.abortRequested();
        // Whole milliseconds down, at least one: the last one is slept again.
        const auto left = std::chrono::floor<std::chrono::milliseconds>(due - now);
        if (!port_.pause(std::max(left, 1ms)))
            return false;
    }
}

RecordingSender::Outcome RecordingSender::playOnce(double speed)
{
    ++passes_;
    // All due times count from the start of the pass, so a late run does not push back the ones
    // after it.
    const Clock::time_point start = Clock::now();
    for (const Recording::Record& r : recording_.records) {
        if (r.marker)
            continue;
        // At speed 2, a run recorded at 3,000,000 microseconds is due 1.5 s into the pass.
        const std::chrono::duration<double, std::micro> offset(double(r.micros) / speed);
        if (!waitUntil(start + std::chrono::duration_cast<Clock::duration>(offset)))
            return Outcome::Stopped;
        if (sendTimes)
            sendTimes->push_back(Clock::now());
        port_.putBytes(recording_.payload(r).toByteArray());  // into the loopback ring when that is on
        sent_ += r.size;
        port_.takeWaiting(4096);  // what the unit says is not kept
        if (!port_.isOpen())
            return Outcome::PortLost;
        if (const Clock::time_point now = Clock::now(); onProgress && now - lastProgress_ >= progressEvery) {
            lastProgress_ = now;
            onProgress(double(r.micros) / 1e6, sent_, passes_);
        }
    }
    return Outcome::Done;
}

RecordingSender::Outcome RecordingSender::run(const Options& options)
{
    // Also keeps the divisor in playOnce() above zero: a speed of 0 plays at 0.1.
    const double speed = std::clamp(options.speed, 0.1, 100.0);
    sent_ = 0;
    passes_ = 0;
    // The first progress call therefore comes no sooner than one `progressEvery` after the start.
    lastProgress_ = Clock::now();
    Outcome outcome = Outcome::Done;
    do {
        outcome = playOnce(speed);
    } while (options.loop && outcome == Outcome::Done);
    return outcome;
}

QString recordingOutcomeText(RecordingSender::Outcome outcome, const RecordingSender& sender)
{
    // The counts are those of the sender's latest run, so this is to be called after run() has
    // returned.
    const QString sent = QStringLiteral("%1 bytes sent in %2 pass%3")
                             .arg(sender.bytesSent())
                             .arg(sender.passes())
                             .arg(sender.passes() == 1 ? QString() : QStringLiteral("es"));
    switch (outcome) {
    case RecordingSender::Outcome::Done:
        return QStringLiteral("Played to the end: ") + sent;
    case RecordingSender::Outcome::Stopped:
        return QStringLiteral("Stopped: ") + sent;
    case RecordingSender::Outcome::PortLost:
        return QStringLiteral("The port was lost: ") + sent + QStringLiteral("; the rest was not sent");
    }
    return sent;
}

}  // namespace sondeck
