/*
 * Converts between table values and graph pixels, and between the stored colour text and numbers.
 * The geometry is worked out from the image size first, then a scale combines it with the axis
 * limits and top voltage to place points and to turn clicks back into rows. Unusable sizes, limits
 * or colour fields give zeros, an empty list or defaults instead of an error.
 */
#include "tables/graph_scale.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace sondeck {

namespace {

// Converting NaN or an out-of-range double to int is undefined, so both cases are caught before
// the cast.
int truncated(double v)
{
    if (!std::isfinite(v))
        return 0;
    // Far outside the image: held well away from int overflow.
    return int(std::clamp(std::trunc(v), -1.0e6, 1.0e6));
}

}  // namespace

std::vector<double> gridLineValues(const AxisLimits& limits)
{
    std::vector<double> values;
    if (!usableLimits(limits))
        return values;
    const double slack = 1e-9;
    // For 0.5 to 1.8 by 0.1 the quotient may be 12.999...; the slack lifts it to 13, and k from 0
    // to 13 gives 14 lines.
    const int n = int((limits.maximum - limits.minimum) / limits.step + slack);
    for (int k = 0; k <= n; ++k) {
        // Multiplying instead of adding the step repeatedly keeps rounding errors from building
        // up.
        const double x = limits.minimum + limits.step * k;
        if (x > limits.maximum + limits.step * slack)
            break;
        values.push_back(x);
    }
    return values;
}

std::array<uint32_t, kGraphColourCount> parseGraphColours(const QString& text)
{
    const QStringList defaults = kDefaultGraphColours.split(QLatin1Char('|'));
    const QStringList fields = text.split(QLatin1Char('|'));
    std::array<uint32_t, kGraphColourCount> colours{};
    for (int i = 0; i < kGraphColourCount; ++i) {
        bool ok = false;
        const QString field = i < fields.size() ? fields.at(i).trimmed() : QString();
        uint value = field.size() <= 6 ? field.toUInt(&ok, 16) : 0;
        if (!ok || field.isEmpty())
            value = defaults.at(i).toUInt(&ok, 16);
        colours[size_t(i)] = value & 0xFFFFFFu;
    }
    return colours;
}

QString formatGraphColours(const std::array<uint32_t, kGraphColourCount>& colours)
{
    QString text;
    // The closing "|" makes an eleventh, empty field when split, which `parseGraphColours` does
    // not read.
    for (uint32_t c : colours)
        text += QStringLiteral("%1").arg(c & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper() + QLatin1Char('|');
    return text;
}

GraphGeometry GraphGeometry::forImage(int width, int height)
{
    GraphGeometry g;
    g.width = width;
    g.height = height;
    if (width <= 0 || height <= 0)
        return g;
    // Multiplying before dividing keeps the precision: a width of 500 gives 435 + 50 + 15. Each
    // part is cut down on its own, so 99 gives 86 + 9 + 2 = 97.
    g.plotWidth = width * 87 / 100;
    g.leftMargin = width * 10 / 100;
    g.rightMargin = width * 3 / 100;
    g.topMargin = height * 4 / 100;
    g.plotHeight = height * 83 / 100;
    g.labelBand = height * 13 / 100;
    return g;
}

int GraphScale::px(double x) const
{
    // With limits 9 to 19 and a plot 435 wide, 14 gives 217.5, cut to 217. Equal limits divide by
    // zero, which `truncated` turns into 0.
    return truncated((x - limits_.minimum) * g_.plotWidth / (limits_.maximum - limits_.minimum));
}

int GraphScale::py(double volts) const
{
    return top_ > 0.0 ? truncated(volts * g_.plotHeight / top_) : 0;
}

bool GraphScale::insidePlot(int x, int y) const
{
    return x > g_.leftMargin && x < g_.width - g_.rightMargin && y > g_.topMargin && y < g_.height - g_.labelBand;
}

// The axis values must ascend. With points at pixels 50, 56 and 62, a click at 56 or 58 gives row
// 1.
int GraphScale::rowAtX(int x, const std::array<double, kGridPoints>& axisValues) const
{
    for (int i = 1; i < kGridPoints; ++i)
        if (x < xAt(axisValues[size_t(i)]))
            return i - 1;
    return kGridPoints - 1;
}

}  // namespace sondeck
