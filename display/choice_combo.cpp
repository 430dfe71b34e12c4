/*
 * Fills, selects and reads combo boxes whose items carry a number as their data, and sets the text
 * and background of line edits. Changes of selection or text run under a QSignalBlocker, so
 * connected slots do not see them.
 */
#include "display/choice_combo.h"

#include <QSignalBlocker>

namespace sondeck {

void fillChoices(QComboBox* box, const ChoiceItems& items)
{
    const QSignalBlocker block(box);
    box->clear();
    for (const ChoiceItem& item : items)
        box->addItem(item.text, item.value);
    // Adding to an empty box makes the first item current, so the selection is cleared last.
    box->setCurrentIndex(-1);
}

bool selectValue(QComboBox* box, int value)
{
    const int i = box->findData(value);
    if (i < 0)
        return false;
    const QSignalBlocker block(box);
    box->setCurrentIndex(i);
    return true;
}

int selectedValue(const QComboBox* box)
{
    // Without this test an empty selection would read as 0, which is a valid value.
    return box->currentIndex() < 0 ? -1 : box->currentData().toInt();
}

QComboBox* choiceBox(const QString& toolTip, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setToolTip(toolTip);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    return box;
}

void showText(QLineEdit* field, const QString& text)
{
    const QSignalBlocker block(field);
    field->setText(text);
}

void setBackground(QLineEdit* field, const QColor& colour)
{
    QPalette p = field->palette();
    p.setColor(QPalette::Base, colour);
    field->setPalette(p);
}

}  // namespace sondeck
