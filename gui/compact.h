#pragma once
// Helpers for layouts that must hold in the smallest window.
#include <initializer_list>

class QPushButton;

namespace sondeck {

// A push button asks for the style's minimum width (80 px) even for "Read";
// these may shrink to their text and padding when a row is short of room,
// and keep their usual width otherwise.
void letButtonsShrinkToText(std::initializer_list<QPushButton*> buttons);

}  // namespace sondeck
