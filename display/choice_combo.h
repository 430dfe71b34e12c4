#pragma once
// Choice lists of the "Display Config" tab: items carry a value; selecting
// by value picks the first item with it and leaves the selection alone when
// there is none.
#include <QComboBox>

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

}  // namespace sondeck
