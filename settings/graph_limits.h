#pragma once
// The table graph's horizontal scale as the settings keep it
// (`Var_Graph_Limits`, group "Conf"): a minimum, a grid step and a maximum
// for each axis variable (AFR, Lambda, % Oxygen).
#include <QString>

#include <array>

namespace sondeck {

struct AxisLimits {
    double minimum = 0.0;
    double step = 1.0;
    double maximum = 1.0;
    bool operator==(const AxisLimits&) const = default;
};

// Most vertical grid lines a limit triple may ask for; more (a tiny step)
// makes the triple unusable.
inline constexpr int kMaxGraphGridLines = 200;
inline const QString kDefaultGraphLimits = QStringLiteral("8|2|24|0.5|0.1|1.8|-6|2|22|0|0.5|5");

// Whether a triple can be drawn: finite, minimum below maximum, a step above
// 0 and at most kMaxGraphGridLines lines.
bool usableLimits(const AxisLimits& limits);

// One triple per axis variable, from fields 0 to 8. A triple that is not
// usable takes the default triple instead, so the scale never divides by
// zero.
std::array<AxisLimits, 3> parseGraphLimits(const QString& text);
// Nine numbers with 3 decimals, each followed by "|": the form the settings
// file is written in.
QString formatGraphLimits(const std::array<AxisLimits, 3>& limits);

}  // namespace sondeck
