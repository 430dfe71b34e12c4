/*
 * Converts between whole numbers and the fixed-decimal text the display uses, in both directions.
 * Formatting clamps bad arguments, whereas parsing rejects bad text outright.
 */
#include "display/fixed_point.h"

#include <algorithm>
#include <cstdint>

namespace sondeck {

QString formatFixedPoint(int value, int decimals, int width)
{
    // The width is clamped first because it is the upper bound for the decimals, so the split
    // position w - d is never negative.
    const int w = std::clamp(width, 0, kMaxFixedPointWidth);
    const int d = std::clamp(decimals, 0, w);
    // The magnitude in 64 bits: INT_MIN has no positive int.
    const std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
    QString digits = QString::number(magnitude);
    if (digits.size() < w)
        digits = QString(w - digits.size(), QLatin1Char('0')) + digits;
    else
        digits.truncate(w);
    // For 12345 with 2 decimals and width 4, the digits were cut to "1234" and give "12.34".
    const QString text = digits.left(w - d) + QLatin1Char('.') + digits.mid(w - d);
    return value < 0 ? QLatin1Char('-') + text : text;
}

std::optional<int> parseLimitValue(QStringView text, int decimals)
{
    if (decimals < 0 || decimals > kMaxLimitDigits)
        return std::nullopt;
    int points = 0;
    int digits = 0;
    int fractionDigits = 0;
    int whole = 0;
    int fraction = 0;
    for (QChar c : text) {
        if (c == QLatin1Char('.')) {
            ++points;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            ++digits;
            // Stop accumulating past the allowed count; the text is invalid
            // then anyway and the numbers must not overflow.
            if (digits > kMaxLimitDigits)
                return std::nullopt;
            const int digit = c.unicode() - u'0';
            if (points > 0) {
                ++fractionDigits;
                fraction = fraction * 10 + digit;
            } else {
                whole = whole * 10 + digit;
            }
        } else {
            return std::nullopt;
        }
    }
    // These bounds keep the result within 0-9999. With 2 decimals, "123" has three whole digits
    // where two are allowed and is rejected.
    const int wholeDigits = digits - fractionDigits;
    if (points > 1 || fractionDigits > decimals || wholeDigits > kMaxLimitDigits - decimals)
        return std::nullopt;
    // Scales both parts to the same unit. "14.7" with 2 decimals gives 1400 + 70; ".05" has two
    // fraction digits already, so its 5 is not padded and stays 5.
    int raw = whole;
    for (int i = 0; i < decimals; ++i)
        raw *= 10;
    int pad = fraction;
    for (int i = fractionDigits; i < decimals; ++i)
        pad *= 10;
    return raw + pad;
}

}  // namespace sondeck
