// Writing HXF records and EE files: record text, date text, file layout,
// round trips through the reader and failed writes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <random>

#include "link/hxf_file.h"
#include "tests/support/file_size_limit.h"

namespace sondeck {
namespace {

// Values wrap after FF, so byte 256 is 00 again and a byte's value is the low byte of its offset.
QByteArray counting(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(i & 0xFF);
    return b;
}

TEST(HxfRecord, RecordText)
{
    // The count is one byte and the address two, which sets the limits tried here: 300 bytes are
    // cut to 255 (FF), and address 12345 hex is written as 2345. There the sum 01 + 23 + 45 + 00 +
    // 01 is 6A, so the checksum is 96.
    const struct {
        const char* name;
        char letter;
        int address;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"16 x FF at 0x0010", 'E', 0x0010, QByteArray(16, '\xFF'), "E:10001000" + QString(32, 'F') + "F0"},
        {"code record", 'C', 0x0100, QByteArray::fromHex("DEADBEEF"), "C:04010000DEADBEEFC3"},
        {"no data", 'E', 0, QByteArray(), "E:0000000000"},
        {"address above 16 bits keeps the low 16", 'E', 0x12345, QByteArray(1, '\x01'), "E:012345000196"},
        {"upper-case digits", 'E', 0xABCD, QByteArray::fromHex("ab"), "E:01ABCD00ABDC"},
        {"at most 255 bytes", 'E', 0, QByteArray(300, '\x5A'), "E:FF000000" + QString("5A").repeated(255) + "5B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatHxfRecord(QLatin1Char(c.letter), c.address, c.bytes), c.expected);
    }
}

TEST(HxfRecord, DateTextAndHeaders)
{
    // Day and hour carry no leading zero, minutes have two digits and seconds are dropped, so
    // 23:59:59 becomes 23:59 and is not rounded up.
    const struct {
        QDate date;
        QTime time;
        const char* expected;
    } cases[] = {
        {QDate(2010, 7, 29), QTime(9, 5), "2010 Jul 29 9:05"},
        {QDate(2010, 7, 3), QTime(9, 5), "2010 Jul 3 9:05"},
        {QDate(2023, 12, 31), QTime(23, 59, 59), "2023 Dec 31 23:59"},
        {QDate(2024, 1, 1), QTime(0, 0), "2024 Jan 1 0:00"},
        {QDate(2015, 2, 10), QTime(10, 30), "2015 Feb 10 10:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(hxfDateText(QDateTime(c.date, c.time)), QString(c.expected));
    }
    const QDateTime when(QDate(2010, 7, 29), QTime(9, 5));
    EXPECT_EQ(hxfUnitEeHeader("1.23", when), "!Rev 1.23 EE (only), 2010 Jul 29 9:05");
    EXPECT_EQ(hxfSavedHeader(when), "!Saved 2010 Jul 29 9:05");
}

TEST(HxfEeFile, Layout)
{
    const struct {
        const char* name;
        int size;
        QStringList records;  // expected "E" records, end record excluded
    } cases[] = {
        {"nothing", 0, {}},
        {"one short record", 4, {"E:0400000000010203F6"}},
        {"last record shorter", 100, {}},
        {"512 bytes", 512, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = buildEeHxfText("!Saved 2010 Jul 3 9:05", counting(c.size));
        ASSERT_TRUE(text.endsWith("\r\nE:00000001FF\r\n"));
        QStringList lines = QString::fromLatin1(text).split("\r\n");
        lines.removeLast();  // after the final CR LF
        for (const QString& l : lines)
            EXPECT_FALSE(l.contains('\r') || l.contains('\n'));
        // The header, the ! line and the end record make 3, and the data is divided by 16 rounding
        // up: 100 bytes give 7 records and 10 lines.
        ASSERT_EQ(lines.size(), 3 + (c.size + 15) / 16);
        EXPECT_EQ(lines[0], "!Saved 2010 Jul 3 9:05");
        EXPECT_EQ(lines[1], "!");
        EXPECT_EQ(lines.last(), "E:00000001FF");
        // Consecutive 16-byte records from 0, type 00.
        for (int i = 2; i < lines.size() - 1; ++i) {
            const int address = (i - 2) * 16;
            const int count = std::min(16, c.size - address);
            EXPECT_TRUE(lines[i].startsWith(QString::asprintf("E:%02X%04X00", count, address)))
                << lines[i].toStdString();
            // The 12 fixed characters are the letter, the colon, two count digits, four address,
            // two type and two checksum digits.
            EXPECT_EQ(lines[i].size(), 12 + 2 * count);
        }
        if (!c.records.isEmpty()) {
            EXPECT_EQ(lines.mid(2, lines.size() - 3), c.records);
        }
        if (c.size == 100) {
            EXPECT_EQ(lines[lines.size() - 2], "E:040060006061626316");
        }
        if (c.size == 512) {
            EXPECT_EQ(lines.size(), 35);
            // Index 33 is the 32nd record, at 31 * 16 = 496 or 1F0 hex, where the counting bytes
            // run from F0 to FF.
            EXPECT_EQ(lines[33], "E:1001F000F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF87");
        }
    }
}

TEST(HxfEeFile, HeaderStaysOneLine)
{
    // Each CR and each LF turns into a space, so CR LF leaves two. A break let through would put 3
    // on a line of its own, which the reader rejects as an unknown record letter.
    const QByteArray text = buildEeHxfText("!Rev 1.2\r\n3\rX", QByteArray());
    EXPECT_EQ(text, "!Rev 1.2  3 X\r\n!\r\nE:00000001FF\r\n");
}

class HxfEeFileWrite : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
    // The marker text keeps a missing file apart from an empty one when compared with the old
    // content.
    static QByteArray contents(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir_;
};

TEST_F(HxfEeFileWrite, RoundTripThroughTheReader)
{
    std::mt19937 rng(20100729);
    // Two sizes of many whole records, one with a short last record and one that fills the EE
    // image; the fixed seed repeats the same bytes on each run.
    for (int size : {512, 1024, 100, 4096}) {
        SCOPED_TRACE(size);
        QByteArray ee(size, '\0');
        for (auto& b : ee)
            b = char(rng() & 0xFF);
        const QString p = path("~EE.hxf");
        QString error;
        ASSERT_TRUE(writeEeHxfFile(p, hxfUnitEeHeader("1.23", QDateTime(QDate(2010, 7, 29), QTime(9, 5))), ee,
                                   &error))
            << error.toStdString();

        auto image = std::make_unique<HxfImage>();
        // The fill shows whether the reader wrote past the file's size bytes; at 4096 there is no
        // byte behind them to look at.
        image->ee.fill(0xEE);
        const HxfReadResult r = readHxfFile(p, *image);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_TRUE(image->fileOk);
        EXPECT_EQ(r.lineCount, 3 + (size + 15) / 16);
        EXPECT_EQ(image->eeByteCount, size);
        EXPECT_EQ(image->flashByteCount, 0);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image->ee.data()), size), ee);
        if (size < kHxfEeSize) {
            EXPECT_EQ(image->ee[size_t(size)], 0xEE);
        }
    }
}

// Three ways to fail, each of which must return false, name the file in the error and, where an
// old file exists, leave it as it was. The last write shows that none of them blocks the target.
TEST_F(HxfEeFileWrite, FailedWritesKeepTheOldFile)
{
    const QByteArray old = "!old\r\nE:00000001FF\r\n";
    const QString target = path("keep.hxf");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }

    QString error;
    // More bytes than the EE image holds are refused.
    EXPECT_FALSE(writeEeHxfFile(target, "!Saved", QByteArray(kHxfEeSize + 1, '\0'), &error));
    EXPECT_TRUE(error.contains("keep.hxf")) << error.toStdString();
    EXPECT_EQ(contents(target), old);

    // A full disk: writes past 64 bytes fail (as root, permissions would not).
    error.clear();
    // Declared outside the block so that the checks, which read files and report, run after the
    // limit has gone out of scope.
    bool written = true;
    {
        const test::FileSizeLimit limit(64);
        // The header lines take 11 bytes and a full record 46 with its break, so the text passes
        // 64 bytes in its second record.
        written = writeEeHxfFile(target, "!Saved", counting(512), &error);
    }
    EXPECT_FALSE(written);
    EXPECT_TRUE(error.contains("keep.hxf")) << error.toStdString();
    EXPECT_EQ(contents(target), old);
    // No partly written file may show up beside the old one either.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList({"keep.hxf"}));

    // A folder that does not exist.
    error.clear();
    EXPECT_FALSE(writeEeHxfFile(path("none/x.hxf"), "!Saved", counting(16), &error));
    EXPECT_TRUE(error.contains("x.hxf")) << error.toStdString();

    // With room again the file is replaced.
    ASSERT_TRUE(writeEeHxfFile(target, "!Saved", counting(16), &error)) << error.toStdString();
    EXPECT_EQ(contents(target), "!Saved\r\n!\r\nE:10000000000102030405060708090A0B0C0D0E0F78\r\nE:00000001FF\r\n");
}

}  // namespace
}  // namespace sondeck
