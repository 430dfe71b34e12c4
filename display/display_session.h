#pragma once
// The working image kept in the settings between runs ("Session_Data"): 512
// fields, each the byte as two upper-case hexadecimal digits followed by "|".
#include <QString>
#include <QStringView>

#include "display/display_ee_image.h"

namespace sondeck {

inline constexpr int kSessionFieldChars = 3;  // "XX|"

// The working image as 1536 characters.
QString encodeSession(const DisplayEeImage& image);

// Field i (from 0, separated by "|") read with parseHexLenient becomes byte
// i, i = 0-511. A missing or empty field gives 0, fields after the 512th are
// ignored, and a value above 0xFF keeps its low 8 bits ("1FF" gives 0xFF).
// The text is walked in place, so a huge one costs no copy.
DisplayEeBytes decodeSessionBytes(QStringView text);
// The same into both images of `image` (a restore counts as a read).
void decodeSession(QStringView text, DisplayEeImage& image);

// Why a non-empty session text is not 512 well-formed byte fields (too few
// or too many fields, a field that is not one or two hexadecimal digits),
// for a message at start-up; empty when it is sound or empty.
QString describeSessionDamage(QStringView text);

}  // namespace sondeck
