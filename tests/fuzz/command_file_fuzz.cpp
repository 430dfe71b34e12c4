// The command-file reader and the rules of a line: any bytes must be read
// and judged without a crash, a hang or a write out of bounds, and a line
// judged sound must only ask for what it says.
#include "terminal/command_file_processor.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sondeck;

// Reads the input line by line through CommandFileReader, as a file held in memory, and aborts
// when a result breaks a rule. Each line is processed first, and its directive word then decides
// whether the table or version parser runs on it. Results that are not checked are still computed,
// to exercise the code behind them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    holdsBinaryData(buffer);
    // The reader must start at the first byte, wherever the binary check left the position.
    buffer.seek(0);

    CommandFileReader reader(buffer);
    qsizetype total = 0;
    while (!reader.atEnd()) {
        const CommandFileReader::Line line = reader.next();
        if (line.text.size() > CommandFileReader::kMaxLineLength || line.length < line.text.size())
            std::abort();
        total += line.length;
        if (total > bytes.size())
            std::abort();  // more line than there were bytes
        const QString processed = processedCommandLine(line.text);
        if (processed.contains(QLatin1Char(';')) || processed.contains(QLatin1Char('\t')))
            std::abort();
        if (plainCommand(processed).contains(QLatin1Char(',')))
            std::abort();
        const QString word = directiveWord(processed);
        if (word == QLatin1String("#table")) {
            const TableWrite t = parseTableWrite(processed);
            if (t.problem.isEmpty()) {
                if (t.values.empty() || (t.bytesPerValue != 1 && t.bytesPerValue != 2 && t.bytesPerValue != 4))
                    std::abort();
                // The end may equal 0x10000 but not pass it: two 2-byte values at 0xFFFC just fit,
                // a third would not.
                if (t.address + t.values.size() * std::size_t(t.bytesPerValue) > 0x10000)
                    std::abort();
                for (const std::uint32_t v : t.values) {
                    // Four-byte values are left out because shifting a 32-bit one by 32 is
                    // undefined.
                    if (t.bytesPerValue < 4 && v >= (std::uint32_t(1) << (8 * t.bytesPerValue)))
                        std::abort();
                    // One command of seven characters per byte, so a 4-byte value needs four.
                    const QStringList commands = eeWriteCommands(t.address, v, t.bytesPerValue);
                    if (commands.size() != t.bytesPerValue)
                        std::abort();
                    for (const QString& c : commands)
                        if (c.size() != 7 || !c.startsWith(QLatin1Char('e')))
                            std::abort();
                }
            }
        } else if (word == QLatin1String("#vers")) {
            const VersionCheck check = parseVersionCheck(processed);
            if (check.problem.isEmpty())
                versionCheckFailure(check, 0x12);
        }
    }
    return 0;
}
