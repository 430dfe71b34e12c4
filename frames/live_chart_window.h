#pragma once
// The live chart: the logged items over the last seconds, controller and
// meter on one time axis. Samples are kept as they come (at most one per
// item each `kMinSampleGap`, so memory stays bounded at any frame rate) and
// the chart is redrawn at most `kMaxRedrawsPerSecond` times a second,
// however fast the frames come.
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <map>
#include <optional>
#include <vector>

class QSpinBox;

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace sondeck {

class LiveChartWindow : public QWidget {
    Q_OBJECT
public:
    inline static const QString kTitle = QStringLiteral(" Live Chart ");
    static constexpr int kMaxRedrawsPerSecond = 20;
    static constexpr double kMinSampleGap = 0.05;  // seconds: 20 points a second are plenty for a chart
    static constexpr int kDefaultSpanSeconds = 30;

    // `items` are the frame items to draw (their names in the legend).
    explicit LiveChartWindow(const std::vector<int>& items, QWidget* parent = nullptr);
    ~LiveChartWindow() override;

    // The items' values at `seconds` on the session's clock (no value: that
    // item has none yet).
    void addSample(double seconds, const std::vector<std::optional<double>>& values);
    void setSpanSeconds(int seconds);

    int redraws() const { return redraws_; }
    std::size_t pointsKept() const;
    QChartView* view() const { return view_; }
    const std::vector<int>& items() const { return items_; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Track {
        QLineSeries* series = nullptr;
        std::deque<QPointF> points;
    };
    void redraw();

    std::vector<int> items_;
    std::vector<Track> tracks_;
    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QValueAxis* xAxis_ = nullptr;
    QValueAxis* yAxis_ = nullptr;
    QSpinBox* span_ = nullptr;
    QTimer redrawTimer_;
    double latest_ = 0;
    bool dirty_ = false;
    int redraws_ = 0;
};

}  // namespace sondeck
