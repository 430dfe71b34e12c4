#pragma once
// Where a display unit keeps each setting in its 512-byte EE memory, and the
// bit masks of the packed fields. Per-view and per-filter functions take a
// zero-based index; an index out of range gives -1, an address the EE image
// ignores, so a bad index can never reach another field.
// Multi-byte fields are little-endian except the limit texts (display order).

namespace sondeck::eemap {

inline constexpr int kSize = 512;        // bytes 0x000-0x1FF
inline constexpr int kViews = 4;         // views 0-3
inline constexpr int kSelectableSources = 4;

// Configuration area, written with 8-bit-address commands.
inline constexpr int kConfigFirst = 0x00;
inline constexpr int kConfigLast = 0xFB;
inline constexpr int kConfigSize = kConfigLast - kConfigFirst + 1;  // 252
// Table area, needs 16-bit-address commands.
inline constexpr int kTableAreaFirst = 0xFC;
inline constexpr int kTableAreaLast = 0x1FF;
inline constexpr int kTableAreaSize = kTableAreaLast - kTableAreaFirst + 1;  // 260

inline constexpr bool isConfigAddress(int a) { return a >= kConfigFirst && a <= kConfigLast; }
inline constexpr bool isTableAddress(int a) { return a >= kTableAreaFirst && a <= kTableAreaLast; }

namespace detail {
inline constexpr int indexed(int base, int step, int index, int count)
{
    return index >= 0 && index < count ? base + step * index : -1;
}
}  // namespace detail

// Frame word fields hold a word number 0-31 in bits 0-4.
inline constexpr int kWordMask = 0x1F;

// Selectable sources 1-4 at 0x02-0x05: index 0-3 is source 1-4.
inline constexpr int selectableSource(int index) { return detail::indexed(0x02, 1, index, kSelectableSources); }

// Sources, both for digits and bars: bits 0-3 first source code, bits 4-7
// second source code (0 = none, no averaging).
inline constexpr int kFirstSourceMask = 0x0F;
inline constexpr int kSecondSourceMask = 0xF0;
inline constexpr int digitSources(int v) { return detail::indexed(0x06, 1, v, kViews); }
inline constexpr int barSources(int v) { return detail::indexed(0x14, 1, v, kViews); }

// Digit format: bits 0-3 digit conversion, bits 4-5 decimal format,
// bits 6-7 limit text choice.
inline constexpr int digitFormat(int v) { return detail::indexed(0x0A, 1, v, kViews); }
inline constexpr int kDigitConversionMask = 0x0F;
inline constexpr int kDecimalFormatMask = 0x30;
inline constexpr int kLimitTextChoiceMask = 0xC0;

// Bar format: bits 0-3 bar conversion, bits 4-7 dot/bar mode.
inline constexpr int barFormat(int v) { return detail::indexed(0x18, 1, v, kViews); }
inline constexpr int kBarConversionMask = 0x0F;
inline constexpr int kDotBarModeMask = 0xF0;

// Frame filters 1 and 2 (index 0, 1): input code in bits 0-4, strengths
// 1-255 for digits and bars.
inline constexpr int kFilterInputMask = 0x1F;
inline constexpr int kFilter1Input = 0x0E;
inline constexpr int kFilter1DigitStrength = 0x0F;
inline constexpr int kFilter1BarStrength = 0x10;
inline constexpr int kFilter2Input = 0x11;
inline constexpr int kFilter2DigitStrength = 0x12;
inline constexpr int kFilter2BarStrength = 0x13;
inline constexpr int filterInput(int f) { return detail::indexed(kFilter1Input, 3, f, 2); }
inline constexpr int filterDigitStrength(int f) { return detail::indexed(kFilter1DigitStrength, 3, f, 2); }
inline constexpr int filterBarStrength(int f) { return detail::indexed(kFilter1BarStrength, 3, f, 2); }

// Local analog input filter strengths.
inline constexpr int kAnalogDigitStrength = 0x1C;
inline constexpr int kAnalogBarStrength = 0x1D;

// General settings, edited on the device directly.
inline constexpr int kViewCountMinusOne = 0x1F;
inline constexpr int kFrameRpmDivisor = 0x20;  // 32-bit unsigned
inline constexpr int kStoichAfrX512 = 0x24;    // 16-bit unsigned
inline constexpr int kStartupView = 0x2F;
inline constexpr int kDigitUpdateInterval = 0x3A;  // 100 + 50 x value ms
inline constexpr int kBarUpdateInterval = 0x3B;    // 10 x value ms

// Other frame word fields (bits 0-4).
inline constexpr int kThermistorSource = 0x2A;
inline constexpr int kStatusSource = 0x2B;
inline constexpr int kFilterSourceA = 0x2C;
inline constexpr int kFilterSourceB = 0x2D;

// The eight frame word fields in the order of a frame type's default words:
// sources 1-4, thermistor, status, filter source A, filter source B.
inline constexpr int kSourceWordFields = 8;
inline constexpr int sourceWordField(int k)
{
    return k >= 0 && k < kSelectableSources ? selectableSource(k)
           : k >= kSelectableSources && k < kSourceWordFields ? kThermistorSource + (k - kSelectableSources)
                                                               : -1;
}

// Limits of view v: 16-bit displayed number without its point, 0 = none.
inline constexpr int lowLimit(int v) { return detail::indexed(0x3C, 4, v, kViews); }
inline constexpr int highLimit(int v) { return detail::indexed(0x3E, 4, v, kViews); }

// User's limit texts, four segment bytes each, character 1 first.
inline constexpr int kUserLowLimitText = 0x4C;
inline constexpr int kUserHighLimitText = 0x50;

// Bar start and scale of view v, signed 16-bit.
inline constexpr int barStart(int v) { return detail::indexed(0x54, 4, v, kViews); }
inline constexpr int barScale(int v) { return detail::indexed(0x56, 4, v, kViews); }

// Linear conversion y = (x + offset) x scale / 65536, signed 16-bit each.
inline constexpr int kLinearOffset = 0x7E;
inline constexpr int kLinearScale = 0x80;
inline constexpr int kLocalVssDivisor = 0x82;  // 32-bit unsigned

// Conversion tables 0 and 1: 65 signed 16-bit entries each.
inline constexpr int kTables = 2;
inline constexpr int kTableEntries = 65;
inline constexpr int kTableBytes = 2 * kTableEntries;  // 130
inline constexpr int tableBase(int t) { return detail::indexed(kTableAreaFirst, kTableBytes, t, kTables); }
inline constexpr int tableEntry(int t, int i)
{
    return tableBase(t) < 0 || i < 0 || i >= kTableEntries ? -1 : tableBase(t) + 2 * i;
}

}  // namespace sondeck::eemap
