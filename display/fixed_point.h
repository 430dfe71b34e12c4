#pragma once
// Numbers shown with a fixed number of decimals, as the display shows them:
// limits, bar start, delta and end.
#include <QString>
#include <QStringView>

#include <optional>

namespace sondeck {

inline constexpr int kMaxFixedPointWidth = 20;
inline constexpr int kMaxLimitDigits = 4;

// The decimal text of `value`, padded on the left with "0" to `width`
// characters (a longer text keeps its first `width` characters), split by a
// "." after its first width - decimals characters:
// (1470, 2, 4) -> "14.70", (70, 2, 4) -> "00.70", (1470, 0, 4) -> "1470.".
// A negative value gives "-" followed by the text of its magnitude, so the
// sign never lands among the digits: (-70, 2, 4) -> "-00.70".
// width is taken within 0-20 and decimals within 0-width.
QString formatFixedPoint(int value, int decimals, int width);

// A limit typed as a displayed number with `decimals` (0-4) decimals, read
// into the stored number without its point: "14.7" -> 1470, "5" -> 500,
// ".5" -> 50 for 2 decimals. Only digits and "." are allowed (no sign, no
// blanks); at most 4 digits, one point, `decimals` digits after it and
// 4 - decimals before it. nullopt when the text breaks any of these (the
// field is then marked and nothing stored) or decimals is out of range.
// A text without digits ("" or ".") is valid and gives 0, which the display
// reads as "no limit".
std::optional<int> parseLimitValue(QStringView text, int decimals);

}  // namespace sondeck
