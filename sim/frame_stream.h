#pragma once
// The controller's streamed data frames, as the unit puts them on the line,
// and the sensor scenario they (and the lambda meter) report.
//
// A frame is 28 bytes: 0x5A 0xA5, a count byte, twelve big-endian words and
// a checksum that makes the 8-bit sum of all 28 bytes 0xFF.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/unit.h"

namespace sondeck::sim {

inline constexpr std::size_t kFrameSize = 28;
inline constexpr uint8_t kFrameSync1 = 0x5A;
inline constexpr uint8_t kFrameSync2 = 0xA5;
inline constexpr uint16_t kConfigRequestWord = 0xAAAA;

// Words 1 to 12 of a frame, at indices 0 to 11.
using FrameWords = std::array<uint16_t, 12>;

// Word numbers (1-based, as on the wire).
enum FrameWord : std::size_t {
    kWordTime = 1,
    kWordLambda16 = 2,
    kWordIpx = 3,
    kWordU1 = 4,
    kWordU2 = 5,
    kWordU3 = 6,
    kWordT1 = 7,
    kWordT2 = 8,
    kWordT3 = 9,
    kWordThermistor = 10,
    kWordRpmCount = 11,
    kWordStatus = 12,
};

inline uint16_t& word(FrameWords& words, std::size_t number) { return words[number - 1]; }
inline uint16_t word(const FrameWords& words, std::size_t number) { return words[number - 1]; }

// The 28 bytes of one frame. With `corruptChecksum` the checksum byte is
// off by one, so every receiver drops the frame.
std::string encodeFrame(uint8_t count, const FrameWords& words, bool corruptChecksum = false);

// True when words 7, 8 and 9 all carry the CONFIG-mode request marker.
bool isConfigRequest(const FrameWords& words);

// Picks frames out of a byte stream (the display unit's receiver). A frame
// starts at a 5A A5 pair; a byte that breaks the pair is looked at again as
// a possible first sync byte, so no frame is lost to a stray 5A.
class FrameReceiver {
public:
    struct Frame {
        uint8_t count = 0;
        FrameWords words{};
        bool checksumOk = false;
    };

    // Feeds one byte; returns the frame when `byte` completes 28 bytes
    // after a sync pair, whether its checksum is good or not.
    std::optional<Frame> feed(uint8_t byte);
    // Bytes of a frame received so far (0 when waiting for a sync byte).
    std::size_t pending() const { return size_; }
    // The bytes received since the frame started.
    std::string_view pendingBytes() const { return {reinterpret_cast<const char*>(bytes_.data()), size_}; }
    void reset() { size_ = 0; }

private:
    std::array<uint8_t, kFrameSize> bytes_{};
    std::size_t size_ = 0;
};

// The sensor as the scenario drives it: lambda, the pump-current code (Ipx)
// that a calibrated controller reads for it, and the per cent oxygen.
// Ipx and oxygen follow the standard 65-point grids (Ipx 0, 128, ... 8192).
double sensorLambdaAtIpx(double ipx);
double sensorOxygenAtIpx(double ipx);
// The Ipx (0..8192) at which the sensor reads `lambda`; clamped to the grid.
double sensorIpxAtLambda(double lambda);
// Lambda in Lambda-16 code: 0.5 + v / 8192 below 5.0, 5 + (v - 36864) / 128
// above; rounded, clamped to 0..65535.
uint16_t lambda16FromLambda(double lambda);
double lambdaFromLambda16(uint16_t code);

// One moment of the scenario.
struct SensorSample {
    double lambda = 1.0;
    uint16_t lambda16 = 0;
    uint16_t ipx = 0;
    double oxygenPercent = 0.0;
    double pumpMilliamps = 0.0;  // pump current, positive when lean
    double sensorOhms = 0.0;     // sensor internal resistance
    uint16_t status = 0;         // frame status word
};

// A lambda sweep: a triangle from `richest` up to `leanest` and back over
// `period`, starting rich. `fixedLambda` holds lambda still instead. The
// heater status (bits 8-10 of the status word) is 3, "OK operational", unless
// set otherwise; every other status field is 0.
struct SweepScenario {
    double richest = 0.70;
    double leanest = 1.60;
    Clock::duration period = std::chrono::seconds(20);
    std::optional<double> fixedLambda;
    uint8_t heaterStatus = 3;

    double lambdaAt(Clock::duration sinceStart) const;
    SensorSample sampleAt(Clock::duration sinceStart) const;
    uint16_t statusWord() const { return static_cast<uint16_t>((heaterStatus & 0x7) << 8); }
};

// The words of a controller frame at a moment of the scenario. Word 1 (the
// frame time) is the time since start in 10 ms ticks, wrapping at 65536.
FrameWords scenarioFrameWords(const SweepScenario& scenario, Clock::duration sinceStart);

struct FrameStreamOptions {
    Clock::duration interval = std::chrono::milliseconds(100);
    // When N > 0, every Nth frame (the Nth, 2Nth, ...) has a bad checksum.
    unsigned corruptEvery = 0;
    SweepScenario scenario;
};

// Streams frames at a fixed rate while running. The owner calls poll() at
// nextWake() (and may call it more often).
class FrameStream {
public:
    explicit FrameStream(FrameStreamOptions options = {});

    FrameStreamOptions& options() { return options_; }
    const FrameStreamOptions& options() const { return options_; }

    // Starts streaming; the first frame is due at once. The scenario's time
    // runs from the first start.
    void start(Clock::time_point now);
    void stop() { running_ = false; }
    bool running() const { return running_; }

    void poll(Clock::time_point now, Outbox& out);
    Clock::time_point nextWake() const { return running_ ? nextFrame_ : Clock::time_point::max(); }

    // The scenario's words at `now` (word 1 included).
    FrameWords wordsAt(Clock::time_point now) const;
    Clock::time_point epoch() const { return epoch_; }

    uint64_t framesSent() const { return framesSent_; }

private:
    FrameStreamOptions options_;
    bool running_ = false;
    bool started_ = false;
    Clock::time_point epoch_{};
    Clock::time_point nextFrame_{};
    uint8_t count_ = 0;
    uint64_t framesSent_ = 0;
};

}  // namespace sondeck::sim
