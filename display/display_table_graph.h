#pragma once
// A display conversion table drawn as a line over its 65 entries (0-5 V),
// with the selected entry marked in green and cross-hairs. Clicking picks an
// entry and, unless the click is on its point, sets its value; dragging
// shows the ramp to the pointer; dragging over the value labels moves the
// value window. The rules are `GraphWindow` and `DisplayGraphGeometry`.
#include <QWidget>

#include <array>

#include "display/display_config_model.h"

namespace sondeck {

class DisplayTableGraph : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelWidth = 35;

    explicit DisplayTableGraph(QWidget* parent = nullptr);

    void setValues(const std::array<int, eemap::kTableEntries>& values);
    void setSelected(int entry);
    int selected() const { return selected_; }
    void setWindow(const GraphWindow& window);
    const GraphWindow& window() const { return window_; }
    DisplayGraphGeometry geometry() const;

    QSize sizeHint() const override { return {400, 220}; }

signals:
    // A click picked `entry`; `setValue` when the value should become `value`.
    void entryClicked(int entry, bool setValue, int value);
    // The ramp from the selected entry to `to` while dragging (-1: none).
    void rampChanged(int from, int to);
    void windowMoved(const sondeck::GraphWindow& window);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::array<int, eemap::kTableEntries> values_{};
    int selected_ = 0;
    GraphWindow window_;
    bool dragging_ = false;
    QPoint lastPointer_;
    QPoint rampTo_{-1, -1};
};

}  // namespace sondeck
