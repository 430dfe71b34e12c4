#pragma once
// The user's limit text as four seven-segment characters with decimal
// points: lit segments green, unlit white, outlines grey. A click on a
// segment asks for it to be toggled; a click elsewhere does nothing.
#include <QRectF>
#include <QWidget>

#include <optional>
#include <utility>

#include "display/limit_text.h"

namespace sondeck {

class SegmentEditor : public QWidget {
    Q_OBJECT
public:
    explicit SegmentEditor(QWidget* parent = nullptr);

    void setText(const LimitText& text);
    LimitText text() const { return text_; }

    // Where segment `segment` of character `character` is drawn.
    QRectF segmentRect(int character, int segment) const;
    // The character and segment under `point`, if any.
    std::optional<std::pair<int, int>> segmentAt(QPointF point) const;

    QSize sizeHint() const override;

signals:
    void segmentClicked(int character, int segment);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    LimitText text_;
};

}  // namespace sondeck
