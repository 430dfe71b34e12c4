#include "frames/live_chart_window.h"

#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QSpinBox>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "link/data_frame.h"
#include "settings/text_lists.h"

namespace sondeck {

LiveChartWindow::LiveChartWindow(const std::vector<int>& items, QWidget* parent)
    : QWidget(parent, Qt::Window), items_(items)
{
    setWindowTitle(kTitle);
    setObjectName(QStringLiteral("liveChart"));

    chart_ = new QChart;
    chart_->setAnimationOptions(QChart::NoAnimation);
    xAxis_ = new QValueAxis;
    xAxis_->setTitleText(QStringLiteral("s"));
    xAxis_->setLabelFormat(QStringLiteral("%.0f"));
    xAxis_->setTickCount(7);
    yAxis_ = new QValueAxis;
    chart_->addAxis(xAxis_, Qt::AlignBottom);
    chart_->addAxis(yAxis_, Qt::AlignLeft);
    for (int item : items_) {
        Track t;
        t.series = new QLineSeries;
        t.series->setName(listField(kFrameItemList, item));
        chart_->addSeries(t.series);
        t.series->attachAxis(xAxis_);
        t.series->attachAxis(yAxis_);
        tracks_.push_back(std::move(t));
    }
    if (items_.empty())
        chart_->setTitle(QStringLiteral("No items are logged: choose them in \"Options Setup...\""));

    view_ = new QChartView(chart_, this);
    view_->setObjectName(QStringLiteral("chartView"));
    view_->setRenderHint(QPainter::Antialiasing, false);

    span_ = new QSpinBox(this);
    span_->setObjectName(QStringLiteral("spanField"));
    span_->setRange(5, 600);
    span_->setSuffix(QStringLiteral(" s"));
    span_->setValue(kDefaultSpanSeconds);
    connect(span_, &QSpinBox::valueChanged, this, [this] {
        dirty_ = true;
        if (!redrawTimer_.isActive())
            redrawTimer_.start();
    });

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Last"), this));
    top->addWidget(span_);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view_, 1);

    // Redraws come from this timer only, at most 30 a second, and only
    // while there is something new.
    redrawTimer_.setInterval(1000 / kMaxRedrawsPerSecond);
    connect(&redrawTimer_, &QTimer::timeout, this, &LiveChartWindow::redraw);
    resize(640, 360);
}

LiveChartWindow::~LiveChartWindow() = default;

void LiveChartWindow::setSpanSeconds(int seconds)
{
    span_->setValue(seconds);
}

std::size_t LiveChartWindow::pointsKept() const
{
    std::size_t n = 0;
    for (const Track& t : tracks_)
        n += t.points.size();
    return n;
}

void LiveChartWindow::addSample(double seconds, const std::vector<std::optional<double>>& values)
{
    const double keepFrom = seconds - span_->maximum();
    for (std::size_t i = 0; i < tracks_.size() && i < values.size(); ++i) {
        if (!values[i] || !std::isfinite(*values[i]))
            continue;
        std::deque<QPointF>& points = tracks_[i].points;
        if (!points.empty() && seconds - points.back().x() < kMinSampleGap)
            points.back().setY(*values[i]);  // the newest value in its slot
        else
            points.emplace_back(seconds, *values[i]);
        while (!points.empty() && points.front().x() < keepFrom)
            points.pop_front();
    }
    latest_ = std::max(latest_, seconds);
    dirty_ = true;
    if (!redrawTimer_.isActive())
        redrawTimer_.start();
}

void LiveChartWindow::redraw()
{
    if (!dirty_) {
        redrawTimer_.stop();  // quiet: no wake-ups until the next sample
        return;
    }
    dirty_ = false;
    ++redraws_;
    const double from = std::max(std::ceil(latest_), double(span_->value())) - span_->value();
    double low = 0;
    double high = 0;
    bool any = false;
    for (Track& t : tracks_) {
        QList<QPointF> shown;
        auto first = std::lower_bound(t.points.begin(), t.points.end(), from,
                                      [](const QPointF& p, double x) { return p.x() < x; });
        shown.reserve(int(std::distance(first, t.points.end())));
        for (auto it = first; it != t.points.end(); ++it) {
            shown.append(*it);
            low = any ? std::min(low, it->y()) : it->y();
            high = any ? std::max(high, it->y()) : it->y();
            any = true;
        }
        t.series->replace(shown);
    }
    // The first seconds fill the span from 0; then the span scrolls a whole
    // second at a time (a new range lays the axis out again).
    const double end = std::max(std::ceil(latest_), double(span_->value()));
    if (xAxis_->max() != end || xAxis_->min() != end - span_->value())
        xAxis_->setRange(end - span_->value(), end);
    if (any) {
        // The value axis moves only when the values leave it or use less than
        // half of it: a new range lays the chart out again, which costs more
        // than drawing the lines.
        const double spread = high - low;
        const bool outside = low < yAxis_->min() || high > yAxis_->max();
        const bool loose = spread * 2 < yAxis_->max() - yAxis_->min();
        if (outside || loose) {
            const double pad = spread > 0 ? spread * 0.25 : std::max(std::abs(high) * 0.05, 0.01);
            yAxis_->setRange(low - pad, high + pad);
        }
    }
}

void LiveChartWindow::closeEvent(QCloseEvent* event)
{
    redrawTimer_.stop();
    emit closed();
    QWidget::closeEvent(event);
}

}  // namespace sondeck
