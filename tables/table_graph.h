#pragma once
// The table graph: output volts (or current) upwards against the axis
// variable, drawn completely into an off-screen image, and the widget that
// shows that image. The image is drawn again only when something it shows
// changed (`redraw`); painting the widget only copies it.
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "tables/graph_scale.h"

namespace sondeck {

class OutputTableModel;

struct GraphOptions {
    bool ipxLines = true;        // "Ipx lines on graph"
    bool idealCurve = false;     // "Show Ideal Curve"
    bool stoichRef = true;       // "Show Stoich line"
    bool controllerData = true;  // "Show Controller Data"
};

// Everything a drawing depends on besides the table model.
struct GraphState {
    GraphOptions options;
    std::array<uint32_t, kGraphColourCount> colours = parseGraphColours(kDefaultGraphColours);
    std::array<AxisLimits, 3> limits = parseGraphLimits(kDefaultGraphLimits);
    double voltsTop = 5.5;
    std::optional<QPoint> click;  // a left click or a list row's point
    int testMarkerIpx = 0;        // 0: no output test marker
    int testValue = 0;            // the output test's count
};

struct GraphDrawing {
    QImage image;
    int selectedRow = -1;  // the row a click inside the plot selects
};

QColor graphColour(uint32_t bbggrr);

// Draws the graph of `model` into an image of `size` (nothing for a size
// that is not positive).
GraphDrawing drawTableGraph(const OutputTableModel& model, const GraphState& state, QSize size);

class TableGraphView : public QWidget {
    Q_OBJECT
public:
    TableGraphView(const OutputTableModel& model, GraphState& state, QWidget* parent = nullptr);

    // Draws the image again from the model and state, and shows it.
    void redraw();
    const QImage& image() const { return drawing_.image; }
    int redraws() const { return redraws_; }

    // The scale of the last drawing (for picking a list row's point).
    GraphScale scale() const;

signals:
    void rowPicked(int row);          // a left click inside the plot picked a row
    void optionsMenuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const OutputTableModel& model_;
    GraphState& state_;
    GraphDrawing drawing_;
    int redraws_ = 0;
};

}  // namespace sondeck
