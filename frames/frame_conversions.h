#pragma once
// Conversions of raw frame words to engineering values, and the fields of
// the status word (word 12). All are pure functions; raw values are taken as
// int so that callers holding unclamped values get the plain formula.
//
// Display formats that go with them: lambda 5 decimals and AFR 4 in the
// emulator, lambda 3 decimals in the viewer; user volts 3 decimals,
// thermocouple volts 4; degrees and ohms without decimals.
#include <QString>

#include <cstdint>

namespace sondeck {

// Word 2 as Lambda-16: 0.5 + v / 8192 below 36864 (0x9000), 5 + (v - 36864)
// / 128 from there. 0 is lambda 0.5, 4096 is 1.0, 36864 is 5.0.
double lambdaFromLambda16(int v);

// Word 2 as the 12-bit count of the linear output's DAC, 4095 meaning
// `fullScale` volts (5.000 or 8.192): V = v * fullScale / 4095, lambda =
// (9 + 2 V) / 14.7 (0 V is AFR 9, 5 V AFR 19 on the 14.7 scale).
inline constexpr double kDacFullScale5V = 5.000;
inline constexpr double kDacFullScale8V = 8.192;
double lambdaFromDacCount(int v, double fullScale);

// Air/fuel ratio of `lambda` for a fuel of stoichiometric ratio `stoichAfr`.
inline constexpr double kDefaultStoichAfr = 14.7;
double afrFromLambda(double lambda, double stoichAfr = kDefaultStoichAfr);

// User analog inputs (words 4 to 6): 8191 is 5.000 V; the same count read
// as degrees Celsius.
double userVolts(int v);
double userDegrees(int v);

// Thermocouple inputs (words 7 to 9): volts and degrees Celsius.
double thermocoupleVolts(int v);
double thermocoupleDegrees(int v);

// Resistance of the thermistor (word 10): a 10-bit converter reading a
// divider with 47000 ohms, 47000 / (1023 / v - 1). v <= 0 gives 0 ohms (a
// shorted thermistor) and v >= 1023 gives +infinity (an open divider)
// instead of a division by zero or a negative resistance.
double thermistorOhms(int v);

// Engine speed from the period count (word 11): 12000000 / (v * pulses per
// revolution), rounded to the nearest integer (ties to even). A count or a
// pulses per revolution of 0 (or below) gives 0 rather than a division by
// zero; a result beyond the int range saturates.
int rpmFromCount(int v, double pulsesPerRev);

// Period count for an engine speed: 12000000 / (rpm * pulses per
// revolution), rounded to the nearest integer (ties to even). 0 when rpm *
// pulses per revolution is 0 or below; a count above 65535 (the largest
// frame word) saturates at 65535 and sets `*saturated` when given.
inline constexpr int kMaxRpmCount = 65535;
int countFromRpm(double rpm, double pulsesPerRev, bool* saturated = nullptr);

// The fields of the status word, from the most significant bit.
enum class StatusField : int {
    HeaterPidState,    // bits 15-13, list P
    HeaterPidE,        // bit 12
    HeaterPidO,        // bit 11
    HeaterStatus,      // bits 10-8, list H
    VsIpPidState,      // bits 7-5, list P
    VsIpPidE,          // bit 4
    VsIpPidO,          // bit 3
    HeaterConditions,  // bits 2-0, list C
};
inline constexpr int kStatusFieldCount = 8;

struct StatusFieldLayout {
    int shift = 0;   // lowest bit of the field
    int width = 0;   // bits
    uint16_t mask = 0;  // the field's bits in place
};
StatusFieldLayout statusFieldLayout(StatusField field);

// (status >> the field's lowest bit) masked to the field's width.
int statusField(uint16_t status, StatusField field);
// `status` with `field` replaced by `value` (masked to the field's width).
uint16_t withStatusField(uint16_t status, StatusField field, int value);

// Status word of a controller in proper order: heater status 3, "OK
// operational", every other field 0.
inline constexpr uint16_t kStatusHeaterOk = 0x0300;

// Names of the field values, value = position from 0.
// List P: states of the heater PID and of the Vs/Ip (lambda) PID.
inline const QString kPidStateList = QStringLiteral(
    "0 - Normal|1 - Low accum limit|2 - High accum limit|3 - Low Out limit|4 - High out limit|"
    "5 - n/a|6 - n/a|7 - n/a");
// List H: heater status, and its short form where space is scarce.
inline const QString kHeaterStatusList = QStringLiteral(
    "0 - Heater Off|1 - Sensing Heater|2 - Cold Heater|3 - OK operational|4 - Cal Mode|"
    "5 - n/a|6 - n/a|7 - n/a");
inline const QString kHeaterStatusShortList =
    QStringLiteral("Heat OFF|Sensing|Cold ...|Heat OK|Cal Mode|5 = ?|6 = ?|7 = ?");
// List C: heater operating conditions.
inline const QString kHeaterConditionList = QStringLiteral(
    "0 - Normal|1 - High battery volts|2 - Low battery volts|3 - Short circ htr|4 - Open circ htr|"
    "5 - FET failure|6 - n/a|7 - n/a");

}  // namespace sondeck
