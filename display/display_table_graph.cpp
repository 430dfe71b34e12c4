/*
 * Draws one conversion table as a curve over its input axis and turns left-button gestures into
 * signals. The widget holds its own copies of the values, the selected entry and the visible value
 * window; painting and mouse handling both map through the same geometry, so a click lands on what
 * is drawn. Table values are never edited here: a click or ramp is only announced, and a new curve
 * appears once setValues is called.
 */
#include "display/display_table_graph.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace sondeck {

namespace {
constexpr int kRightMargin = 16;
constexpr int kBottomMargin = 16;
}  // namespace

DisplayTableGraph::DisplayTableGraph(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(260, 160);
    setMouseTracking(false);
}

// Plot area in pixels, recomputed on each call so that it follows a resize; at the minimum height
// of 160 it is 144 high. Neither size drops below 1, however small the widget. Inside this class
// the name hides QWidget::geometry().
DisplayGraphGeometry DisplayTableGraph::geometry() const
{
    return DisplayGraphGeometry{std::max(1, width() - DisplayGraphGeometry::kLeft - kRightMargin),
                         std::max(1, height() - kBottomMargin)};
}

void DisplayTableGraph::setValues(const std::array<int, eemap::kTableEntries>& values)
{
    values_ = values;
    update();
}

void DisplayTableGraph::setSelected(int entry)
{
    // An out-of-range entry goes to the nearest end (70 becomes 64), because painting indexes
    // values_ with it unchecked.
    selected_ = std::clamp(entry, 0, eemap::kTableEntries - 1);
    update();
}

void DisplayTableGraph::setWindow(const GraphWindow& window)
{
    window_ = window;
    update();
}

void DisplayTableGraph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const DisplayGraphGeometry g = geometry();
    const QFont small(font().family(), 7);
    p.setFont(small);

    // Grid: every fifth entry, and the 11 value labels from bottom to top.
    p.setPen(QColor(220, 220, 220));
    for (int i = 0; i < eemap::kTableEntries; i += 5)
        p.drawLine(g.xOf(i), 0, g.xOf(i), g.height);
    for (int k = 0; k <= 10; ++k) {
        // Multiplying before dividing keeps the integer steps even: a span of 15 gives 4 at k = 3,
        // where k / 10 first would give 0. At k = 10 the result is exactly the top.
        const int value = window_.bottom + (window_.top - window_.bottom) * k / 10;
        const int y = g.yOf(value, window_);
        p.setPen(QColor(220, 220, 220));
        p.drawLine(DisplayGraphGeometry::kLeft, y, g.xOf(64), y);
        p.setPen(Qt::black);
        // Labels at the very top and bottom are kept inside the picture.
        const int labelTop = std::clamp(y - 6, 0, std::max(0, height() - 12));
        p.drawText(QRect(0, labelTop, kLabelWidth, 12), Qt::AlignRight | Qt::AlignVCenter, QString::number(value));
    }
    // Volt labels under the input axis.
    for (int i = 0; i < eemap::kTableEntries; i += 16)
        p.drawText(QRect(g.xOf(i) - 15, g.height + 2, 30, 12), Qt::AlignCenter,
                   QString::number(i * 5.0 / 64, 'f', 2) + QLatin1Char('V'));

    // The table.
    p.setClipRect(QRect(DisplayGraphGeometry::kLeft, 0, g.width + 1, g.height + 1));
    p.setPen(QPen(QColor(0, 0, 160), 1.5));
    // Starts at 1 since each segment joins an entry to the one before. The clip set above cuts off
    // values outside the window and stays on for the cross-hairs and ramp line.
    for (int i = 1; i < eemap::kTableEntries; ++i)
        p.drawLine(g.xOf(i - 1), g.yOf(values_[size_t(i - 1)], window_), g.xOf(i), g.yOf(values_[size_t(i)], window_));

    // The selected entry with cross-hairs.
    const QPoint at(g.xOf(selected_), g.yOf(values_[size_t(selected_)], window_));
    p.setPen(QColor(0, 170, 0));
    p.drawLine(at.x(), 0, at.x(), g.height);
    p.drawLine(DisplayGraphGeometry::kLeft, at.y(), g.xOf(64), at.y());
    p.setBrush(QColor(0, 200, 0));
    p.drawEllipse(at, 4, 4);
    // A negative x in rampTo_ means that no ramp is being dragged.
    if (rampTo_.x() >= 0) {
        p.setPen(QPen(QColor(0, 170, 0), 1, Qt::DashLine));
        p.drawLine(at, rampTo_);
    }
}

void DisplayTableGraph::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = true;
    lastPointer_ = event->position().toPoint();
    const int x = lastPointer_.x();
    const int y = lastPointer_.y();
    // A press on the value labels starts a scroll and leaves the selection alone.
    if (x < kLabelWidth) {
        update();
        return;
    }
    const DisplayGraphGeometry g = geometry();
    const int entry = g.entryAt(x);
    const int value = g.valueAt(y, window_);
    // Within 3 pixels of the entry's point: only picked.
    const bool onPoint = std::abs(y - g.yOf(values_[size_t(entry)], window_)) <= 3;
    selected_ = entry;
    // The second argument is false when the point itself was hit, so the receiver selects without
    // changing the value.
    emit entryClicked(entry, !onPoint, value);
    update();
}

void DisplayTableGraph::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    const QPoint pos = event->position().toPoint();
    const DisplayGraphGeometry g = geometry();
    if (pos.x() >= 0 && pos.x() < kLabelWidth) {
        if (pos.y() != lastPointer_.y()) {
            // One step per move event, whatever the distance; upward passes true. Direction is
            // taken from the previous event, not from the press.
            window_ = window_.moved(pos.y() < lastPointer_.y());
            emit windowMoved(window_);
        }
    } else if (pos.x() >= kLabelWidth && pos.x() <= width() - 4 && pos.y() >= 0 && pos.y() <= g.height) {
        rampTo_ = pos;
        emit rampChanged(selected_, g.entryAt(pos.x()));
    }
    lastPointer_ = pos;
    update();
}

void DisplayTableGraph::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
    rampTo_ = QPoint(-1, -1);
    // Entry -1 ends the ramp. It is sent on every release, even when no ramp was drawn.
    emit rampChanged(selected_, -1);
    update();
}

}  // namespace sondeck
