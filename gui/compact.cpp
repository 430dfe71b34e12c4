/*
 * Lowers each button's minimum width to its text width plus twice the style's button margin and 8
 * pixels, keeping its vertical size policy.
 */
#include "gui/compact.h"

#include <QPushButton>
#include <QStyle>

namespace sondeck {

void letButtonsShrinkToText(std::initializer_list<QPushButton*> buttons)
{
    for (QPushButton* b : buttons) {
        const int padding = 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) + 8;
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + padding);
        b->setSizePolicy(QSizePolicy::Preferred, b->sizePolicy().verticalPolicy());
    }
}

}  // namespace sondeck
