/*
 * Renders the model and the shared GraphState into an image, and lets a widget show that image and
 * report clicks on it. Drawing runs from back to front: reference lines, controller data, grid,
 * titles, frame, ideal curve, click and test markers, and last the table's own curve. The widget
 * keeps the finished drawing, so changes to the model or state appear only after redraw(). A left
 * click passes through the state into the drawing, which works out the picked row and hands it
 * back for the signal.
 */
#include "tables/table_graph.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "settings/grid_interpolation.h"
#include "tables/output_table_model.h"

namespace sondeck {

namespace {

// A dashed line: 3-pixel dashes every 6 pixels.
void dashed(QPainter& p, int x1, int y1, int x2, int y2)
{
    QPen pen = p.pen();
    // Dash lengths count in pen widths, so they equal pixels for a pen one pixel wide. The save
    // and restore around the line keep the dashes out of later drawing.
    pen.setDashPattern({3.0, 3.0});
    p.save();
    p.setPen(pen);
    p.drawLine(x1, y1, x2, y2);
    p.restore();
}

// Draws in axis units and volts instead of pixels. It holds references only, so the painter and
// the scale must outlive it. Each call leaves its colour set in the painter's pen.
class Plot {
public:
    Plot(QPainter& p, const GraphScale& s) : p_(p), s_(s) {}
    void segment(double x1, double v1, double x2, double v2, uint32_t colour)
    {
        p_.setPen(graphColour(colour));
        p_.drawLine(s_.xAt(x1), s_.yAt(v1), s_.xAt(x2), s_.yAt(v2));
    }
    void vertical(double x, double v1, double v2, uint32_t colour) { segment(x, v1, x, v2, colour); }
    void horizontal(double v, double x1, double x2, uint32_t colour) { segment(x1, v, x2, v, colour); }

private:
    QPainter& p_;
    const GraphScale& s_;
};

// The stoichiometric point in the unit of the current axis: the model's own AFR figure, lambda 1
// or 0 % oxygen.
double stoichX(const OutputTableModel& model)
{
    switch (model.axisVariable()) {
    case AxisVariable::Afr:
        return model.points().stoichAfr();
    case AxisVariable::Lambda:
        return 1.0;
    case AxisVariable::Oxygen:
        return 0.0;
    }
    return 0.0;
}

}  // namespace

// Red sits in the lowest byte, the reverse of Qt's own packed order: 0x0000FF is pure red and
// 0xFF0000 pure blue.
QColor graphColour(uint32_t bbggrr)
{
    return QColor(int(bbggrr & 0xFF), int((bbggrr >> 8) & 0xFF), int((bbggrr >> 16) & 0xFF));
}

GraphDrawing drawTableGraph(const OutputTableModel& model, const GraphState& state, QSize size)
{
    GraphDrawing out;
    const GraphGeometry g = GraphGeometry::forImage(size.width(), size.height());
    // The image stays null here and selectedRow stays -1, which callers must allow for.
    if (!g.drawable())
        return out;
    const AxisLimits limits = state.limits[size_t(model.axisVariable())];
    const GraphScale s(g, limits, state.voltsTop);
    const auto& colours = state.colours;
    const auto colour = [&](GraphColour c) { return colours[size_t(c)]; };
    const OutputTable& table = model.table();
    const PinDefinition& pin = model.pin();
    // Converts DAC counts to the vertical scale: with 5.0 V at 4095, a count of 2048 lies at about
    // 2.5 V. The division relies on a full-scale count above 0, which pin parsing ensures.
    const double voltsPerCount = pin.fullScaleVolts / pin.fullScaleCountValue();

    out.image = QImage(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it must be filled before anything is drawn.
    out.image.fill(graphColour(colour(GraphColour::Background)));
    QPainter p(&out.image);
    Plot plot(p, s);
    const double top = state.voltsTop;

    // Reference lines first, so that the table's curve lies over them.
    if (state.options.stoichRef)
        plot.vertical(stoichX(model), 0.0, top, colour(GraphColour::StoichRef));
    if (state.options.ipxLines) {
        for (const OutputEntry& e : table.entries) {
            // Stopping at the first value past the right edge relies on axis values rising with
            // the row. Lines exactly on either edge are left to the frame.
            if (e.axisValue > limits.maximum)
                break;
            if (e.axisValue > limits.minimum)
                plot.vertical(e.axisValue, 0.0, top, colour(GraphColour::IpxLine));
        }
    }
    if (state.options.controllerData) {
        for (int i = 0; i + 1 < kGridPoints; ++i) {
            const double x1 = table.entries[size_t(i)].axisValue;
            const double x2 = table.entries[size_t(i) + 1].axisValue;
            // A segment is drawn only if both ends lie within the limits; one that crosses an edge
            // is dropped, not cut.
            if (x1 >= limits.minimum && x2 <= limits.maximum)
                plot.segment(x1, table.unitCounts[size_t(i)] * voltsPerCount, x2,
                             table.unitCounts[size_t(i) + 1] * voltsPerCount, colour(GraphColour::UnitData));
        }
    }

    // Grid and labels.
    QFont font = p.font();
    // The text follows the image height within 8 to 12 pixels: a height of 250 gives 10, 150 gives
    // 8 and 400 gives 12.
    font.setPixelSize(std::max(8, std::min(12, g.height / 25)));
    p.setFont(font);
    for (double x : gridLineValues(limits)) {
        p.setPen(graphColour(colour(GraphColour::GridLines)));
        dashed(p, s.xAt(x), g.topMargin, s.xAt(x), g.topMargin + g.plotHeight + 3);
        // Steps below 1 need a decimal, or neighbouring lines such as 0.5 and 1.0 could carry
        // misleading labels.
        const QString label = limits.step < 1.0 ? QString::number(x, 'f', 1)
                                                : QStringLiteral("  ") + QString::number(x, 'f', 0);
        p.setPen(Qt::black);
        p.drawText(s.xAt(x) - 14, g.topMargin + g.plotHeight + g.labelBand / 3, label);
    }
    for (int v = 1; v <= int(top); ++v) {
        p.setPen(graphColour(colour(GraphColour::GridLines)));
        dashed(p, s.xAt(limits.minimum), s.yAt(v), s.xAt(limits.maximum), s.yAt(v));
        p.setPen(Qt::black);
        p.drawText(g.leftMargin / 2 - 8, s.yAt(v) + 4, QString::number(double(v), 'f', 1));
    }

    // Axis titles: the variable along the bottom, the quantity down the left.
    p.setPen(graphColour(colour(GraphColour::Legend)));
    const QString name = axisVariableName(model.axisVariable());
    // Characters are placed one by one to spread the title by a thirtieth of the width each,
    // starting right of the middle.
    for (int i = 1; i <= name.size(); ++i)
        p.drawText(g.width / 2 + i * (g.width / 30), g.height - g.height / 15, name.at(i - 1));
    // The scale's top decides the quantity: 5.5 and 9 are read as volts, 25 as current.
    const QString vertical = top < 10.0 ? QStringLiteral("VOLTAGE V") : QStringLiteral("CURRENT mA");
    // Drawn bottom-up, the last character lowest, so that it reads top-down.
    const int step = std::max(1, g.height / 15);
    const int rows = int(vertical.size());
    for (int i = 1; i <= rows; ++i)
        p.drawText(g.leftMargin / 6, g.height - (i * step + g.height / 3), vertical.at(rows - i));

    // Frame of the plot.
    const uint32_t axis = colour(GraphColour::Axis);
    plot.horizontal(0.0, limits.minimum, limits.maximum, axis);
    plot.vertical(limits.minimum, 0.0, top, axis);
    plot.horizontal(top, limits.minimum, limits.maximum, axis);
    plot.vertical(limits.maximum, 0.0, top, axis);

    // The ideal curve of the last successful generation.
    const std::vector<CurvePoint>& points = model.curvePoints();
    // An empty point list must be skipped, since front() and back() are used below.
    if (state.options.idealCurve && !points.empty()) {
        const uint32_t c = colour(GraphColour::IdealCurve);
        const bool limitVolts = model.points().useLimitVolts;
        // Beyond the first and last points the curve runs flat at the low and high volts. With
        // limit volts in use these levels can differ from the end points, so vertical strokes join
        // them.
        plot.horizontal(model.lowVolts(), limits.minimum, points.front().variable, c);
        if (limitVolts)
            plot.vertical(points.front().variable, model.lowVolts(), points.front().volts, c);
        for (size_t k = 0; k + 1 < points.size(); ++k)
            plot.segment(points[k].variable, points[k].volts, points[k + 1].variable, points[k + 1].volts, c);
        if (limitVolts)
            plot.vertical(points.back().variable, points.back().volts, model.highVolts(), c);
        plot.horizontal(model.highVolts(), points.back().variable, limits.maximum, c);
    }

    // A click inside the plot: its marker and the row it picks.
    const uint32_t select = colour(GraphColour::SelectLine);
    // A click in the margins draws nothing and leaves selectedRow at -1, so no row is reported.
    if (state.click && s.insidePlot(state.click->x(), state.click->y())) {
        const QPoint c = *state.click;
        p.setPen(graphColour(select));
        p.drawRect(c.x() - 3, c.y() - 3, 6, 6);
        p.drawLine(c.x(), c.y() + 3, c.x(), c.y() + 8);
        std::array<double, kGridPoints> axisValues{};
        for (int i = 0; i < kGridPoints; ++i)
            axisValues[size_t(i)] = table.entries[size_t(i)].axisValue;
        out.selectedRow = s.rowAtX(c.x(), axisValues);
        // The line goes through the picked row's axis value, not the clicked x, so it shows which
        // entry was chosen.
        plot.vertical(axisValues[size_t(out.selectedRow)], 0.0, top, select);
    }
    // The output test's value.
    if (state.testMarkerIpx > 0) {
        plot.vertical(model.variableAtIpx(state.testMarkerIpx), 0.0, top, select);
        // The test value is a DAC count, so it needs the same conversion as the controller data.
        plot.horizontal(state.testValue * voltsPerCount, limits.minimum, limits.maximum, select);
    }

    // The table's curve, held inside the scale horizontally.
    const uint32_t curve = colour(GraphColour::TableData);
    // Clamping moves an outside end to the edge but keeps its volts, so a segment crossing the
    // edge changes slope, and one wholly to the left becomes a vertical stroke on the edge. Volts
    // are not clamped.
    const auto held = [&](double x) { return std::clamp(x, limits.minimum, limits.maximum); };
    QPen pen(graphColour(curve));
    pen.setWidth(2);
    p.setPen(pen);
    const auto drawCurve = [&](double x1, double v1, double x2, double v2) {
        p.drawLine(s.xAt(held(x1)), s.yAt(v1), s.xAt(held(x2)), s.yAt(v2));
    };
    // Extends the first entry's volts flat to the left edge when the table starts inside the
    // scale.
    drawCurve(limits.minimum, table.entries[0].volts, table.entries[0].axisValue, table.entries[0].volts);
    for (int i = 0; i + 1 < kGridPoints; ++i) {
        const OutputEntry& a = table.entries[size_t(i)];
        const OutputEntry& b = table.entries[size_t(i) + 1];
        drawCurve(a.axisValue, a.volts, b.axisValue, b.volts);
        // Tested after drawing, so the segment that reaches the right edge is still shown.
        if (b.axisValue >= limits.maximum)
            break;
    }
    return out;
}

TableGraphView::TableGraphView(const OutputTableModel& model, GraphState& state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state)
{
    setMinimumSize(200, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The right button is handled in mousePressEvent, which asks for the options menu by signal.
    setContextMenuPolicy(Qt::NoContextMenu);
}

// The new drawing is stored before rowPicked goes out, so a directly connected slot sees the
// current image. Such a slot runs while the click may still be set; calling redraw() from it would
// emit rowPicked again.
void TableGraphView::redraw()
{
    drawing_ = drawTableGraph(model_, state_, size());
    ++redraws_;
    if (drawing_.selectedRow >= 0)
        emit rowPicked(drawing_.selectedRow);
    update();
}

// Built afresh from the present widget size, axis variable and state; it matches the image on
// screen only if none of these changed since the last redraw.
GraphScale TableGraphView::scale() const
{
    return GraphScale(GraphGeometry::forImage(width(), height()), state_.limits[size_t(model_.axisVariable())],
                      state_.voltsTop);
}

void TableGraphView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The image is null before the first redraw and for sizes too small to draw.
    if (!drawing_.image.isNull())
        p.drawImage(0, 0, drawing_.image);
}

void TableGraphView::resizeEvent(QResizeEvent*)
{
    redraw();
}

void TableGraphView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        emit optionsMenuRequested(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Drawn once at the click, then forgotten.
    state_.click = event->position().toPoint();
    redraw();
    state_.click.reset();
}

}  // namespace sondeck
