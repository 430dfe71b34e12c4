#pragma once
// Choice lists and fields of the "Display Config" tab's panels: items carry
// a value; selecting by value picks the first item with it and leaves the
// selection alone when there is none. A value the program shows is not an
// edit: it is set without the field's signals.
#include <QColor>
#include <QComboBox>
#include <QLineEdit>

#include "display/display_config_model.h"

namespace sondeck {

// Replaces the items (the list then has no selection).
void fillChoices(QComboBox* box, const ChoiceItems& items);
// Selects the first item with `value`; false (selection unchanged) when none.
bool selectValue(QComboBox* box, int value);
// The value of the selected item, or -1 when nothing is selected.
int selectedValue(const QComboBox* box);
// A combo box with a tool tip, not editable.
QComboBox* choiceBox(const QString& toolTip, QWidget* parent);

// Shows `text` in a field without announcing an edit.
void showText(QLineEdit* field, const QString& text);
// The field's background (white, or the marks of a bad or chosen value).
void setBackground(QLineEdit* field, const QColor& colour);

}  // namespace sondeck
