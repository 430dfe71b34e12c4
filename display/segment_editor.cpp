/*
 * Draws four seven-segment characters and maps clicks back to them. Painting and hit testing both
 * take their geometry from segmentRect, so a change to the layout there moves the two together. A
 * click only emits segmentClicked; text_ changes through setText alone, so the receiver has to
 * call that for the click to show.
 */
#include "display/segment_editor.h"

#include <QMouseEvent>
#include <QPainter>

namespace sondeck {

namespace {
constexpr qreal kThick = 6;
constexpr qreal kLength = 26;
constexpr qreal kMargin = 6;
// The extra 14 holds the decimal point and a gap: a cell is 2 * 6 + 26 + 14 = 52 wide, and the
// point ends 48 from its left edge.
constexpr qreal kCellWidth = 2 * kThick + kLength + 14;
constexpr qreal kHeight = 3 * kThick + 2 * kLength;
}  // namespace

SegmentEditor::SegmentEditor(QWidget* parent) : QWidget(parent)
{
    setToolTip(QStringLiteral("Click on a segment to toggle its state"));
    setFixedSize(sizeHint());
}

QSize SegmentEditor::sizeHint() const
{
    // Four cells of 52 and two margins of 6 give 220 by 82.
    return QSize(int(2 * kMargin + LimitText::kCharacters * kCellWidth), int(2 * kMargin + kHeight));
}

void SegmentEditor::setText(const LimitText& text)
{
    text_ = text;
    update();
}

QRectF SegmentEditor::segmentRect(int character, int segment) const
{
    const qreal x = kMargin + character * kCellWidth;
    const qreal y = kMargin;
    const qreal t = kThick;
    const qreal l = kLength;
    switch (segment) {
    case LimitText::SegA: return {x + t, y, l, t};
    case LimitText::SegB: return {x + t + l, y + t, t, l};
    case LimitText::SegC: return {x + t + l, y + 2 * t + l, t, l};
    case LimitText::SegD: return {x + t, y + 2 * t + 2 * l, l, t};
    case LimitText::SegE: return {x, y + 2 * t + l, t, l};
    case LimitText::SegF: return {x, y + t, t, l};
    case LimitText::SegG: return {x + t, y + t + l, l, t};
    // Its lower edge lines up with that of segment D: 63 + 7 = 70 below y.
    case LimitText::SegDp: return {x + 2 * t + l + 3, y + 2 * t + 2 * l - 1, t + 1, t + 1};
    default: return {};
    }
}

std::optional<std::pair<int, int>> SegmentEditor::segmentAt(QPointF point) const
{
    // Neighbouring segments share corner points and QRectF::contains includes edges, so on such a
    // point the lower segment number wins.
    for (int c = 0; c < LimitText::kCharacters; ++c)
        for (int s = 0; s < LimitText::kSegments; ++s)
            if (segmentRect(c, s).contains(point))
                return std::make_pair(c, s);
    return std::nullopt;
}

void SegmentEditor::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(QColor(128, 128, 128));
    for (int c = 0; c < LimitText::kCharacters; ++c) {
        for (int s = 0; s < LimitText::kSegments; ++s) {
            p.setBrush(text_.isLit(c, s) ? QColor(0, 200, 0) : QColor(Qt::white));
            if (s == LimitText::SegDp)
                p.drawEllipse(segmentRect(c, s));
            else
                p.drawRect(segmentRect(c, s));
        }
    }
}

void SegmentEditor::mousePressEvent(QMouseEvent* event)
{
    if (const auto hit = segmentAt(event->position()))
        emit segmentClicked(hit->first, hit->second);
}

}  // namespace sondeck
