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

}  // namespace sondeck
