// Display EE images in files: what is refused and why, and a saved file
// read back byte for byte.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "display/display_ee_file.h"
#include "link/hxf_file.h"

using namespace sondeck;

namespace {

// A test image in which neighbouring bytes differ: address 0 holds 1, address 1 holds 14, address
// 20 holds 261 & 0xFF = 5. A byte that is shifted or swapped with its neighbour on the way through
// a file shows up in the comparison.
DisplayEeBytes counting()
{
    DisplayEeBytes b{};
    for (int a = 0; a < eemap::kSize; ++a)
        b[size_t(a)] = uint8_t((a * 13 + 1) & 0xFF);
    return b;
}

// EE records of `size` bytes from address 0, and the end record.
QByteArray eeRecords(int size, char letter = 'E')
{
    QByteArray text = "!Rev 5207 EE (only)\r\n";
    for (int a = 0; a < size; a += 16) {
        QByteArray bytes;
        // The lower bound cuts the last record short when the size is no multiple of 16. Each byte
        // is the low byte of its address, so address 0x100 holds 0 again.
        for (int i = a; i < std::min(size, a + 16); ++i)
            bytes.append(char(i & 0xFF));
        text += formatHxfRecord(QLatin1Char(letter), a, bytes).toLatin1() + "\r\n";
    }
    // The end record is added whatever the size, so a short image still ends properly and is
    // refused for its byte count.
    return text + "E:00000001FF\r\n";
}

// Each test gets its own fixture object and so its own temporary folder, which is deleted with its
// contents when the test ends.
class DisplayEeFileTest : public ::testing::Test {
protected:
    // Writes the content over any earlier file of that name, so a loop can reuse one name. The
    // file is closed when the function returns, before the caller reads it by the returned path.
    // The check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a
    // value.
    QString put(const QString& name, const QByteArray& content)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }
    QTemporaryDir dir;
};

TEST_F(DisplayEeFileTest, FilesThatAreNotADisplaysEeImageAreRefusedWithTheReason)
{
    QByteArray badSum = eeRecords(512);
    // Only the first record matches this pattern, since the second begins with E:10001000.
    badSum.replace("E:10000000", "E:10000001");  // the first record's address: its sum no longer fits
    // Each `says` is a fragment that the error must contain, so the text around it may vary.
    const struct {
        const char* name;
        QByteArray content;
        const char* says;
    } cases[] = {
        {"plain text", "hello\r\n", "is not a usable HXF file: Invalid HXF file format @ line 1"},
        {"bad checksum", badSum, "Checksum error @ line 2"},
        {"firmware without the whole EE", eeRecords(256) + formatHxfRecord(QLatin1Char('C'), 0, "\x01\x02").toLatin1() + "\r\n",
         "holds 256 of the display's 512 EE bytes"},
        {"too short", eeRecords(256), "holds 256 of the display's 512 EE bytes"},
        {"a controller's 1024 EE bytes", eeRecords(1024), "the EE of another device"},
        {"empty", QByteArray(), "holds 0 of the display's 512 EE bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bare name in.hxf is also what the in-memory read below is given; the two error texts
        // can only be equal if both use the same name.
        const DisplayEeFileRead r = readDisplayEeFile(put(QStringLiteral("in.hxf"), c.content));
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.error.contains(QLatin1String(c.says))) << r.error.toStdString();
        EXPECT_TRUE(r.error.startsWith(QStringLiteral("in.hxf"))) << r.error.toStdString();
        // The file's bytes read in memory are refused the same way.
        const DisplayEeFileRead text = readDisplayEeText(c.content, QStringLiteral("in.hxf"));
        EXPECT_FALSE(text.ok());
        EXPECT_EQ(text.error, r.error);
    }
    const DisplayEeFileRead missing = readDisplayEeFile(dir.filePath(QStringLiteral("none.hxf")));
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error.contains(QStringLiteral("Error opening"))) << missing.error.toStdString();
}

TEST_F(DisplayEeFileTest, AUnitsEeFileIsTaken)
{
    const DisplayEeFileRead r = readDisplayEeFile(put(QStringLiteral("unit.hxf"), eeRecords(512)));
    // Stops here on failure, because the lines below dereference the bytes, which a refused file
    // does not supply.
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    for (int a = 0; a < eemap::kSize; ++a)
        EXPECT_EQ((*r.bytes)[size_t(a)], a & 0xFF);
    const DisplayEeFileRead text = readDisplayEeText(eeRecords(512), QStringLiteral("unit.hxf"));
    ASSERT_TRUE(text.ok()) << text.error.toStdString();
    EXPECT_EQ(*text.bytes, *r.bytes);
}

TEST_F(DisplayEeFileTest, ADisplayFirmwareFileGivesItsEeRecordsAndSaysTheCodeWasIgnored)
{
    // A display firmware file: code records and the 512 bytes of the default
    // configuration, in either order.
    const QByteArray code = formatHxfRecord(QLatin1Char('C'), 0, "\x01\x02\x03").toLatin1() + "\r\n";
    // In the second order the code follows the EE end record, so the reader must carry on past
    // that record to count the 3 code bytes.
    for (const QByteArray& content : {code + eeRecords(512), eeRecords(512) + code}) {
        const DisplayEeFileRead r = readDisplayEeFile(put(QStringLiteral("fw.hxf"), content));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        for (int a = 0; a < eemap::kSize; ++a)
            EXPECT_EQ((*r.bytes)[size_t(a)], a & 0xFF);
        EXPECT_EQ(r.note, QStringLiteral("fw.hxf is a firmware file: its 3 bytes of code were ignored, its 512 EE "
                                         "bytes taken"));
    }
    // A display's own EE file carries no note.
    EXPECT_TRUE(readDisplayEeFile(put(QStringLiteral("unit.hxf"), eeRecords(512))).note.isEmpty());
}

TEST_F(DisplayEeFileTest, ASavedFileHasThirtyFiveLinesAndReadsBackByteForByte)
{
    const QString path = dir.filePath(QStringLiteral("conf.sav.hxf"));
    QString error;
    // The fixed date and time make the first line predictable; the hour 9 is written without a
    // leading zero, the minute as 05.
    ASSERT_TRUE(saveDisplayEeFile(path, counting(), QDateTime(QDate(2010, 7, 3), QTime(9, 5)), &error))
        << error.toStdString();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    const QList<QByteArray> lines = text.split('\n');
    // Two comment lines, 512 / 16 = 32 data records and the end record make 35; splitting after
    // the final line feed adds an empty 36th item.
    ASSERT_EQ(lines.size(), 36);  // 35 lines, each ended by CR LF
    EXPECT_TRUE(lines.last().isEmpty());
    EXPECT_EQ(lines.at(0), "!Saved 2010 Jul 3 9:05\r");
    EXPECT_EQ(lines.at(1), "!\r");
    // Data records start at index 2, so index 33 is record 31, at address 31 * 16 = 0x1F0.
    EXPECT_TRUE(lines.at(33).startsWith("E:1001F000")) << lines.at(33).toStdString();
    EXPECT_EQ(lines.at(34), "E:00000001FF\r");

    const DisplayEeFileRead back = readDisplayEeFile(path);
    ASSERT_TRUE(back.ok()) << back.error.toStdString();
    EXPECT_EQ(*back.bytes, counting());
}

TEST_F(DisplayEeFileTest, ASaveThatCannotBeWrittenSaysSoAndKeepsTheOldFile)
{
    const QString path = put(QStringLiteral("keep.sav.hxf"), "old");
    QDir(dir.path()).mkdir(QStringLiteral("ro"));
    // Without write permission on the folder, an ordinary user cannot create a file in it.
    QFile::setPermissions(dir.filePath(QStringLiteral("ro")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString error;
    const bool wroteIntoReadOnly = saveDisplayEeFile(dir.filePath(QStringLiteral("ro/x.sav.hxf")), counting(),
                                                     QDateTime::currentDateTime(), &error);
    if (!wroteIntoReadOnly) {  // root may write anywhere
        EXPECT_FALSE(error.isEmpty());
    }

    // A folder of that name cannot be replaced by a file.
    QDir(dir.path()).mkdir(QStringLiteral("folder.sav.hxf"));
    // Cleared before each attempt, so that a message left from the previous one cannot satisfy the
    // check that follows.
    error.clear();
    EXPECT_FALSE(saveDisplayEeFile(dir.filePath(QStringLiteral("folder.sav.hxf")), counting(),
                                   QDateTime::currentDateTime(), &error));
    EXPECT_FALSE(error.isEmpty());

    error.clear();
    // An empty path has to fail with a message too.
    EXPECT_FALSE(saveDisplayEeFile(QString(), counting(), QDateTime::currentDateTime(), &error));
    EXPECT_FALSE(error.isEmpty());

    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
}

// Only the last part of the path counts: the dot in the folder x.d does not stop the suffix from
// being added, while any dot in the name itself, as in conf.sav, leaves it unchanged.
TEST(DisplayEeFileNames, AChosenNameWithoutADotGetsHxf)
{
    EXPECT_EQ(withHxfSuffix(QStringLiteral("/x/conf")), QStringLiteral("/x/conf.hxf"));
    EXPECT_EQ(withHxfSuffix(QStringLiteral("/x/conf.sav")), QStringLiteral("/x/conf.sav"));
    EXPECT_EQ(withHxfSuffix(QStringLiteral("/x.d/conf")), QStringLiteral("/x.d/conf.hxf"));
}

}  // namespace
