// The table as clipboard text: the controller's byte image, low byte first.
#include <gtest/gtest.h>

#include "tests/tables/qstring_print.h"

#include <QStringList>

#include "tables/output_table_model.h"
#include "tables/table_export.h"

namespace sondeck {
namespace {

// Fills a table with a ramp, then gives its first and last entries values whose two bytes differ,
// so that a swapped byte order would show. The export is split into lines and checked at the
// headings and both ends.
TEST(TableExport, ListsTheBytesTheControllerHolds)
{
    OutputTableModel model;
    model.selectPin(parsePinDefinition(QStringLiteral("Voltrak"), QStringLiteral("*D12|$07A|5.0|4095|4095")).pin);
    for (int i = 0; i < kGridPoints; ++i)
        model.setEntryDacCount(i, i * 63);
    model.setEntryDacCount(0, 0x0ABC);
    model.setEntryDacCount(64, 0x0FFF);

    const QString text = tableClipboardText(model, QStringLiteral("Voltrak 12 bit DAC"));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Two heading lines, then one line for each of the 65 * 2 = 130 bytes.
    ASSERT_EQ(lines.size(), 2 + 130 + 1);  // the last line end leaves an empty field
    EXPECT_EQ(lines[0], QStringLiteral("Table Voltrak 12 bit DAC"));
    EXPECT_EQ(lines[1], QStringLiteral("Addr\tData (byte)"));
    EXPECT_EQ(lines[2], QStringLiteral("007A\tBC"));
    EXPECT_EQ(lines[3], QStringLiteral("007B\t0A"));
    EXPECT_EQ(lines[4], QStringLiteral("007C\t3F"));  // entry 1 = 63
    EXPECT_EQ(lines[130], QStringLiteral("00FA\tFF"));
    EXPECT_EQ(lines[131], QStringLiteral("00FB\t0F"));
}

}  // namespace
}  // namespace sondeck
