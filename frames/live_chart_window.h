#pragma once
// The live chart: a view over the run's `ChartHistory`. Lambda (or AFR) has
// the top pane; the other items are in panes under it, one per unit, all on
// one time axis. The view follows the last seconds until paused, dragged or
// zoomed with the wheel; "Live" follows again. Moving the mouse over the
// chart shows each item's value at that time; markers are vertical lines
// with their number.
//
// Each redraw draws only what the visible range needs (at most two points a
// pixel column per item) and comes from a timer, at most
// `kMaxRedrawsPerSecond` times a second and only when something changed.
#include <QTimer>
#include <QWidget>

#include <vector>

#include "frames/chart_history.h"
#include "frames/frame_conversions.h"

class QComboBox;
class QPushButton;
class QSpinBox;

namespace sondeck {

// The panes and lines of the chart, drawn by hand.
class LiveChartPlot : public QWidget {
    Q_OBJECT
public:
    struct Pane {
        ChartUnit unit;
        std::vector<int> items;
        QRect area;         // the plot area, after the last drawing
        double low = 0;     // the value axis, in the unit shown
        double high = 1;
    };

    explicit LiveChartPlot(const ChartHistory& history, QWidget* parent = nullptr);

    void setSpanSeconds(double seconds);
    double spanSeconds() const { return span_; }
    // Following: the range ends at the latest value and moves with it.
    void setFollowing(bool on);
    bool following() const { return following_; }
    // A fixed range in seconds since the start (stops following).
    void setRange(double from, double to);
    double from() const;
    double to() const;
    // Lambda pane in AFR of a fuel with `stoichAfr`.
    void setAfr(bool on, double stoichAfr);
    bool afr() const { return afr_; }

    // Panes from the top, as last laid out.
    const std::vector<Pane>& panes() const { return panes_; }
    // Pixel column of a time and back, within the plot areas.
    double xOf(double seconds) const;
    double timeAt(double x) const;
    // The readout at the mouse: the time, then "name: value unit" per item,
    // one a line; empty when the mouse is not over the chart.
    QString cursorText() const;
    // The whole chart drawn with `painter` on this widget's size.
    void paintChart(QPainter& painter);

signals:
    void followingChanged(bool following);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void layOut();
    double shown(const Pane& pane, double value) const;
    QString valueText(int item, double seconds) const;
    void leaveFollowing();

    const ChartHistory& history_;
    std::vector<Pane> panes_;
    uint64_t laidOutGeneration_ = ~uint64_t(0);
    uint64_t laidOutStarts_ = 0;
    QSize laidOutSize_;
    double span_ = 30;
    bool following_ = true;
    double from_ = 0;
    double to_ = 30;
    bool afr_ = false;
    double stoichAfr_ = kDefaultStoichAfr;
    int plotLeft_ = 0;
    int plotRight_ = 1;
    int cursorX_ = -1;
    bool dragging_ = false;
    double dragX_ = 0;
    double dragFrom_ = 0;
    double dragTo_ = 0;
};

class LiveChartWindow : public QWidget {
    Q_OBJECT
public:
    inline static const QString kTitle = QStringLiteral(" Live Chart ");
    static constexpr int kMaxRedrawsPerSecond = 20;
    static constexpr int kDefaultSpanSeconds = 30;

    // `history` must outlive the window.
    explicit LiveChartWindow(const ChartHistory& history, QWidget* parent = nullptr);
    ~LiveChartWindow() override;

    // New values, items or markers in the history: drawn at the next beat.
    void dataChanged();
    void setSpanSeconds(int seconds);
    void setStoichAfr(double afr);
    // "Lambda" or "AFR" for the lambda pane.
    void setShowAfr(bool on);
    // Pause: the view stops moving; the history still grows.
    void setPaused(bool on);
    // "Live": following the last seconds again.
    void followLatest();

    int redraws() const { return redraws_; }
    std::size_t pointsKept() const { return history_.pointsKept(); }
    const std::vector<int>& items() const { return history_.items(); }
    LiveChartPlot* plot() const { return plot_; }
    QPushButton* pauseButton() const { return pause_; }
    QPushButton* liveButton() const { return live_; }
    QComboBox* lambdaChooser() const { return lambdaAfr_; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void redraw();
    void applyAfr();

    const ChartHistory& history_;
    LiveChartPlot* plot_ = nullptr;
    QSpinBox* span_ = nullptr;
    QComboBox* lambdaAfr_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* live_ = nullptr;
    QTimer redrawTimer_;
    double stoichAfr_ = kDefaultStoichAfr;
    bool dirty_ = false;
    int redraws_ = 0;
};

}  // namespace sondeck
