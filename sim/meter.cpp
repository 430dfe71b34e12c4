/*
 * Answers a known request byte with half of a 16-bit reading, taken from the fixed values when
 * they are set and otherwise from the scenario at the time since the epoch. The byte selects both
 * the reading and the half. One held sample per reading ties a high-byte request to the low-byte
 * request that follows.
 */
#include "sim/meter.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace sondeck::sim {

namespace {

struct Request {
    std::size_t reading;  // 0 lambda, 1 Ip, 2 Ri, 3 oxygen
    bool high;
};

std::optional<Request> requestFor(uint8_t code)
{
    switch (code) {
    case 2: return Request{0, true};
    case 3: return Request{0, false};
    case 12: return Request{1, true};
    case 13: return Request{1, false};
    case 4: return Request{2, true};
    case 5: return Request{2, false};
    case 6: return Request{3, true};
    case 7: return Request{3, false};
    default: return std::nullopt;
    }
}

int16_t saturate(double v)
{
    // Clamping keeps a large value from wrapping: lambda 40.0 scales to 40000 and is held at
    // 32767.
    return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

}  // namespace

Meter::Meter(SweepScenario scenario, Clock::time_point epoch) : scenario_(std::move(scenario)), epoch_(epoch) {}

MeterReadings Meter::readingsAt(Clock::time_point now) const
{
    if (fixed_)
        return *fixed_;
    const SensorSample s = scenario_.sampleAt(now - epoch_);
    return {s.lambda, s.pumpMilliamps, s.sensorOhms, s.oxygenPercent};
}

std::array<int16_t, 4> Meter::encode(const MeterReadings& r)
{
    return {saturate(r.lambda * 1000.0), saturate(r.pumpMilliamps * 10000.0), saturate(r.sensorOhms * 10.0),
            saturate(r.oxygenPercent * 100.0)};
}

void Meter::receive(uint8_t byte, Clock::time_point now, Outbox& out)
{
    const auto request = requestFor(byte);
    if (!request) {
        ++ignored_;
        return;
    }
    auto& held = held_[request->reading];
    int16_t value;
    if (request->high) {
        value = encode(readingsAt(now))[request->reading];
        held = value;
    } else {
        // With no sample held, a low-byte request takes a fresh one. The reset lets each sample
        // serve only one low byte.
        value = held ? *held : encode(readingsAt(now))[request->reading];
        held.reset();
    }
    // Negative readings go out in two's complement: -5 becomes 0xFFFB, sent as 0xFF, then 0xFB.
    const auto bits = static_cast<uint16_t>(value);
    const auto answer = static_cast<char>(request->high ? bits >> 8 : bits & 0xFF);
    ++answered_;
    out.send(std::string(1, answer), now);
}

}  // namespace sondeck::sim
