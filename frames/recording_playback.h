#pragma once
// Plays a recording into a live session: its bytes go through the same
// parser, item values and logger as bytes from the line, each run at its
// recorded time on the session's clock. The log's records come out as a
// live log of the same bytes would have had them: the records due before a
// run of bytes are written before it is fed, as the live loop wakes for
// each of them; a marker is an F8.
#include <QByteArrayView>

#include <cstddef>
#include <functional>

#include "frames/live_data_session.h"
#include "frames/recording.h"

namespace sondeck {

class RecordingPlayback {
public:
    using Clock = LiveDataSession::Clock;

    // `recording` and `session` must outlive the playback; `start` is the
    // session time of the recording's time 0.
    RecordingPlayback(const Recording& recording, LiveDataSession& session, Clock::time_point start);

    // Called for each run of bytes after it was fed (with the frames it
    // completed) and for each marker (with its number in the log, 0 when
    // no log took it).
    std::function<void(QByteArrayView bytes, int frames)> onBytes;
    std::function<void(Clock::time_point at, int number)> onMarker;

    // Plays the records due by `until`. False when the log failed (see the
    // session's logger().error()).
    bool playUntil(Clock::time_point until);
    bool playAll() { return playUntil(Clock::time_point::max()); }

    bool atEnd() const { return next_ >= recording_.records.size(); }
    std::size_t played() const { return next_; }
    // The session time of the next record (of the end when all are played).
    Clock::time_point nextTime() const;
    Clock::time_point timeOf(std::size_t record) const;

private:
    bool pollBefore(Clock::time_point at);

    const Recording& recording_;
    LiveDataSession& session_;
    Clock::time_point start_;
    std::size_t next_ = 0;
};

}  // namespace sondeck
