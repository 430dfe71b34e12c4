/*
 * Draws the logged items over time in stacked panes and lets the user follow the newest values or
 * hold, scroll and zoom the view. Each paint reads the history afresh: layOut() groups the items
 * into panes, then paintChart() fits the axes, sets the plot's edges and draws. The mouse handlers
 * and the pixel/time conversions rely on the edges left by the last paint. In the window,
 * dataChanged() only marks the view dirty and a timer turns such marks into repaints at a limited
 * rate, while mouse actions and setting changes update the plot directly. Scrolling or zooming
 * ends following, and followingChanged keeps the Pause button in step.
 */
#include "frames/live_chart_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "link/data_frame.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

// Line colours, none near the markers' magenta or the cursor's grey.
const QColor kLineColors[] = {
    QColor(31, 119, 180), QColor(214, 39, 40), QColor(44, 160, 44), QColor(255, 127, 14),
    QColor(23, 190, 207), QColor(140, 86, 75), QColor(188, 189, 34), QColor(0, 0, 128),
};
const QColor kMarkerColor(200, 0, 160);
const QColor kCursorColor(90, 90, 90);
const QColor kGridColor(225, 225, 225);
const QColor kFrameColor(150, 150, 150);

constexpr int kPaneGap = 10;
constexpr int kMargin = 4;
// These limits bound both the span used while following and the range that the wheel can reach.
constexpr double kMinSpanSeconds = 0.2;
constexpr double kMaxSpanSeconds = 48 * 3600.0;
// Each wheel notch shows this share of the range before it.
constexpr double kZoomPerNotch = 0.8;

// `position` is the item's place in the history's item list. Colours repeat after eight: position
// 8 gets the colour of position 0.
QColor colorOf(int position)
{
    return kLineColors[std::size_t(position) % std::size(kLineColors)];
}

// A step of 1, 2, 2.5 or 5 times a power of ten giving at most `ticks` steps over `range`.
double niceStep(double range, int ticks)
{
    // A range of 0.37 in 5 ticks gives raw 0.074 and magnitude 0.01; 0.05 is too small, so the
    // step becomes 0.1. The range must be above 0 for the logarithm, which paintChart() ensures by
    // padding flat data.
    const double raw = range / std::max(1, ticks);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0}) {
        // The tiny tolerance keeps rounding noise from pushing a raw step that equals a candidate
        // on to the next larger one.
        if (raw <= m * magnitude * (1 + 1e-9))
            return m * magnitude;
    }
    return 10 * magnitude;
}

// Time steps people count in: fractions of a second, seconds, minutes, hours.
double niceTimeStep(double range, int ticks)
{
    static const double steps[] = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800,
                                   3600, 7200, 14400};
    // 60 seconds in 7 ticks give a raw step of 8.57, so the marks stand 10 seconds apart.
    const double raw = range / std::max(1, ticks);
    for (double s : steps) {
        if (raw <= s)
            return s;
    }
    // Steps stop growing at 8 hours, even if that makes more of them than asked for: 48 hours then
    // have 6.
    return 28800;
}

// Decimals needed to write `step` exactly, at most 6: 0.025 grows through 0.25 and 2.5 to 25,
// which is whole, so the answer is 3.
int decimalsOf(double step)
{
    int d = 0;
    double scaled = step;
    while (d < 6 && std::abs(scaled - std::round(scaled)) > 1e-6 * std::max(1.0, scaled)) {
        scaled *= 10;
        ++d;
    }
    return d;
}

QString timeLabel(double seconds, double step)
{
    // Coarse steps and times from ten minutes on read as a clock: 75 with step 60 is "1:15" and
    // 3725 is "1:02:05". Other times read as seconds, with the decimals the step needs.
    if (step >= 60 || std::abs(seconds) >= 600) {
        // Rounding comes before the split into fields, so 59.6 carries over to "1:00". The sign is
        // taken off first because / and % would put a minus in each field.
        const long long s = std::llround(seconds);
        const QString sign = s < 0 ? QStringLiteral("-") : QString();
        const long long a = std::llabs(s);
        if (a >= 3600)
            return sign + QStringLiteral("%1:%2:%3").arg(a / 3600).arg(a / 60 % 60, 2, 10, QLatin1Char('0')).arg(a % 60, 2, 10, QLatin1Char('0'));
        return sign + QStringLiteral("%1:%2").arg(a / 60).arg(a % 60, 2, 10, QLatin1Char('0'));
    }
    return QString::number(seconds, 'f', decimalsOf(step)) + QStringLiteral(" s");
}

}  // namespace

// --- plot -------------------------------------------------------------------------------

LiveChartPlot::LiveChartPlot(const ChartHistory& history, QWidget* parent) : QWidget(parent), history_(history)
{
    setObjectName(QStringLiteral("chartPlot"));
    // Without tracking, move events arrive only while a button is held, and the cursor line would
    // not follow the mouse.
    setMouseTracking(true);
    setMinimumSize(240, 160);
    // Qt may skip clearing the background because paintChart() fills the whole widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LiveChartPlot::setSpanSeconds(double seconds)
{
    // The span counts only while following; a held view keeps its own from_ and to_ until
    // following starts again.
    span_ = std::clamp(seconds, kMinSpanSeconds, kMaxSpanSeconds);
    update();
}

void LiveChartPlot::setFollowing(bool on)
{
    // No signal goes out unless the state changes, which ends the round trip between the Pause
    // button and the plot.
    if (on == following_)
        return;
    if (!on) {
        // The visible range is frozen while following_ is still true. Once it is false, from() and
        // to() return from_ and to_, which would hold an older range.
        from_ = from();
        to_ = to();
    }
    following_ = on;
    update();
    emit followingChanged(on);
}

void LiveChartPlot::leaveFollowing()
{
    setFollowing(false);
}

void LiveChartPlot::setRange(double from, double to)
{
    leaveFollowing();
    // Following has ended by now even if the range is refused. An empty, reversed or NaN range
    // must not get in, because xOf() divides by its length.
    if (!(to > from))
        return;
    from_ = from;
    to_ = to;
    update();
}

double LiveChartPlot::from() const
{
    return following_ ? to() - span_ : from_;
}

// With a span of 60 and the latest value at 12.3 the range is 0 to 60, so the chart fills from the
// left. At 75.2 the end is 76 and the range 16 to 76.
double LiveChartPlot::to() const
{
    // Following, the range moves a whole second at a time.
    return following_ ? std::max(std::ceil(history_.latest()), span_) : to_;
}

void LiveChartPlot::setAfr(bool on, double stoichAfr)
{
    afr_ = on;
    // A ratio of 0 or below, or NaN, falls back to the default.
    stoichAfr_ = stoichAfr > 0 ? stoichAfr : kDefaultStoichAfr;
    update();
}

double LiveChartPlot::shown(const Pane& pane, double value) const
{
    // Conversion happens on the way to the screen and the history keeps lambda, so switching
    // between lambda and AFR needs no change to the data.
    return pane.unit.lambda && afr_ ? afrFromLambda(value, stoichAfr_) : value;
}

// Maps from() to plotLeft_ and to() to plotRight_ in a straight line; times outside the range land
// outside the plot.
double LiveChartPlot::xOf(double seconds) const
{
    const double from = this->from();
    const double to = this->to();
    return plotLeft_ + (seconds - from) / (to - from) * (plotRight_ - plotLeft_);
}

double LiveChartPlot::timeAt(double x) const
{
    const double from = this->from();
    const double to = this->to();
    // Inverse of xOf(). The max() avoids a division by zero while the plot has no width.
    return from + (x - plotLeft_) / std::max(1, plotRight_ - plotLeft_) * (to - from);
}

void LiveChartPlot::layOut()
{
    // Runs at the start of each paint, so the panes are rebuilt only when the history's generation
    // or the widget's size has changed.
    if (laidOutGeneration_ == history_.generation() && laidOutSize_ == size())
        return;
    if (laidOutStarts_ != history_.starts()) {
        laidOutStarts_ = history_.starts();
        // A new start: the old range means nothing now.
        if (!following_) {
            // Set directly, since setFollowing() would also request another repaint while this one
            // is under way.
            following_ = true;
            emit followingChanged(true);
        }
    }
    laidOutGeneration_ = history_.generation();
    laidOutSize_ = size();
    panes_.clear();
    // Lambda on top, then one pane per unit in the items' order.
    for (int item : history_.items()) {
        const ChartUnit& unit = history_.unitOf(item);
        if (unit.lambda) {
            // The first lambda item creates the pane at the front; later ones join it, whatever
            // their place in the item list.
            if (panes_.empty() || !panes_.front().unit.lambda)
                panes_.insert(panes_.begin(), Pane{unit, {}, {}, 0, 1});
            panes_.front().items.push_back(item);
        }
    }
    for (int item : history_.items()) {
        const ChartUnit& unit = history_.unitOf(item);
        if (unit.lambda)
            continue;
        // Items share a pane when their unit.pane matches; a new pane goes to the end, which keeps
        // the order of first appearance.
        auto it = std::find_if(panes_.begin(), panes_.end(), [&](const Pane& p) { return p.unit.pane == unit.pane; });
        if (it == panes_.end()) {
            panes_.push_back(Pane{unit, {}, {}, 0, 1});
            it = std::prev(panes_.end());
        }
        it->items.push_back(item);
        it->unit.decimals = std::max(it->unit.decimals, unit.decimals);
    }
    // Heights: the lambda pane twice the others.
    const QFontMetrics fm(font());
    const int axisHeight = fm.height() + 8;
    int weights = 0;
    for (const Pane& p : panes_)
        weights += p.unit.lambda && panes_.size() > 1 ? 2 : 1;
    // What is left for the panes after the margins, the time labels and the gaps between panes.
    const int room = height() - 2 * kMargin - axisHeight - kPaneGap * std::max(0, int(panes_.size()) - 1);
    int y = kMargin;
    for (Pane& p : panes_) {
        // With a room of 400, a lambda pane and two others, the weights add up to 4 and the
        // heights are 200, 100 and 100. The minimum of 20 keeps a pane drawable, though in a very
        // low widget the panes may then run past the bottom.
        const int h = std::max(20, room * (p.unit.lambda && panes_.size() > 1 ? 2 : 1) / std::max(1, weights));
        // Only top and height are known here. paintChart() sets the sides once it has measured the
        // value labels.
        p.area = QRect(0, y, 0, h);
        y += h + kPaneGap;
    }
}

QString LiveChartPlot::valueText(int item, double seconds) const
{
    const QString name = listField(kFrameItemList, item);
    // An item that the last layout put in no pane is shown with a dash, like one without a value
    // at that time.
    const auto pane = std::find_if(panes_.begin(), panes_.end(), [item](const Pane& p) {
        return std::find(p.items.begin(), p.items.end(), item) != p.items.end();
    });
    const std::optional<double> v = history_.valueAt(item, seconds);
    if (pane == panes_.end() || !v)
        return name + QStringLiteral(": -");
    const bool asAfr = pane->unit.lambda && afr_;
    const QString unit = asAfr ? QStringLiteral("AFR") : history_.unitOf(item).unit;
    const int decimals = asAfr ? 2 : history_.unitOf(item).decimals;
    return name + QStringLiteral(": ") + QString::number(shown(*pane, *v), 'f', decimals) + u' ' + unit;
}

QString LiveChartPlot::cursorText() const
{
    if (cursorX_ < plotLeft_ || cursorX_ > plotRight_ || panes_.empty())
        return {};
    const double t = timeAt(cursorX_);
    // Decimals follow what one pixel can resolve: 60 seconds over 600 pixels give 0.1, a tenth of
    // that is 0.01, and the time is shown with 2 decimals.
    const double step = niceTimeStep(to() - from(), std::max(1, plotRight_ - plotLeft_)) / 10;
    QStringList lines{timeLabel(t, std::max(step, 0.01))};
    for (const Pane& p : panes_) {
        for (int item : p.items)
            lines << valueText(item, t);
    }
    return lines.join(u'\n');
}

void LiveChartPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintChart(painter);
}

void LiveChartPlot::paintChart(QPainter& p)
{
    // Must come first: it rebuilds panes_ and may switch following back on, which changes from()
    // and to().
    layOut();
    const QFontMetrics fm(font());
    p.fillRect(rect(), Qt::white);
    p.setFont(font());
    // The return also protects the code below, which takes the front and back of panes_.
    if (panes_.empty()) {
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("No items are logged: choose them in \"Options Setup...\""));
        return;
    }
    const double from = this->from();
    const double to = this->to();
    // Uses the edges of the previous paint: the new ones depend on the label widths, which are
    // known only after the values have been queried.
    const int columns = std::max(1, plotRight_ - plotLeft_);

    // The points each pane draws, and its value axis from them.
    std::vector<std::vector<std::vector<ChartPoint>>> lines(panes_.size());
    // Kept per pane so that the drawing loop uses the same step as the axis fit.
    std::vector<double> steps(panes_.size(), 1);
    int labelWidth = 0;
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        Pane& pane = panes_[i];
        double low = 0;
        double high = 0;
        bool any = false;
        for (int item : pane.items) {
            std::vector<ChartPoint> points = history_.query(item, from, to, columns);
            for (ChartPoint& c : points) {
                c.v = shown(pane, c.v);
                // A point outside the range stays in the line, which can then run on to the pane's
                // edge, but it does not stretch the value axis.
                if (c.t < from || c.t > to)
                    continue;
                low = any ? std::min(low, c.v) : c.v;
                high = any ? std::max(high, c.v) : c.v;
                any = true;
            }
            lines[i].push_back(std::move(points));
        }
        if (!any) {
            low = 0;
            high = 1;
        } else if (high - low < 1e-9 * std::max(1.0, std::abs(high))) {
            // A flat line has no height to scale by, so it gets 2 percent on each side, at least
            // 0.01: 14 is shown within 13.72 to 14.28.
            const double pad = std::max(std::abs(high) * 0.02, 0.01);
            low -= pad;
            high += pad;
        } else {
            // Lines clear of the frame.
            const double pad = (high - low) * 0.05;
            low -= pad;
            high += pad;
        }
        // Allows about one label per two text heights, and at least two steps in a low pane.
        const int ticks = std::max(2, pane.area.height() / (fm.height() * 2));
        const double step = niceStep(high - low, ticks);
        // The ends move outward to whole steps: 0.93 to 1.08 with step 0.05 becomes 0.90 to 1.10.
        // Grid lines therefore fall on round values.
        pane.low = std::floor(low / step) * step;
        pane.high = std::ceil(high / step) * step;
        // yOf() divides by this difference, so it must stay above 0.
        if (pane.high <= pane.low)
            pane.high = pane.low + step;
        steps[i] = step;
        const int d = decimalsOf(step);
        labelWidth = std::max({labelWidth, fm.horizontalAdvance(QString::number(pane.low, 'f', d)),
                               fm.horizontalAdvance(QString::number(pane.high, 'f', d))});
    }
    // Left: the unit (turned) and the value labels; the same for every pane.
    plotLeft_ = kMargin + fm.height() + 4 + labelWidth + 6;
    // Half a label's width stays free on the right for a time label centred near the edge. The
    // plot keeps at least 10 pixels, however narrow the widget.
    plotRight_ = std::max(plotLeft_ + 10, width() - kMargin - fm.horizontalAdvance(QStringLiteral("00:00")) / 2);
    for (Pane& pane : panes_) {
        pane.area.setLeft(plotLeft_);
        pane.area.setRight(plotRight_);
    }

    // Time grid.
    const int timeTicks = std::max(2, (plotRight_ - plotLeft_) / (fm.horizontalAdvance(QStringLiteral("00:00:00")) + 24));
    const double timeStep = niceTimeStep(to - from, timeTicks);
    std::vector<double> timeMarks;
    // Marks sit on multiples of the step, so they travel with the data when the view scrolls: from
    // 16 with step 10 they start at 20. The small allowance keeps a last mark that repeated adding
    // has pushed just past the end.
    for (double t = std::ceil(from / timeStep) * timeStep; t <= to + timeStep * 1e-6; t += timeStep)
        timeMarks.push_back(t);

    const int bottom = panes_.back().area.bottom();
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        const Pane& pane = panes_[i];
        const QRect& a = pane.area;
        // Pixel rows count downward, so the value is subtracted from the bottom edge.
        const auto yOf = [&](double v) { return a.bottom() - (v - pane.low) / (pane.high - pane.low) * a.height(); };
        p.setPen(kGridColor);
        for (double t : timeMarks) {
            const int x = int(std::lround(xOf(t)));
            p.drawLine(x, a.top(), x, a.bottom());
        }
        const int d = decimalsOf(steps[i]);
        // A null rectangle intersects nothing, so the lowest label is drawn in any case. Later
        // ones are compared with the last label drawn, not with one that was skipped.
        QRect lastLabel;
        for (double v = pane.low; v <= pane.high + steps[i] * 1e-6; v += steps[i]) {
            const int y = int(std::lround(yOf(v)));
            p.setPen(kGridColor);
            p.drawLine(a.left(), y, a.right(), y);
            p.setPen(Qt::black);
            // Within the pane's height, clear of the next pane's labels.
            const int labelTop = std::clamp(y - fm.height() / 2, a.top(), a.bottom() - fm.height() + 1);
            const QRect label(plotLeft_ - 6 - labelWidth, labelTop, labelWidth, fm.height());
            if (label.intersects(lastLabel))
                continue;  // squeezed at the pane's edge: the grid line says enough
            lastLabel = label;
            p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'f', d));
        }
        // The unit, turned along the axis.
        const QString unit = pane.unit.lambda && afr_ ? QStringLiteral("AFR") : pane.unit.unit;
        p.save();
        // After the quarter turn, the text's x axis runs up the pane and its y axis to the right.
        // Starting one ascent in from the margin puts the top of the letters on the margin.
        p.translate(kMargin + fm.ascent(), a.center().y());
        p.rotate(-90);
        p.drawText(QRect(-a.height() / 2, -fm.ascent(), a.height(), fm.height()), Qt::AlignCenter, unit);
        p.restore();

        // The lines, clipped to the pane.
        p.save();
        // Points outside the time range would otherwise draw over the value labels or a
        // neighbouring pane.
        p.setClipRect(a.adjusted(0, 0, 1, 1));
        bool anyPoint = false;
        for (std::size_t k = 0; k < pane.items.size(); ++k) {
            // lines[i] was filled in the order of pane.items, so index k means the same item in
            // both.
            const std::vector<ChartPoint>& points = lines[i][k];
            anyPoint = anyPoint || !points.empty();
            QPolygonF poly;
            poly.reserve(qsizetype(points.size()));
            for (const ChartPoint& c : points)
                poly.append(QPointF(xOf(c.t), yOf(c.v)));
            // Colour goes by the place in the whole item list, not in the pane, so the legend
            // finds the same one and panes do not all start with the first colour.
            const int position = int(std::find(history_.items().begin(), history_.items().end(), pane.items[k]) -
                                     history_.items().begin());
            p.setPen(QPen(colorOf(position), 1));
            // drawPolyline() draws nothing for a single point.
            if (poly.size() == 1)
                p.drawPoint(poly.front());
            else
                p.drawPolyline(poly);
        }
        if (!anyPoint) {
            p.setPen(kFrameColor);
            p.drawText(a, Qt::AlignCenter, QStringLiteral("no values yet"));
        }
        p.restore();
        // The frame comes after the clip is lifted and so lies on top of the lines.
        p.setPen(kFrameColor);
        p.setBrush(Qt::NoBrush);
        p.drawRect(a);
    }

    // Time labels under the last pane.
    p.setPen(Qt::black);
    for (double t : timeMarks) {
        const int x = int(std::lround(xOf(t)));
        const QString text = timeLabel(t, timeStep);
        const int w = fm.horizontalAdvance(text);
        p.drawLine(x, bottom, x, bottom + 3);
        p.drawText(QRect(x - w / 2 - 2, bottom + 4, w + 4, fm.height()), Qt::AlignCenter, text);
    }

    // Markers: a line through every pane, the number at the top.
    const int top = panes_.front().area.top();
    for (const ChartMarker& m : history_.markers()) {
        // Outside the range, xOf() would put the marker over the labels or off the widget.
        if (m.t < from || m.t > to)
            continue;
        const int x = int(std::lround(xOf(m.t)));
        p.setPen(QPen(kMarkerColor, 1));
        for (const Pane& pane : panes_)
            p.drawLine(x, pane.area.top() + 1, x, pane.area.bottom() - 1);
        const QString text = QStringLiteral("M%1").arg(m.number);
        const QRect box(x + 2, top + 2, fm.horizontalAdvance(text) + 6, fm.height() + 2);
        p.fillRect(box, kMarkerColor);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, text);
    }

    // Legends (the values at the cursor when there is one).
    const bool cursor = cursorX_ >= plotLeft_ && cursorX_ <= plotRight_;
    const double cursorTime = cursor ? timeAt(cursorX_) : 0;
    // Legends come after lines and markers, so their half-transparent boxes lie above both. The
    // width is that of the widest text and changes with the values under the cursor.
    for (const Pane& pane : panes_) {
        QStringList texts;
        for (int item : pane.items) {
            if (cursor) {
                texts << valueText(item, cursorTime);
            } else {
                const QString unit = pane.unit.lambda && afr_ ? QStringLiteral("AFR") : history_.unitOf(item).unit;
                texts << listField(kFrameItemList, item) + QStringLiteral(" (") + unit + u')';
            }
        }
        int x = pane.area.right() - 6;
        int widest = 0;
        for (const QString& t : texts)
            widest = std::max(widest, fm.horizontalAdvance(t));
        // The colour stroke takes 5 to 19, the text starts at 24 and is widest + 2 wide, which
        // leaves 2 pixels at the right.
        const int boxWidth = widest + 28;
        const int boxHeight = int(texts.size()) * fm.height() + 6;
        const QRect box(x - boxWidth, pane.area.top() + 4, boxWidth, boxHeight);
        p.fillRect(box, QColor(255, 255, 255, 180));  // the lines still show through
        p.setPen(kFrameColor);
        p.drawRect(box);
        // texts has one entry per pane item in the same order, so k finds the item's colour.
        for (int k = 0; k < texts.size(); ++k) {
            const int position = int(std::find(history_.items().begin(), history_.items().end(), pane.items[std::size_t(k)]) -
                                     history_.items().begin());
            const int y = box.top() + 3 + k * fm.height();
            p.setPen(QPen(colorOf(position), 3));
            p.drawLine(box.left() + 5, y + fm.height() / 2, box.left() + 19, y + fm.height() / 2);
            p.setPen(Qt::black);
            p.drawText(QRect(box.left() + 24, y, widest + 2, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, texts[k]);
        }
    }

    // The cursor: a line through the panes, its time under the axis.
    if (cursor) {
        p.setPen(QPen(kCursorColor, 1, Qt::DashLine));
        for (const Pane& pane : panes_)
            p.drawLine(cursorX_, pane.area.top(), cursorX_, pane.area.bottom());
        // One digit finer than the grid: with marks 1 second apart the cursor reads "12.3 s".
        const QString text = timeLabel(cursorTime, std::max(0.01, timeStep / 10));
        const int w = fm.horizontalAdvance(text) + 8;
        // The box stays inside the widget near either edge. The inner max() keeps the upper bound
        // from falling below 0 when the widget is narrower than the box.
        const QRect box(std::clamp(cursorX_ - w / 2, 0, std::max(0, width() - w)), bottom + 3, w, fm.height() + 2);
        p.fillRect(box, kCursorColor);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, text);
    }
}

void LiveChartPlot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    dragging_ = true;
    dragX_ = event->position().x();
    // Moves are measured against the range at the press, not the previous move, so rounding does
    // not add up during a drag.
    dragFrom_ = from();
    dragTo_ = to();
}

void LiveChartPlot::mouseMoveEvent(QMouseEvent* event)
{
    const double x = event->position().x();
    cursorX_ = int(std::lround(x));
    // Movement under 2 pixels does not count as a drag; otherwise a plain click with a slight
    // tremble would end following.
    if (dragging_ && (event->buttons() & Qt::LeftButton) && std::abs(x - dragX_) >= 2) {
        // The time under the mouse stays under it.
        const double shift = (x - dragX_) / std::max(1, plotRight_ - plotLeft_) * (dragTo_ - dragFrom_);
        // Dragging right shows earlier times: 100 pixels on a plot 600 wide showing 60 seconds
        // shift the range back by 10 seconds.
        setRange(dragFrom_ - shift, dragTo_ - shift);
    }
    // Needed without a drag as well, because the cursor line and the legend values follow the
    // mouse.
    update();
}

void LiveChartPlot::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void LiveChartPlot::leaveEvent(QEvent* event)
{
    // -1 lies left of the plot's edge as a paint sets it, so the cursor tests fail and the legends
    // go back to names and units.
    cursorX_ = -1;
    update();
    QWidget::leaveEvent(event);
}

void LiveChartPlot::wheelEvent(QWheelEvent* event)
{
    // One notch of a common wheel is 120; devices with finer steps give fractions and zoom by
    // less.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    const double from = this->from();
    const double to = this->to();
    // With the mouse over the value labels, the zoom holds the nearest edge instead of a time
    // outside the view.
    const double at = std::clamp(timeAt(event->position().x()), from, to);
    // One notch up turns 60 seconds into 48, one notch down into 75.
    const double span = std::clamp((to - from) * std::pow(kZoomPerNotch, notches), kMinSpanSeconds, kMaxSpanSeconds);
    // The time under the mouse stays under it.
    const double newFrom = at - (at - from) * span / (to - from);
    // With the mouse at 45 in 0 to 60, one notch up gives 9 to 57: 45 is still three quarters of
    // the way across.
    setRange(newFrom, newFrom + span);
    event->accept();
}

// --- window -----------------------------------------------------------------------------

LiveChartWindow::LiveChartWindow(const ChartHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history)
{
    setWindowTitle(kTitle);
    setObjectName(QStringLiteral("liveChart"));

    plot_ = new LiveChartPlot(history_, this);
    // Set here because the span box is connected only after its first setValue(), which therefore
    // does not reach the plot.
    plot_->setSpanSeconds(kDefaultSpanSeconds);

    span_ = new QSpinBox(this);
    span_->setObjectName(QStringLiteral("spanField"));
    span_->setRange(5, 3600);
    span_->setSuffix(QStringLiteral(" s"));
    span_->setValue(kDefaultSpanSeconds);
    span_->setToolTip(QStringLiteral("Seconds shown while following the latest values"));
    connect(span_, &QSpinBox::valueChanged, this, [this](int seconds) {
        plot_->setSpanSeconds(seconds);
        dataChanged();
    });

    lambdaAfr_ = new QComboBox(this);
    lambdaAfr_->setObjectName(QStringLiteral("lambdaAfr"));
    // The order matters: applyAfr() and setShowAfr() take index 1 as AFR.
    lambdaAfr_->addItems({QStringLiteral("Lambda"), QStringLiteral("AFR")});
    lambdaAfr_->setToolTip(QStringLiteral("Lambda, or AFR of the fuel chosen on the General tab"));
    connect(lambdaAfr_, &QComboBox::currentIndexChanged, this, [this] { applyAfr(); });

    pause_ = new QPushButton(QStringLiteral("Pause"), this);
    pause_->setObjectName(QStringLiteral("pauseButton"));
    pause_->setCheckable(true);
    pause_->setToolTip(QStringLiteral("Holds the view still; the values are still kept"));
    connect(pause_, &QPushButton::toggled, this, [this](bool on) { plot_->setFollowing(!on); });
    live_ = new QPushButton(QStringLiteral("Live"), this);
    live_->setObjectName(QStringLiteral("liveButton"));
    live_->setToolTip(QStringLiteral("Follows the latest values again"));
    connect(live_, &QPushButton::clicked, this, &LiveChartWindow::followLatest);
    // Dragging or zooming stops following: the button says so.
    connect(plot_, &LiveChartPlot::followingChanged, this, [this](bool following) {
        // Without the block, setChecked() would emit toggled and call setFollowing() again from
        // inside its own signal.
        const QSignalBlocker block(pause_);
        pause_->setChecked(!following);
    });

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Last"), this));
    top->addWidget(span_);
    top->addSpacing(12);
    top->addWidget(lambdaAfr_);
    top->addStretch(1);
    top->addWidget(pause_);
    top->addWidget(live_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    // Stretch 1 gives the plot all the height the controls and the hint do not need.
    layout->addWidget(plot_, 1);
    auto* hint = new QLabel(QStringLiteral("Wheel: zoom   Drag: scroll   F8 in the viewer: marker"), this);
    hint->setObjectName(QStringLiteral("chartHint"));
    hint->setEnabled(false);
    layout->addWidget(hint);

    // Redraws come from this timer only, at most kMaxRedrawsPerSecond a
    // second, and only while there is something new.
    redrawTimer_.setInterval(1000 / kMaxRedrawsPerSecond);
    // The timer is not started here; dataChanged() does that.
    connect(&redrawTimer_, &QTimer::timeout, this, &LiveChartWindow::redraw);
    resize(760, 520);
}

LiveChartWindow::~LiveChartWindow() = default;

void LiveChartWindow::dataChanged()
{
    dirty_ = true;
    // A running timer is left alone, since start() would restart its interval and a steady stream
    // of values could put off the redraw again and again.
    if (!redrawTimer_.isActive())
        redrawTimer_.start();
}

void LiveChartWindow::setSpanSeconds(int seconds)
{
    // Goes through the box, which limits the value to 5 to 3600 and passes a change on to the
    // plot.
    span_->setValue(seconds);
}

void LiveChartWindow::setStoichAfr(double afr)
{
    // Kept for later switches of the lambda/AFR box, which call applyAfr() without a ratio.
    stoichAfr_ = afr;
    applyAfr();
}

void LiveChartWindow::setShowAfr(bool on)
{
    lambdaAfr_->setCurrentIndex(on ? 1 : 0);
}

void LiveChartWindow::applyAfr()
{
    plot_->setAfr(lambdaAfr_->currentIndex() == 1, stoichAfr_);
}

void LiveChartWindow::setPaused(bool on)
{
    // A change makes the button emit toggled, and that handler stops or resumes following.
    pause_->setChecked(on);
}

void LiveChartWindow::followLatest()
{
    // The view goes back to the width in the span box, whatever range zooming had left. Resuming
    // then also releases the Pause button through followingChanged.
    plot_->setSpanSeconds(span_->value());
    plot_->setFollowing(true);
}

void LiveChartWindow::redraw()
{
    // After the last change, one more tick finds nothing new and stops the timer.
    if (!dirty_) {
        redrawTimer_.stop();  // quiet: no wake-ups until the next change
        return;
    }
    // update() only schedules the paint; data reported after this point sets the mark again for
    // the next tick.
    dirty_ = false;
    ++redraws_;
    plot_->update();
}

void LiveChartWindow::closeEvent(QCloseEvent* event)
{
    // The timer stays off until the next dataChanged(), which starts it again even if the window
    // is closed.
    redrawTimer_.stop();
    emit closed();
    QWidget::closeEvent(event);
}

}  // namespace sondeck
