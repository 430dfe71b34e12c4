#pragma once
// A display's limit text: four seven-segment characters, character 1 the
// leftmost, each a segment bitmap (a set bit lights the segment). In text
// form it is 8 hexadecimal digits, two per character, character 1 first.
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace sondeck {

struct LimitText {
    // Segment bits of one character.
    enum Segment : int {
        SegA = 0,   // top
        SegB = 1,   // upper right
        SegC = 2,   // lower right
        SegD = 3,   // bottom
        SegE = 4,   // lower left
        SegF = 5,   // upper left
        SegG = 6,   // middle
        SegDp = 7,  // decimal point
    };
    static constexpr int kCharacters = 4;
    static constexpr int kSegments = 8;

    std::array<std::uint8_t, kCharacters> chars{};  // character 1 first

    // As one number, character 1 in the top byte.
    std::uint32_t value() const;
    static LimitText fromValue(std::uint32_t value);

    // 8 upper-case hexadecimal digits, character 1 first.
    QString toHex() const;
    // The hex field's rule: character k is the two text characters at
    // positions 2k and 2k+1 (missing ones count as empty) read with
    // parseHexLenient, low byte kept. "3F06" sets characters 1 and 2 and
    // clears 3 and 4.
    static LimitText fromHex(QStringView text);

    // Segment `segment` (0-7) of character `character` (0-3); out of range
    // reads as unlit and toggles nothing.
    bool isLit(int character, int segment) const;
    void toggle(int character, int segment);

    bool operator==(const LimitText&) const = default;
};

}  // namespace sondeck
