/*
 * Produces and decodes the controller's data frames. A SweepScenario turns elapsed time into a
 * lambda, the sensor tables turn that into the other readings, and scenarioFrameWords() packs them
 * into words that encodeFrame() wraps with sync bytes and a checksum. FrameStream does this on a
 * schedule, while FrameReceiver takes bytes one at a time and gives back whole frames. Both ends
 * must agree on the high-byte-first word order and the checksum rule.
 */
#include "sim/frame_stream.h"

#include <algorithm>
#include <cmath>

namespace sondeck::sim {

namespace {

// Lambda and per cent oxygen at Ipx 0, 128, ... 8192.
constexpr std::array<double, 65> kLambdaGrid = {
    0.637260, 0.644350, 0.651599, 0.658967, 0.666560, 0.674278, 0.682171, 0.690291, 0.698587, 0.707084,
    0.715804, 0.724773, 0.733982, 0.743407, 0.753142, 0.763133, 0.773442, 0.784091, 0.795053, 0.806308,
    0.818047, 0.830142, 0.842713, 0.855712, 0.869155, 0.883143, 0.897723, 0.912873, 0.928698, 0.945157,
    0.963660, 0.983541, 1.008413, 1.038290, 1.077120, 1.120410, 1.166960, 1.216790, 1.270560, 1.329230,
    1.391910, 1.460870, 1.536030, 1.618480, 1.709130, 1.809130, 1.906633, 2.028121, 2.164944, 2.319458,
    2.496367, 2.699961, 2.936709, 3.216218, 3.550861, 3.958279, 4.465434, 5.113178, 5.973027, 7.167900,
    8.923231, 11.79065, 17.28064, 32.07105, 207.0,
};
constexpr std::array<double, 65> kOxygenGrid = {
    -10.7744, -10.4589, -10.1428, -9.8279, -9.5101, -9.1936, -8.8768, -8.5576, -8.2384, -7.9188,
    -7.5978,  -7.2750,  -6.9510,  -6.6269, -6.3002, -5.9728, -5.6430, -5.3107, -4.9772, -4.6433,
    -4.3042,  -3.9643,  -3.6203,  -3.2745, -2.9267, -2.5757, -2.2204, -1.8623, -1.4998, -1.1349,
    -0.7386,  -0.3282,  0.1697,   0.7584,  1.4155,  2.1233,  2.8255,  3.5229,  4.2177,  4.9083,
    5.5959,   6.2796,   6.9580,   7.6344,  8.3047,  8.9722,  9.6359,  10.2944, 10.9503, 11.6007,
    12.2492,  12.8930,  13.5320,  14.1679, 14.8001, 15.4280, 16.0520, 16.6714, 17.2885, 17.9026,
    18.5088,  19.1131,  19.7128,  20.3090, 20.9000,
};

// Ipx distance between neighbouring grid entries: 64 steps of 128 make up the full scale of 8192.
constexpr double kGridStep = 128.0;
constexpr double kIpxFullScale = 8192.0;
// Pump current per per cent oxygen (about 2.5 mA in free air).
constexpr double kMilliampsPerOxygenPercent = 0.12;
constexpr double kSensorOhms = 300.0;

// Linear interpolation between the two grid points around ipx, which is clamped to the table
// first. At 8192 the division gives 64, which has no right-hand neighbour; limiting the index to
// 63 makes r 128 and yields the last entry.
double interpolate(const std::array<double, 65>& grid, double ipx)
{
    ipx = std::clamp(ipx, 0.0, kIpxFullScale);
    const auto i = std::min<std::size_t>(static_cast<std::size_t>(ipx / kGridStep), 63);
    const double r = ipx - static_cast<double>(i) * kGridStep;
    return grid[i] + (grid[i + 1] - grid[i]) / kGridStep * r;
}

// Clamps before the cast, so an out-of-range value sticks at 0 or 65535 instead of wrapping round.
uint16_t clampWord(double v)
{
    return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
}

// A slow wave between lo and hi, for the inputs the scenario does not model.
uint16_t wave(Clock::duration t, double periodSeconds, double lo, double hi)
{
    const double s = std::chrono::duration<double>(t).count();
    // The sine runs from -1 to 1 and is mapped to 0 to 1 below, so at t = 0 a wave stands midway
    // between lo and hi.
    const double phase = std::sin(2.0 * 3.14159265358979323846 * s / periodSeconds);
    return clampWord(lo + (hi - lo) * (0.5 + 0.5 * phase));
}

}  // namespace

std::string encodeFrame(uint8_t count, const FrameWords& words, bool corruptChecksum)
{
    std::string out;
    out.reserve(kFrameSize);
    out.push_back(static_cast<char>(kFrameSync1));
    out.push_back(static_cast<char>(kFrameSync2));
    out.push_back(static_cast<char>(count));
    for (uint16_t w : words) {
        out.push_back(static_cast<char>(w >> 8));
        out.push_back(static_cast<char>(w & 0xFF));
    }
    unsigned sum = 0;
    // The cast matters where char is signed: a byte such as 0xA5 would otherwise be added as a
    // negative number.
    for (char c : out)
        sum += static_cast<uint8_t>(c);
    // The complement makes all the bytes of a frame add up to 0xFF modulo 256. With count and
    // words all zero, 5A + A5 is already FF and the checksum is 00.
    uint8_t checksum = static_cast<uint8_t>(~sum);
    // One too many brings the total to 0x00, so the receiver is certain to notice.
    if (corruptChecksum)
        checksum = static_cast<uint8_t>(checksum + 1);
    out.push_back(static_cast<char>(checksum));
    return out;
}

bool isConfigRequest(const FrameWords& words)
{
    return word(words, 7) == kConfigRequestWord && word(words, 8) == kConfigRequestWord
        && word(words, 9) == kConfigRequestWord;
}

// size_ doubles as the state: 0 looks for the first sync byte, 1 for the second, and from 2 on
// bytes are collected. Gives a frame only with its last byte, and a bad checksum is reported in
// the frame rather than hidden.
std::optional<FrameReceiver::Frame> FrameReceiver::feed(uint8_t byte)
{
    if (size_ == 0) {
        if (byte == kFrameSync1)
            bytes_[size_++] = byte;
        return std::nullopt;
    }
    if (size_ == 1) {
        if (byte == kFrameSync2)
            bytes_[size_++] = byte;
        else
            size_ = byte == kFrameSync1 ? 1 : 0;  // 5A 5A A5: the second 5A starts the frame
        return std::nullopt;
    }
    // Past the sync pair nothing is searched for, so 5A A5 inside the data does not restart the
    // frame.
    bytes_[size_++] = byte;
    if (size_ < kFrameSize)
        return std::nullopt;

    // Ready for the next frame at once; bytes_ itself is still intact for the decoding below.
    size_ = 0;
    Frame frame;
    unsigned sum = 0;
    for (uint8_t b : bytes_)
        sum += b;
    frame.checksumOk = (sum & 0xFF) == 0xFF;
    frame.count = bytes_[2];
    for (std::size_t j = 0; j < frame.words.size(); ++j)
        frame.words[j] = static_cast<uint16_t>((bytes_[3 + 2 * j] << 8) | bytes_[4 + 2 * j]);
    return frame;
}

double sensorLambdaAtIpx(double ipx) { return interpolate(kLambdaGrid, ipx); }
double sensorOxygenAtIpx(double ipx) { return interpolate(kOxygenGrid, ipx); }

// Inverse of sensorLambdaAtIpx(), relying on kLambdaGrid rising throughout. Lambda 1.0 lies
// between entries 31 (0.983541) and 32 (1.008413), 0.662 of the way, which gives Ipx 4052.7.
double sensorIpxAtLambda(double lambda)
{
    if (lambda <= kLambdaGrid.front())
        return 0.0;
    if (lambda >= kLambdaGrid.back())
        return kIpxFullScale;
    // Finds the first entry above lambda. The two returns above ensure that it is neither the
    // first entry nor the end, so i and i + 1 are both valid.
    const auto upper = std::upper_bound(kLambdaGrid.begin(), kLambdaGrid.end(), lambda);
    const auto i = static_cast<std::size_t>(upper - kLambdaGrid.begin()) - 1;
    const double fraction = (lambda - kLambdaGrid[i]) / (kLambdaGrid[i + 1] - kLambdaGrid[i]);
    return (static_cast<double>(i) + fraction) * kGridStep;
}

// Two linear ranges that meet at code 36864: fine steps of 1/8192 below lambda 5, coarse steps of
// 1/128 from there on. Lambda 1.0 becomes 4096 and 207 becomes 62720; anything under 0.5 becomes
// 0.
uint16_t lambda16FromLambda(double lambda)
{
    if (lambda < 5.0)
        return clampWord((lambda - 0.5) * 8192.0);
    return clampWord(36864.0 + (lambda - 5.0) * 128.0);
}

double lambdaFromLambda16(uint16_t code)
{
    if (code < 36864)
        return 0.5 + code / 8192.0;
    return 5.0 + (code - 36864) / 128.0;
}

// A triangle wave from richest to leanest and back in one period: a quarter of the way through it
// is halfway up, at one half it is at leanest. A fixed lambda overrides the sweep.
double SweepScenario::lambdaAt(Clock::duration sinceStart) const
{
    if (fixedLambda)
        return *fixedLambda;
    // Without a positive period there is no phase to compute, and the division below would fail.
    if (period <= Clock::duration::zero())
        return richest;
    const double phase = std::fmod(std::chrono::duration<double>(sinceStart).count()
                                       / std::chrono::duration<double>(period).count(),
                                   1.0);
    const double rise = phase < 0.5 ? phase * 2.0 : (1.0 - phase) * 2.0;
    return richest + (leanest - richest) * rise;
}

SensorSample SweepScenario::sampleAt(Clock::duration sinceStart) const
{
    SensorSample s;
    s.lambda = lambdaAt(sinceStart);
    const double ipx = sensorIpxAtLambda(s.lambda);
    s.ipx = clampWord(ipx);
    s.lambda16 = lambda16FromLambda(s.lambda);
    // Uses the unrounded ipx, so the oxygen value carries no rounding from the frame's word.
    s.oxygenPercent = sensorOxygenAtIpx(ipx);
    s.pumpMilliamps = s.oxygenPercent * kMilliampsPerOxygenPercent;
    s.sensorOhms = kSensorOhms;
    s.status = statusWord();
    return s;
}

FrameWords scenarioFrameWords(const SweepScenario& scenario, Clock::duration sinceStart)
{
    const SensorSample s = scenario.sampleAt(sinceStart);
    FrameWords w{};
    // Time counts in 10 ms ticks and wraps after 65536 of them, about 655 seconds.
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count() / 10;
    word(w, kWordTime) = static_cast<uint16_t>(ticks & 0xFFFF);
    word(w, kWordLambda16) = s.lambda16;
    word(w, kWordIpx) = s.ipx;
    word(w, kWordU1) = wave(sinceStart, 7.0, 0, 8191);       // 0-5 V
    word(w, kWordU2) = wave(sinceStart, 11.0, 1638, 4915);   // 1-3 V
    word(w, kWordU3) = wave(sinceStart, 13.0, 3000, 3400);
    word(w, kWordT1) = wave(sinceStart, 17.0, 250, 700);     // about 300-830 degrees C
    word(w, kWordT2) = wave(sinceStart, 19.0, 200, 650);
    word(w, kWordT3) = wave(sinceStart, 23.0, 20, 60);
    word(w, kWordThermistor) = wave(sinceStart, 60.0, 480, 540);
    // Engine speed follows the mixture: rich under load at high speed.
    const double span = std::max(scenario.leanest - scenario.richest, 1e-6);
    const double rpm = 900.0 + 5100.0 * std::clamp((scenario.leanest - s.lambda) / span, 0.0, 1.0);
    // This is 6000000 / rpm, the divisor in the display's factory EE: 900 rpm gives 6667, 6000 rpm
    // gives 1000.
    word(w, kWordRpmCount) = clampWord(12000000.0 / (rpm * 2.0));
    word(w, kWordStatus) = s.status;
    return w;
}

FrameStream::FrameStream(FrameStreamOptions options) : options_(std::move(options)) {}

// Calling it while running changes nothing. epoch_ is set once only, so a later restart continues
// the scenario's time, with a frame due immediately.
void FrameStream::start(Clock::time_point now)
{
    if (!started_) {
        epoch_ = now;
        started_ = true;
    }
    if (!running_) {
        running_ = true;
        nextFrame_ = now;
    }
}

FrameWords FrameStream::wordsAt(Clock::time_point now) const
{
    return scenarioFrameWords(options_.scenario, started_ ? now - epoch_ : Clock::duration::zero());
}

void FrameStream::poll(Clock::time_point now, Outbox& out)
{
    if (!running_ || now < nextFrame_)
        return;
    ++framesSent_;
    // framesSent_ was raised just before, so with corruptEvery 3 the frames 3, 6, 9 go out with a
    // bad checksum.
    const bool corrupt = options_.corruptEvery > 0 && framesSent_ % options_.corruptEvery == 0;
    out.send(encodeFrame(count_++, wordsAt(now), corrupt), now);
    // A unit that falls behind skips frames rather than bursting them.
    const auto interval = std::max<Clock::duration>(options_.interval, std::chrono::milliseconds(1));
    // Adding to the due time rather than to now keeps small delays from piling up. With 100 ms, a
    // frame due at 0 and polled at 30 is followed by one at 100; if that is polled at 250, the
    // next is due at 350.
    nextFrame_ += interval;
    if (nextFrame_ <= now)
        nextFrame_ = now + interval;
}

}  // namespace sondeck::sim
