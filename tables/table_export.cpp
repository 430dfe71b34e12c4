/*
 * Writes the table as tab-separated lines of address and byte, low byte before high byte, with
 * addresses counted up from the pin's table address.
 */
#include "tables/table_export.h"

#include "settings/builtin_lists.h"
#include "settings/text_lists.h"
#include "tables/output_table_model.h"

namespace sondeck {

QString tableClipboardText(const OutputTableModel& model, const QString& pinText)
{
    const QString crlf = QStringLiteral("\r\n");
    const QChar tab = QLatin1Char('\t');
    QString text = QStringLiteral("Table ") + pinText + crlf + QStringLiteral("Addr") + tab +
                   QStringLiteral("Data (byte)") + crlf;
    const unsigned base = model.pin().tableAddress;
    for (int i = 0; i < kGridPoints; ++i) {
        const auto count = static_cast<unsigned>(model.table().entries[size_t(i)].dacCount);
        // Entries are two bytes apart: with base 0x007A, entry 64 starts at 0x00FA. The mask keeps
        // the entry address within 16 bits.
        const unsigned address = (base + 2u * unsigned(i)) & 0xFFFFu;
        text += hex4(int(address)) + tab + hex2(int(count)) + crlf;
        text += hex4(int(address + 1u)) + tab + hex2(int(count >> 8)) + crlf;
    }
    return text;
}

}  // namespace sondeck
