/*
 * Turns the display's working image into "|"-separated hexadecimal text and back, and checks such
 * text for damage. Decoding is lenient and yields a full image whatever the text holds, so
 * describeSessionDamage walks the same fields separately to say what decoding would pass over.
 */
#include "display/display_session.h"

#include "settings/text_lists.h"

namespace sondeck {

QString encodeSession(const DisplayEeImage& image)
{
    QString out;
    out.reserve(eemap::kSize * kSessionFieldChars);
    for (std::uint8_t b : image.working()) {
        out += hex2(b);
        out += QLatin1Char('|');
    }
    return out;
}

DisplayEeBytes decodeSessionBytes(QStringView text)
{
    // Starting from zeros is what gives the bytes after a short text their value, as the loop ends
    // with the text.
    DisplayEeBytes bytes{};
    ListFields fields(text);
    for (int i = 0; i < eemap::kSize && !fields.atEnd(); ++i) {
        const int value = parseHexLenient(fields.next());
        bytes[static_cast<size_t>(i)] = static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xFFu);
    }
    return bytes;
}

void decodeSession(QStringView text, DisplayEeImage& image)
{
    image.acceptAsRead(decodeSessionBytes(text));
}

QString describeSessionDamage(QStringView text)
{
    if (text.isEmpty())
        return QString();
    ListFields fields(text);
    int count = 0;
    int firstBad = -1;
    while (!fields.atEnd()) {
        const QStringView field = fields.next();
        if (field.isEmpty() && fields.atEnd())
            break;  // the "|" after the last field
        bool hex = !field.isEmpty() && field.size() <= 2;
        for (QChar c : field)
            hex = hex && (c.isDigit() || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')));
        if (!hex && firstBad < 0 && count < eemap::kSize)
            firstBad = count;
        ++count;
    }
    // The count is tested first, so a truncated text is reported by its length even when one of
    // its fields is malformed too. Byte numbers in the other message count from 0: "00|G1|..."
    // names byte 1.
    if (count != eemap::kSize)
        return QStringLiteral("it holds %1 bytes instead of 512").arg(count);
    if (firstBad >= 0)
        return QStringLiteral("byte %1 is not two hexadecimal digits").arg(firstBad);
    return QString();
}

}  // namespace sondeck
