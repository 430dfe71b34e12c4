#pragma once
// Plays a recording's bytes out of the port, each run at its recorded time
// (scaled by the speed), to drive a display unit or a gauge with a real
// drive. `sondeck-cli replay` and the emulator's "Play recording..." are its
// two faces. It blocks its thread; the port's abort request stops it at
// once, wherever it waits.
#include <chrono>
#include <functional>
#include <vector>

#include "frames/recording.h"

namespace sondeck {

class SerialPort;

class RecordingSender {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        double speed = 1;   // 0.1 to 100
        bool loop = false;  // start again at the end until stopped
    };
    enum class Outcome { Done, Stopped, PortLost };

    // `recording` and `port` must outlive the sender.
    RecordingSender(const Recording& recording, SerialPort& port);

    // Called after a run was sent, at most once a `progressEvery`: seconds
    // of the recording played in this pass, bytes sent in all, the pass
    // (from 1).
    std::function<void(double seconds, long long bytes, int pass)> onProgress;
    std::chrono::milliseconds progressEvery{1000};
    // When set, the time each run was handed to the port (for measuring
    // how well the spacing is kept).
    std::vector<Clock::time_point>* sendTimes = nullptr;

    Outcome run(const Options& options);

    long long bytesSent() const { return sent_; }
    int passes() const { return passes_; }

private:
    Outcome playOnce(double speed);
    // Waits until `due`; false at once when stopped.
    bool waitUntil(Clock::time_point due);

    const Recording& recording_;
    SerialPort& port_;
    long long sent_ = 0;
    int passes_ = 0;
    Clock::time_point lastProgress_{};
};

// "Played 12 s of 600 s, 34,000 bytes sent" and the like, for both faces.
QString recordingOutcomeText(RecordingSender::Outcome outcome, const RecordingSender& sender);

}  // namespace sondeck
