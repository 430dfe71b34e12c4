// ".ipx" table files: the line rules, the messages and what a file leaves in
// the table, including files that are not table files at all.
#include <gtest/gtest.h>

#include "tests/tables/qstring_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tables/ipx_file.h"
#include "tables/output_table_model.h"

namespace sondeck {
namespace {

// Each copy of value gets its own end, the last one too, so n is also the number of lines. A case
// that needs an unended last line appends it itself: lines(64, "100", "\n") + "100" makes 65
// lines.
QByteArray lines(int n, const QByteArray& value, const QByteArray& end = "\r\n")
{
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text += value + end;
    return text;
}

// The entries and lineCount fields are separate because blank, comment, description and rejected
// lines count as lines read but give no table entry.
struct IpxCase {
    const char* name;
    QByteArray text;
    int entries;
    int lineCount;
    QStringList notes;
    QString message;
    bool warning;
};

class IpxText : public ::testing::TestWithParam<IpxCase> {};

// The full scale of 4095 and the name t.ipx passed here reappear in the expected notes and
// messages, so they must change together. A wrong number of entries is a warning and not a failure
// to open: opened is expected to be true even for an empty text.
TEST_P(IpxText, ReadsCountsNotesAndMessage)
{
    const IpxCase& c = GetParam();
    const IpxReadResult r = parseIpxText(c.text, QStringLiteral("t.ipx"), 4095);
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.entryCount(), c.entries);
    EXPECT_EQ(r.lineCount, c.lineCount);
    EXPECT_EQ(r.notes, c.notes);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.warning, c.warning);
}

// In the first case, 1 description, 1 comment, 1 blank line and 65 values make 68 lines but 65
// entries. In the second, 4 + 63 = 67 lines lose two bad ones; "007" and the 9 in "\t 9 x y" still
// count, as only the first word of a line is read. Values above full scale are dropped and not
// clamped, which leaves 63 entries of 65 lines. The name field becomes part of the test name, so
// it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, IpxText,
    ::testing::Values(
        IpxCase{"flat_with_description_and_comments",
                "!A flat table\r\n; comment line\r\n\r\n" + lines(65, "4095 ; full scale"), 65, 68,
                {QStringLiteral("A flat table")}, QStringLiteral("Read 68 lines t.ipx"), false},
        IpxCase{"bad_first_words_reported_by_line",
                "12.5\r\n-3\r\n007\r\n\t 9 x y\r\n" + lines(63, "1"), 65, 67,
                {QStringLiteral("12.5 - not a decimal number, on line 1"),
                 QStringLiteral("-3 - not a decimal number, on line 2")},
                QStringLiteral("Read 67 lines t.ipx"), false},
        IpxCase{"too_few", lines(10, "5"), 10, 10, {}, QStringLiteral("Expecting 65 table entries, Read 10"), true},
        IpxCase{"too_many", lines(70, "5"), 70, 70, {}, QStringLiteral("Expecting 65 table entries, Read 70"), true},
        IpxCase{"cr_only_line_ends", lines(65, "100", "\r"), 65, 65, {}, QStringLiteral("Read 65 lines t.ipx"), false},
        IpxCase{"lf_line_ends_last_line_unended", lines(64, "100", "\n") + "100", 65, 65, {},
                QStringLiteral("Read 65 lines t.ipx"), false},
        IpxCase{"over_range_counts",
                "4096\r\n99999999999999999999\r\n" + lines(63, "0"), 63, 65,
                {QStringLiteral("4096 - count above the full scale of 4095, on line 1"),
                 QStringLiteral("99999999999999999999 - count above the full scale of 4095, on line 2")},
                QStringLiteral("Expecting 65 table entries, Read 63"), true},
        IpxCase{"empty", "", 0, 0, {}, QStringLiteral("Expecting 65 table entries, Read 0"), true}),
    [](const auto& info) { return std::string(info.param.name); });

// After the cap one closing line tells how many reports were left out. With 5000 bad lines and
// 4900 not shown, the cap works out at 100.
TEST(IpxText, ManyBadLinesKeepTheNoteBoxShort)
{
    const IpxReadResult r = parseIpxText(lines(5000, "x"), QStringLiteral("t.ipx"), 4095);
    ASSERT_EQ(r.notes.size(), kMaxIpxNoteReports + 1);
    EXPECT_EQ(r.notes.last(), QStringLiteral("... and 4900 more lines not shown"));
    EXPECT_EQ(r.message, QStringLiteral("Expecting 65 table entries, Read 0"));
}

// The leading '!' marks the description and is not part of the note.
TEST(IpxText, DescriptionIsCutAt80Characters)
{
    const IpxReadResult r = parseIpxText("!" + QByteArray(200, 'd') + "\n", QStringLiteral("t.ipx"), 4095);
    ASSERT_EQ(r.notes.size(), 1);
    EXPECT_EQ(r.notes.first().size(), 80);
}

class IpxFiles : public ::testing::Test {
protected:
    // The path is returned before f is destroyed, and the destructor closes the file, so the bytes
    // are on disk when the caller reads them. Opening with WriteOnly empties an existing file of
    // the same name. An ASSERT cannot stand here, because it needs a function that returns void.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("t.ipx"))
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QTemporaryDir dir;
};

TEST_F(IpxFiles, FilesThatAreNotTableFilesAreRefusedWhole)
{
    const QString missing = dir.filePath(QStringLiteral("none.ipx"));
    IpxReadResult r = readIpxFile(missing, 4095);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.message, QStringLiteral("Error opening ") + missing);

    // A directory exists but is no readable file. Only the refusal is checked, as no message is
    // fixed for it.
    r = readIpxFile(dir.path(), 4095);
    EXPECT_FALSE(r.opened);

    // The length of 7 must be given: without it the array would end at the zero byte and hold only
    // the good line "12". That good line is not kept either, as the whole file is refused.
    const QString binary = write(QByteArray("12\r\n\0\x01\x02", 7), QStringLiteral("bin.ipx"));
    r = readIpxFile(binary, 4095);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.message, binary + QStringLiteral(" holds binary data: it is not a table file"));
    EXPECT_TRUE(r.counts.empty());

    // Each line is 6 bytes with its line end, so 1747626 lines make 10485756 bytes, just under 10
    // MiB. The lines are good ones, so the size alone is the reason for the refusal.
    const QString large = write(lines(10 * 1024 * 1024 / 6, "4095"), QStringLiteral("large.ipx"));
    r = readIpxFile(large, 4095);
    EXPECT_FALSE(r.opened);
    EXPECT_TRUE(r.message.contains(QStringLiteral("too large"))) << r.message.toStdString();
    EXPECT_TRUE(r.counts.empty());
}

TEST_F(IpxFiles, AShortFileLeavesTheOtherEntriesAsTheyWere)
{
    OutputTableModel model;
    model.selectPin(parsePinDefinition(QStringLiteral("Voltrak"), QStringLiteral("*D12|$07A|5.0|4095|4095")).pin);
    for (int i = 0; i < kGridPoints; ++i)
        model.storeEntry(i, 1.0);
    // At 5 V for 4095 counts, 1 V is stored as 819 counts, so an entry wrongly reset to 0 would
    // show below.
    const int before = model.table().entries[10].dacCount;

    const IpxReadResult r = readIpxFile(write("4095\r\n2047\r\n"), 4095);
    applyIpxCounts(model, r);
    EXPECT_EQ(model.table().entries[0].dacCount, 4095);
    // Applying a count also sets the volts of the entry: 4095 counts are 5 V on this pin.
    EXPECT_DOUBLE_EQ(model.table().entries[0].volts, 5.0);
    EXPECT_EQ(model.table().entries[1].dacCount, 2047);  // exactly as read
    EXPECT_EQ(model.table().entries[10].dacCount, before);
}

TEST_F(IpxFiles, OnlyTheFirst65OfALongFileAreStored)
{
    OutputTableModel model;
    QByteArray text;
    for (int i = 0; i < 70; ++i)
        text += QByteArray::number(i) + "\n";
    const IpxReadResult r = readIpxFile(write(text), 4095);
    applyIpxCounts(model, r);
    EXPECT_EQ(model.table().entries[64].dacCount, 64);
    EXPECT_EQ(r.message, QStringLiteral("Expecting 65 table entries, Read 70"));
}

}  // namespace
}  // namespace sondeck

namespace sondeck {
namespace {

TEST(IpxExamples, TheShippedTablesAreComplete)
{
    const QDir examples(QStringLiteral(SONDECK_EXAMPLES_DIR));
    const QStringList files = examples.entryList({QStringLiteral("*.ipx")}, QDir::Files);
    // Without this check a wrong or empty directory would pass, as the loop would have nothing to
    // test.
    ASSERT_GE(files.size(), 2);
    for (const QString& name : files) {
        const IpxReadResult r = readIpxFile(examples.filePath(name), 4095);
        EXPECT_FALSE(r.warning) << name.toStdString() << ": " << r.message.toStdString();
        EXPECT_EQ(r.entryCount(), 65) << name.toStdString();
        // The call to first() below needs a list that is not empty. It also means that each
        // shipped table must give at least one note, and that its first note must not be a
        // complaint about a bad number.
        ASSERT_FALSE(r.notes.isEmpty());
        EXPECT_FALSE(r.notes.first().contains(QStringLiteral("not a decimal number")));
    }
}

}  // namespace
}  // namespace sondeck
