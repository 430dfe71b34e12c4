#pragma once
// The controller's frame stream as `log` and `record` take it: the frames
// are started as the data viewer starts them (s03e1, t1), then every batch
// of received bytes goes to the verb until the time is up, Ctrl+C, the verb
// says stop or the port is lost; a progress line once a second.
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <functional>

namespace sondeck::cli {

class CliSession;

struct FrameStream {
    using Clock = std::chrono::steady_clock;

    Clock::time_point start = Clock::now();
    Clock::time_point end = Clock::time_point::max();
    // Bytes taken at `now` (possibly none: a wake-up for `nextWake`). False
    // stops the stream: the verb's file failed, and the verb has said so.
    std::function<bool(QByteArrayView bytes, Clock::time_point now)> onBytes;
    // The next time the verb must be called even when no bytes come.
    std::function<Clock::time_point()> nextWake;
    // The progress line's text after "N s: ".
    std::function<QString()> progress;

    // Runs the stream: kDone at the end or on Ctrl+C (the caller asks
    // `session.interrupted()`), kBadInput when the verb stopped it (its file
    // could not be written), kUnitFailed when the port was lost.
    int run(CliSession& session);
};

// `--seconds N` as both verbs read it: a whole number of 1 or more.
bool parseSeconds(const QString& text, int* seconds);

}  // namespace sondeck::cli
