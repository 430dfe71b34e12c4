/*
 * Steps through a recording and hands each run of bytes to the session at its recorded time,
 * keeping the session's logger in step. For each record, playUntil() first lets pollBefore() write
 * the log records that fall due earlier, then marks the log or feeds the bytes and polls. The
 * position only moves forward, so playback can continue in slices with later and later limits.
 */
#include "frames/recording_playback.h"

namespace sondeck {

RecordingPlayback::RecordingPlayback(const Recording& recording, LiveDataSession& session, Clock::time_point start)
    : recording_(recording), session_(session), start_(start)
{
}

RecordingPlayback::Clock::time_point RecordingPlayback::timeOf(std::size_t record) const
{
    const auto& records = recording_.records;
    // An index past the end gives the last record's time, or the start when there are no records.
    const std::uint64_t micros = record < records.size() ? records[record].micros : recording_.durationMicros();
    return start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(micros));
}

RecordingPlayback::Clock::time_point RecordingPlayback::nextTime() const
{
    return timeOf(next_);
}

// With an interval of 100 ms, a record due at 1000 and `at` at 1250, it polls at 1000, 1100 and
// 1200.
bool RecordingPlayback::pollBefore(Clock::time_point at)
{
    DataLogger& logger = session_.logger();
    if (!logger.running())
        return true;
    // Each record due before `at` on its own poll, as the live loop wakes
    // for it: a quiet spell on the line still has its records.
    while (logger.interval() > Clock::duration::zero() && logger.nextDue() < at) {
        if (!logger.poll(logger.nextDue()))
            return false;
    }
    return true;
}

bool RecordingPlayback::playUntil(Clock::time_point until)
{
    DataLogger& logger = session_.logger();
    while (!atEnd()) {
        const Clock::time_point at = nextTime();
        if (at > until)
            break;
        // Moved on before the record is played, so one that fails is not tried again.
        const Recording::Record& r = recording_.records[next_++];
        if (!pollBefore(at))
            return false;
        if (r.marker) {
            const bool logging = logger.running();
            const int number = logging ? logger.mark(at) : 0;
            if (logging && !logger.error().isEmpty())
                return false;
            if (onMarker)
                onMarker(at, number);
            continue;
        }
        const QByteArrayView bytes = recording_.payload(r);
        const int frames = session_.feed(bytes);
        // pollBefore() stops short of `at`, so a log record due exactly then is polled here and
        // sees the new bytes.
        if (logger.running() && !logger.poll(at))
            return false;
        if (onBytes)
            onBytes(bytes, frames);
    }
    return true;
}

}  // namespace sondeck
