/*
 * Holds a limit text as one byte per character with one bit per segment, and converts it to and
 * from a packed number and a hex string. Both forms put the first character first.
 */
#include "display/limit_text.h"

#include "settings/text_lists.h"

namespace sondeck {

// The first character ends in the highest byte: bytes 12 and 34 hex pack to 1234 hex.
std::uint32_t LimitText::value() const
{
    std::uint32_t v = 0;
    for (std::uint8_t c : chars)
        v = (v << 8) | c;
    return v;
}

LimitText LimitText::fromValue(std::uint32_t value)
{
    LimitText t;
    // Runs from the last character because the lowest byte comes off first, which undoes value().
    for (int i = kCharacters - 1; i >= 0; --i) {
        t.chars[static_cast<size_t>(i)] = static_cast<std::uint8_t>(value & 0xFFu);
        value >>= 8;
    }
    return t;
}

QString LimitText::toHex() const
{
    QString out;
    for (std::uint8_t c : chars)
        out += hex2(c);
    return out;
}

LimitText LimitText::fromHex(QStringView text)
{
    LimitText t;
    for (int k = 0; k < kCharacters; ++k) {
        const qsizetype at = 2 * k;
        // A text that ends early gives an empty pair for each remaining character.
        const QStringView pair = at < text.size() ? text.mid(at, 2) : QStringView();
        t.chars[static_cast<size_t>(k)] = static_cast<std::uint8_t>(static_cast<unsigned>(parseHexLenient(pair)) & 0xFFu);
    }
    return t;
}

bool LimitText::isLit(int character, int segment) const
{
    if (character < 0 || character >= kCharacters || segment < 0 || segment >= kSegments)
        return false;
    // Segment 0 is the lowest bit; the range test above keeps the shift valid.
    return (chars[static_cast<size_t>(character)] >> segment) & 1u;
}

void LimitText::toggle(int character, int segment)
{
    if (character < 0 || character >= kCharacters || segment < 0 || segment >= kSegments)
        return;
    chars[static_cast<size_t>(character)] ^= static_cast<std::uint8_t>(1u << segment);
}

}  // namespace sondeck
