/*
 * Turns a one-letter memory command into the single-register commands the controller takes. The
 * text is split at spaces: the letter gives the byte count, the second word the start register,
 * and a third word makes it a write. `isSmartMemoryCommand` tests the text as typed, while
 * `expandSmartMemoryCommand` lowers its case first and returns an empty list when no memory letter
 * leads.
 */
#include "link/smart_memory_command.h"

#include <cstdint>

#include "settings/text_lists.h"

namespace sondeck {

namespace {

constexpr qsizetype kMaxArgumentChars = 100;

// 0 doubles as "not a memory letter"; both public functions rely on it.
int byteCountFor(QChar letter)
{
    switch (letter.unicode()) {
    case 'b':
        return 1;
    case 'w':
        return 2;
    case 'q':
        return 4;
    default:
        return 0;
    }
}

// Word 3: decimal when it has a dot (dots dropped), hexadecimal otherwise or
// when it has a "$".
uint32_t valueOf(QString word)
{
    const bool hex = word.contains(QLatin1Char('$')) || !word.contains(QLatin1Char('.'));
    word.remove(QLatin1Char('.'));
    word.remove(QLatin1Char('$'));
    if (hex)
        return uint32_t(parseHexLenient(word));
    return uint32_t(parseIntLenient(word));
}

}  // namespace

bool isSmartMemoryCommand(const QString& command, bool smartCommandsOn)
{
    return smartCommandsOn && command.size() > 1 && byteCountFor(command.at(0)) > 0;
}

QStringList expandSmartMemoryCommand(const QString& command)
{
    if (command.isEmpty())
        return {};
    const QString rewritten =
        (command.left(1) + QLatin1Char(' ') + command.mid(1, kMaxArgumentChars)).toLower();
    const QStringList words = rewritten.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int bytes = words.isEmpty() || words.at(0).size() != 1 ? 0 : byteCountFor(words.at(0).at(0));
    if (bytes == 0)
        return {};

    const uint32_t start = uint32_t(parseHexLenient(words.value(1)));
    const bool write = words.size() > 2;
    const uint32_t value = write ? valueOf(words.at(2)) : 0;

    QStringList commands;
    for (int k = 0; k < bytes; ++k) {
        // Register numbers wrap at 8 bits: "w ff 1234" puts 34 in register FF and 12 in register
        // 00.
        const int reg = int((start + uint32_t(k)) & 0xFF);
        if (write)
            commands << QLatin1Char('s') + hex2(reg) + hex2(int((value >> (8 * k)) & 0xFF));
        else
            commands << QLatin1Char('g') + hex2(reg);
    }
    return commands;
}

}  // namespace sondeck
