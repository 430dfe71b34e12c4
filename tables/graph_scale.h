#pragma once
// The table graph's geometry, scales, options and colours, without any
// drawing: the graph area is W x H pixels; the plot is 87 % of W wide after
// a 10 % left margin, 83 % of H high after a 4 % top margin, with a 13 %
// label band below it. Positions are truncated toward zero.
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

#include "settings/builtin_lists.h"
#include "settings/graph_limits.h"

namespace sondeck {

// The scale's limits (`AxisLimits`, `parseGraphLimits`) are the settings'
// vocabulary: settings/graph_limits.h.

// The values of the vertical grid lines: minimum + step x k up to the
// maximum. A limit that is a whole number of steps away gets its line even
// when the division comes out a hair short in floating point (Lambda 0.5 to
// 1.8 by 0.1 has 14 lines, not 13).
std::vector<double> gridLineValues(const AxisLimits& limits);

inline constexpr int kGraphColourCount = 10;
enum class GraphColour {
    TableData, Axis, GridLines, Legend, IpxLine, Background, IdealCurve, StoichRef, UnitData, SelectLine
};
inline const QString kDefaultGraphColours =
    QStringLiteral("0000FF|3F3F3F|C0C0C0|FF0000|00FFFF|FFFFFF|FF0000|00FF80|808080|009900");
// The "SET COLOURS" menu texts, in colour order.
inline const std::array<QString, kGraphColourCount> kGraphColourNames{
    QStringLiteral("Table Data"),       QStringLiteral("X/Y Axis"),       QStringLiteral("X/Y Grid Lines"),
    QStringLiteral("Legend Lettering"), QStringLiteral("Ipx Line"),       QStringLiteral("Background"),
    QStringLiteral("Ideal Curve"),      QStringLiteral("Stoich Reference"), QStringLiteral("Data from Unit"),
    QStringLiteral("Mouse Select line"),
};

// `Graph_Colours`: ten 0xBBGGRR values; a missing or bad field takes its default.
std::array<uint32_t, kGraphColourCount> parseGraphColours(const QString& text);
QString formatGraphColours(const std::array<uint32_t, kGraphColourCount>& colours);

struct GraphGeometry {
    int width = 0;
    int height = 0;
    int plotWidth = 0;
    int leftMargin = 0;
    int rightMargin = 0;
    int topMargin = 0;
    int plotHeight = 0;
    int labelBand = 0;

    static GraphGeometry forImage(int width, int height);
    bool drawable() const { return width > 0 && height > 0 && plotWidth > 0 && plotHeight > 0; }
};

class GraphScale {
public:
    GraphScale(const GraphGeometry& geometry, const AxisLimits& limits, double voltsTop)
        : g_(geometry), limits_(limits), top_(voltsTop)
    {
    }
    const GraphGeometry& geometry() const { return g_; }
    const AxisLimits& limits() const { return limits_; }
    double voltsTop() const { return top_; }

    // Pixels from the plot's left edge / bottom, truncated toward zero.
    int px(double x) const;
    int py(double volts) const;
    // Image coordinates of a point.
    int xAt(double x) const { return g_.leftMargin + px(x); }
    int yAt(double volts) const { return g_.topMargin + g_.plotHeight - py(volts); }

    // Whether an image point is strictly inside the plot.
    bool insidePlot(int x, int y) const;
    // The table row a click at image x selects: the left end of the grid
    // interval holding it, row 0 left of the first point, row 64 right of
    // the last.
    int rowAtX(int x, const std::array<double, kGridPoints>& axisValues) const;

private:
    GraphGeometry g_;
    AxisLimits limits_;
    double top_;
};

}  // namespace sondeck
