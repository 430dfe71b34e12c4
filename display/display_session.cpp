#include "display/display_session.h"

#include "app/text_lists.h"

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
    qsizetype start = 0;
    for (int i = 0; i < eemap::kSize && start < text.size(); ++i) {
        qsizetype end = text.indexOf(QLatin1Char('|'), start);
        if (end < 0)
            end = text.size();
        const int value = parseHexLenient(text.mid(start, end - start));
        bytes[static_cast<size_t>(i)] = static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xFFu);
        start = end + 1;
    }
    return bytes;
}

void decodeSession(QStringView text, DisplayEeImage& image)
{
    image.acceptAsRead(decodeSessionBytes(text));
}

}  // namespace sondeck
