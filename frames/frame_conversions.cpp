/*
 * Turns raw frame words into engineering values and packs or unpacks the fields of the status
 * word, without keeping any state. The two speed functions share one constant and undo each other
 * up to rounding and saturation, and both status accessors take their shift and mask from
 * statusFieldLayout().
 */
#include "frames/frame_conversions.h"

#include <cmath>
#include <limits>

namespace sondeck {

namespace {

constexpr double kRpmConstant = 12000000.0;

// Nearest integer, ties to even, for a finite non-negative value; values
// beyond `limit` give `limit`.
int roundedAtMost(double value, int limit)
{
    // A NaN fails the comparison too and gives `limit`, so the cast below never gets a value an
    // int cannot hold.
    if (!(value < double(limit)))  // also catches +infinity
        return limit;
    return int(std::nearbyint(value));
}

}  // namespace

double lambdaFromLambda16(int v)
{
    // The two branches meet at the boundary: 0.5 + 36864 / 8192 is 5.0, where the second formula
    // starts.
    if (v < 36864)
        return 0.5 + v / 8192.0;
    return 5.0 + (v - 36864) / 128.0;
}

double lambdaFromDacCount(int v, double fullScale)
{
    const double volts = v * fullScale / 4095.0;
    return (9.0 + 2.0 * volts) / 14.7;
}

double afrFromLambda(double lambda, double stoichAfr)
{
    return lambda * stoichAfr;
}

double userVolts(int v)
{
    return v / 1638.2;
}

double userDegrees(int v)
{
    return v / 6.730485;
}

double thermocoupleVolts(int v)
{
    return v / 20664.6;
}

double thermocoupleDegrees(int v)
{
    return v * 1.1906;
}

double thermistorOhms(int v)
{
    if (v <= 0)
        return 0.0;
    if (v >= 1023)
        return std::numeric_limits<double>::infinity();
    return 47000.0 / (1023.0 / v - 1.0);
}

int rpmFromCount(int v, double pulsesPerRev)
{
    // With v = 2000 and 2 pulses per revolution the divisor is 4000 and the speed 3000.
    const double divisor = v * pulsesPerRev;
    if (!(divisor > 0.0))  // 0, negative or not a number
        return 0;
    return roundedAtMost(kRpmConstant / divisor, std::numeric_limits<int>::max());
}

int countFromRpm(double rpm, double pulsesPerRev, bool* saturated)
{
    if (saturated)
        *saturated = false;
    const double divisor = rpm * pulsesPerRev;
    if (!(divisor > 0.0))
        return 0;
    // Compared after rounding: 65535.4 is still a valid count.
    const double count = std::nearbyint(kRpmConstant / divisor);
    // An infinite count, from a tiny divisor, also ends here instead of reaching the cast to int.
    if (!(count <= double(kMaxRpmCount))) {
        if (saturated)
            *saturated = true;
        return kMaxRpmCount;
    }
    return int(count);
}

StatusFieldLayout statusFieldLayout(StatusField field)
{
    auto layout = [](int shift, int width) {
        return StatusFieldLayout{shift, width, uint16_t(((1u << width) - 1u) << shift)};
    };
    switch (field) {
    case StatusField::HeaterPidState:
        return layout(13, 3);
    case StatusField::HeaterPidE:
        return layout(12, 1);
    case StatusField::HeaterPidO:
        return layout(11, 1);
    case StatusField::HeaterStatus:
        return layout(8, 3);
    case StatusField::VsIpPidState:
        return layout(5, 3);
    case StatusField::VsIpPidE:
        return layout(4, 1);
    case StatusField::VsIpPidO:
        return layout(3, 1);
    case StatusField::HeaterConditions:
        return layout(0, 3);
    }
    // A value outside the enum gets a zero mask, so statusField() reads 0 and withStatusField()
    // leaves the status as it was.
    return {};
}

int statusField(uint16_t status, StatusField field)
{
    const StatusFieldLayout l = statusFieldLayout(field);
    return int((unsigned(status) & l.mask) >> l.shift);
}

uint16_t withStatusField(uint16_t status, StatusField field, int value)
{
    const StatusFieldLayout l = statusFieldLayout(field);
    // The mask drops excess bits: 9 for HeaterStatus becomes 0x900, then 0x100, which stores 1.
    const unsigned placed = (unsigned(value) << l.shift) & l.mask;
    return uint16_t((unsigned(status) & ~unsigned(l.mask)) | placed);
}

}  // namespace sondeck
