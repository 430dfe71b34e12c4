#pragma once
// A virtual lambda meter on its own serial port. The program sends one
// request byte and the meter answers one byte: a half of one of its four
// readings, each a signed 16-bit number sent high byte first.
//
//   request  2 / 3    lambda x 1000            high / low byte
//   request 12 / 13   pump current mA x 10000  high / low byte
//   request  4 / 5    Ri, ohms x 10            high / low byte
//   request  6 / 7    oxygen per cent x 100    high / low byte
//
// Any other byte is not answered. The high-byte request takes a sample of
// the reading and the low-byte request answers from that same sample, so a
// pair always belongs together even while the readings move.
#include <array>
#include <cstdint>
#include <optional>

#include "sim/frame_stream.h"
#include "sim/unit.h"

namespace sondeck::sim {

struct MeterReadings {
    double lambda = 1.0;
    double pumpMilliamps = 0.0;
    double sensorOhms = 0.0;
    double oxygenPercent = 0.0;
};

class Meter : public Unit {
public:
    // The scenario's time runs from `epoch`.
    explicit Meter(SweepScenario scenario = {}, Clock::time_point epoch = Clock::now());

    void receive(uint8_t byte, Clock::time_point now, Outbox& out) override;
    bool takesCommandLines() const override { return false; }

    // Holds the readings still at these values (nullopt: follow the scenario).
    void setFixedReadings(std::optional<MeterReadings> readings) { fixed_ = readings; }
    SweepScenario& scenario() { return scenario_; }

    MeterReadings readingsAt(Clock::time_point now) const;
    // A reading in the meter's integer units, saturated to 16 bits.
    static std::array<int16_t, 4> encode(const MeterReadings& r);  // lambda, Ip, Ri, O2

    unsigned requestsAnswered() const { return answered_; }
    unsigned requestsIgnored() const { return ignored_; }

private:
    SweepScenario scenario_;
    Clock::time_point epoch_;
    std::optional<MeterReadings> fixed_;
    std::array<std::optional<int16_t>, 4> held_{};  // sampled at the high-byte request
    unsigned answered_ = 0;
    unsigned ignored_ = 0;
};

}  // namespace sondeck::sim
