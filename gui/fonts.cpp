/*
 * Converts between QFont and the stored form of face, point size and flag bits, and builds the
 * program's font set. loadProgramFonts fixes the display fonts here and takes only the source and
 * terminal fonts from the caller's specs.
 */
#include "gui/fonts.h"

namespace sondeck {

namespace {

QFont makeFont(const QString& face, int points, bool bold)
{
    QFont font(face);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

}  // namespace

QFont fontFromSpec(const FontSpec& spec)
{
    QFont font(spec.face);
    // A size of zero or less falls back to 9 points, as in specFromFont.
    font.setPointSize(spec.size > 0 ? spec.size : 9);
    font.setBold(spec.flags & kFontBold);
    font.setItalic(spec.flags & kFontItalic);
    font.setUnderline(spec.flags & kFontUnderline);
    font.setStrikeOut(spec.flags & kFontStrikeOut);
    if (spec.flags & kFontHighQuality)
        font.setStyleStrategy(QFont::PreferQuality);
    return font;
}

FontSpec specFromFont(const QFont& font)
{
    FontSpec spec;
    spec.face = font.family();
    // A font sized in pixels reports -1 for both point sizes, so it ends up with the default
    // below.
    spec.size = font.pointSize() > 0 ? font.pointSize() : qRound(font.pointSizeF());
    if (spec.size <= 0)
        spec.size = 9;
    // DemiBold and heavier all count as bold, so a DemiBold font comes back from fontFromSpec as
    // Bold.
    spec.flags = (font.weight() >= QFont::DemiBold ? kFontBold : 0) | (font.italic() ? kFontItalic : 0) |
                 (font.underline() ? kFontUnderline : 0) | (font.strikeOut() ? kFontStrikeOut : 0) |
                 (font.styleStrategy() & QFont::PreferQuality ? kFontHighQuality : 0);
    return spec;
}

ProgramFonts loadProgramFonts(const FontSpec& source, const FontSpec& terminal)
{
    ProgramFonts f;
    f.symbol48 = makeFont(QStringLiteral("Symbol"), 48, false);
    f.bigDigits72 = makeFont(QStringLiteral("Verdana"), 72, true);
    f.bigDigits48 = makeFont(QStringLiteral("Verdana"), 48, true);
    f.bigDigits36 = makeFont(QStringLiteral("Verdana"), 36, true);
    f.bigDigits28 = makeFont(QStringLiteral("Verdana"), 28, true);
    f.graphLabels = makeFont(QStringLiteral("Verdana"), 8, false);
    f.source = fontFromSpec(source);
    f.terminal = fontFromSpec(terminal);
    return f;
}

}  // namespace sondeck
