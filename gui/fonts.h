#pragma once
// The fonts Sondeck loads at start and the conversion between a remembered
// font (face, size in points, flags) and a QFont. Flags are a sum of 256
// bold, 512 italic, 4 underlined, 8 struck out and 16 high-quality
// rendering; 0 is a plain font.
#include <QFont>

#include "settings/settings_store.h"

namespace sondeck {

inline constexpr int kFontBold = 256;
inline constexpr int kFontItalic = 512;
inline constexpr int kFontUnderline = 4;
inline constexpr int kFontStrikeOut = 8;
inline constexpr int kFontHighQuality = 16;

QFont fontFromSpec(const FontSpec& spec);
FontSpec specFromFont(const QFont& font);

// The fonts of the program's windows, made once at start.
struct ProgramFonts {
    QFont symbol48;        // "Symbol" 48: lambda meter window
    QFont bigDigits72;     // "Verdana" 72 bold: large digits (meter, data viewer)
    QFont bigDigits48;     // "Verdana" 48 bold
    QFont bigDigits36;     // "Verdana" 36 bold
    QFont bigDigits28;     // "Verdana" 28 bold
    QFont graphLabels;     // "Verdana" 8: graph labels
    QFont source;          // command sources (settings "Cmd")
    QFont terminal;        // terminal text (settings "Main")
};

ProgramFonts loadProgramFonts(const FontSpec& source, const FontSpec& terminal);

}  // namespace sondeck
