// Reading HXF files: records into the flash and EE images, the messages of
// every rejection, line breaks, hostile files and the information text.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "link/hxf_file.h"

namespace sondeck {
namespace {

// Record lines used by the fixtures, checksums worked out by hand.
const QByteArray kEnd = "E:00000001FF";
// The last two digits bring the byte sum to 0 modulo 256: here 10 hex plus 00 to 0F gives 88, and
// 88 + 78 = 100.
const QByteArray kEe0 = "E:10000000000102030405060708090A0B0C0D0E0F78";  // 00..0F at 0x000
const QByteArray kEe10 = "E:10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0";  // 16 x FF at 0x010
const QByteArray kEe20 = "E:08002000555555555555555530";                    // 8 x 55 at 0x020
const QByteArray kEe1234 = "E:020000001234B8";                              // 12 34 at 0x000
const QByteArray kCode = "C:04010000DEADBEEFC3";                            // DE AD BE EF at 0x100
// Address 7FF0 plus 10 hex bytes ends exactly at the flash size of 8000; kCodePast moves the same
// data up one address, so its checksum drops by one.
const QByteArray kCodeLast = "C:107FF000A0A1A2A3A4A5A6A7A8A9AAABACADAEAF09";  // ends at 0x8000
const QByteArray kCodePast = "C:107FF100A0A1A2A3A4A5A6A7A8A9AAABACADAEAF08";  // ends at 0x8001
const QByteArray kEeLast = "E:100FF000C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF79";    // ends at 0x1000
const QByteArray kEePast = "E:100FF100C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF78";    // ends at 0x1001
const QByteArray kCodeTop = "C:01FFFF000100";                                 // one byte at 0xFFFF

// Puts br after each part, the last one too, so an empty part becomes a blank line.
QByteArray lines(std::initializer_list<QByteArray> parts, const QByteArray& br = "\r\n")
{
    QByteArray out;
    for (const QByteArray& p : parts)
        out += p + br;
    return out;
}

QByteArray hexBytes(const std::uint8_t* data, int count)
{
    return QByteArray(reinterpret_cast<const char*>(data), count).toHex().toUpper();
}

class HxfReaderTest : public ::testing::Test {
protected:
    // The QFile closes when it goes out of scope, so the bytes are in the file before a caller
    // passes the returned path to the reader. A second call with the same name replaces the
    // content, which lets one test loop over many files.
    QString put(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(dir_.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Reads into the shared image_, so bytes and eeSize left by one read are what the next one
    // starts from; tests that need a known start set it themselves.
    HxfReadResult read(const QByteArray& bytes) { return readHxfFile(put("t.hxf", bytes), *image_); }

    QTemporaryDir dir_;
    std::unique_ptr<HxfImage> image_ = std::make_unique<HxfImage>();
};

// Each case is a whole file with its outcome. A format, bounds or checksum error ends the reading
// at that line, so lineCount is then the number of the bad line. A blank line is noted and reading
// goes on; the last blank one gives the error unless a later line fails harder. An end record does
// not stop the reader either: a bad record after it is still reported. The CR LF split case places
// CR as byte 65536 and LF as byte 65537, so a reader taking 64 KiB blocks meets them in different
// blocks.
TEST_F(HxfReaderTest, OutcomeMessagesAndCounts)
{
    const QByteArray badDigit = "E:02000000123GB8";
    // A checksum message shows the sum of the record's bytes before its checksum, then the
    // checksum read: 02 + 12 + 35 = 49, and 49 + B8 is 101 rather than 100 hex.
    const struct {
        const char* name;
        QByteArray content;
        QString error;  // empty: the file reads OK
        int lineCount;
        // Counts take in a record that fails its checksum, as its bytes are stored by then, but
        // not one refused for its digits or its address.
        int flashBytes;
        int eeBytes;
    } cases[] = {
        {"only the end record", lines({kEnd}), "", 1, 0, 0},
        {"empty file", "", "", 0, 0, 0},
        {"code and EE with information lines", lines({"!Rev 1.23", "!", kCode, kEe0, kEe10, kEnd}), "", 6, 4, 32},
        {"last line without a break", lines({kEe0}) + kEnd, "", 2, 0, 16},
        {"LF only", lines({"!x", kEe0, kCode, kEnd}, "\n"), "", 4, 4, 16},
        {"CR only", lines({"!x", kEe0, kCode, kEnd}, "\r"), "", 4, 4, 16},
        {"characters after the checksum", lines({kEe20 + "  ; note", kEnd}), "", 2, 0, 8},
        {"lower-case digits", lines({kEe0.toLower().replace("e:", "E:"), kEnd}), "", 2, 0, 16},
        {"data-less record anywhere", lines({"E:009000016F", kEnd}), "", 2, 0, 0},
        {"longest record", lines({"E:FF000000" + QByteArray("5A").repeated(255) + "5B"}), "", 1, 0, 255},
        {"very long information line", lines({"!" + QByteArray(200000, 'x'), kEe20}), "", 2, 0, 8},
        {"plain Intel HEX record", lines({":10000000000102030405060708090A0B0C0D0E0F78", kEnd}),
         "Bad Hex data format @ line 1", 1, 0, 0},
        {"blank line after the last", lines({kEe0, kEnd}) + "\r\n", "*** Line 3) is blank", 3, 0, 16},
        {"blank line in the middle", lines({kEe0, "", kEe10, kCode, kEnd}), "*** Line 2) is blank", 5, 4, 32},
        {"LF then CR as two breaks", "E:00000001FF\n\rE:00000001FF\n", "*** Line 2) is blank", 3, 0, 0},
        {"changed data digit", lines({kEnd, "E:020000001235B8", kEe0}), "Checksum error @ line 2, 49 = B8", 2, 0, 2},
        {"changed checksum", lines({kEe20.left(kEe20.size() - 2) + "31"}), "Checksum error @ line 1, D0 = 31", 1, 0,
         8},
        {"checksum error shown in upper case", lines({"E:020000001235b8"}), "Checksum error @ line 1, 49 = B8", 1, 0, 2},
        {"blank line then a checksum error", lines({"", "E:020000001235B8", kEnd}), "Checksum error @ line 2, 49 = B8",
         2, 0, 2},
        {"CR LF split between two reads", lines({"!" + QByteArray(65534, 'x'), kEe20, kEnd}), "", 3, 0, 8},
        {"unknown letter", lines({kEe0, "X:020000001122CB", kEe10}), "Invalid HXF file format @ line 2", 2, 0, 16},
        {"lower-case letter", lines({"e:00000001FF"}), "Invalid HXF file format @ line 1", 1, 0, 0},
        {"blank-looking line of spaces", lines({kEe0, "   "}), "Invalid HXF file format @ line 2", 2, 0, 16},
        {"letter alone", lines({"E"}), "Bad Hex data format @ line 1", 1, 0, 0},
        {"no colon", lines({"E00000001FF"}), "Bad Hex data format @ line 1", 1, 0, 0},
        {"count not hex", lines({"E:G0000001FF"}), "Bad Hex data format @ line 1", 1, 0, 0},
        {"address not hex", lines({"E:000Z0001FF"}), "Bad Hex data format @ line 1", 1, 0, 0},
        {"data digit not hex", lines({badDigit}), "Bad Hex data format @ line 1", 1, 0, 0},
        {"checksum cut short", lines({"E:00000001F"}), "Bad Hex data format @ line 1", 1, 0, 0},
        {"data shorter than the count", lines({"E:10000000000102030405"}), "Bad Hex data format @ line 1", 1, 0, 0},
        {"record line too long", lines({kEe0 + QByteArray(2000, '0')}), "Bad Hex data format @ line 1", 1, 0, 0},
        {"code record ending at 0x8000", lines({kCodeLast}), "", 1, 16, 0},
        {"code record one byte further", lines({kCode, kCodePast}), "Record outside the flash image @ line 2", 2,
         4, 0},
        {"code byte at 0xFFFF", lines({kCodeTop}), "Record outside the flash image @ line 1", 1, 0, 0},
        // The image bounds are checked before the checksum, the digits before both.
        {"outside with a wrong checksum", lines({kCodePast.left(kCodePast.size() - 2) + "00"}),
         "Record outside the flash image @ line 1", 1, 0, 0},
        {"outside with a bad digit", lines({"E:020FFF00ZZZZ00"}), "Bad Hex data format @ line 1", 1, 0, 0},
        {"EE record ending at 0x1000", lines({kEeLast}), "", 1, 0, 16},
        {"EE record one byte further", lines({kEePast}), "Record outside the EE image @ line 1", 1, 0, 0},
        {"binary file", QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\n\x03\0>\0", 16), "Invalid HXF file format @ line 1",
         1, 0, 0},
        {"NUL inside an information line", lines({"!abc" + QByteArray(1, '\0') + "def", kEnd}),
         "Invalid HXF file format @ line 1", 1, 0, 0},
        {"no line break at all", QByteArray(300000, 'C'), "Bad Hex data format @ line 1", 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A value no case expects, so a count that a read fails to reset shows up, even for an
        // empty file.
        image_->flashByteCount = 99;
        image_->eeByteCount = 99;
        const HxfReadResult r = read(c.content);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.ok(), c.error.isEmpty());
        EXPECT_EQ(image_->fileOk, c.error.isEmpty());
        EXPECT_EQ(r.lineCount, c.lineCount);
        EXPECT_EQ(image_->flashByteCount, c.flashBytes);
        EXPECT_EQ(image_->eeByteCount, c.eeBytes);
        EXPECT_EQ(r.fileName, "t.hxf");
        if (c.error.isEmpty()) {
            EXPECT_EQ(r.statusMessage, QString("Read file OK (%1 lines)").arg(c.lineCount));
            EXPECT_FALSE(r.statusAlert);
        } else {
            EXPECT_EQ(r.statusMessage, c.error);
            EXPECT_TRUE(r.statusAlert);
            EXPECT_TRUE(image_->information.endsWith("\r\n" + c.error));
        }
    }
}

TEST_F(HxfReaderTest, RecordBytesLandAtTheirAddresses)
{
    // Lower-case digits are accepted but a lower-case record letter is not, hence the replace()
    // that restores the E.
    const struct {
        const char* name;
        QByteArray content;
        bool flash;
        int address;
        QByteArray expected;  // hex of the bytes at address
    } cases[] = {
        {"upper-case digits", lines({kEe0, kEnd}), false, 0, "000102030405060708090A0B0C0D0E0F"},
        {"lower-case digits", lines({kEe0.toLower().replace("e:", "E:"), kEnd}), false, 0,
         "000102030405060708090A0B0C0D0E0F"},
        {"code record", lines({kCode}), true, 0x100, "DEADBEEF"},
        {"CR-only file", lines({kEe10, kCode}, "\r"), false, 0x10, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"record after a blank line", lines({kEe0, "", kEe20}), false, 0x20, "5555555555555555"},
        // The bytes of a record failing its checksum are already stored.
        {"record failing its checksum", lines({"E:020000001235B8"}), false, 0, "1235"},
        {"last code bytes", lines({kCodeLast}), true, 0x7FF0, "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"},
        {"last EE bytes", lines({kEeLast}), false, 0xFF0, "C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new image for each case, or bytes left by the case before could match the expected
        // ones.
        image_ = std::make_unique<HxfImage>();
        read(c.content);
        const int n = int(c.expected.size() / 2);
        const std::uint8_t* at = (c.flash ? image_->flash.data() : image_->ee.data()) + c.address;
        EXPECT_EQ(hexBytes(at, n), c.expected);
    }
}

// Fills both images with known bytes before each read and compares them whole afterwards, so a
// stray write shows wherever it lands in them, also one from a file that is rejected. An accepted
// record before the rejected line keeps its effect: with kEe0 then kCodePast, the first 16 EE
// bytes change and the flash does not.
TEST_F(HxfReaderTest, ReadsLeaveUncoveredAndRefusedBytesAlone)
{
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"EE only", lines({kEe0, kEe20, kEnd})},
        {"code record beyond the flash", lines({kEe0, kCodePast})},
        {"code byte at 0xFFFF", lines({kCodeTop})},
        {"EE record beyond the EE", lines({kEePast})},
        {"bad digit", lines({"E:02000000123GB8"})},
        {"unknown letter", lines({"X:020000001122CB"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image_->flash.fill(0xA5);
        image_->ee.fill(0x3C);
        read(c.content);
        // Nothing reaches the flash image; EE bytes change only where an
        // accepted record put them.
        for (int i = 0; i < kHxfFlashSize; ++i)
            ASSERT_EQ(image_->flash[size_t(i)], 0xA5) << "flash " << i;
        // The expected bytes are derived from the records present: kEe0 covers 00 to 0F with the
        // address as value, kEe20 covers 20 to 27 hex with 55, and the rest keeps the fill.
        const bool hasEe0 = c.content.startsWith(kEe0);
        const bool hasEe20 = c.content.contains(kEe20);
        for (int i = 0; i < kHxfEeSize; ++i) {
            std::uint8_t want = 0x3C;
            if (hasEe0 && i < 16)
                want = std::uint8_t(i);
            else if (hasEe20 && i >= 0x20 && i < 0x28)
                want = 0x55;
            ASSERT_EQ(image_->ee[size_t(i)], want) << "EE " << i;
        }
    }
}

TEST_F(HxfReaderTest, EachReadCountsItsOwnBytes)
{
    read(lines({kEe0, kEe10, kCode}));
    EXPECT_EQ(image_->eeByteCount, 32);
    EXPECT_EQ(image_->flashByteCount, 4);
    // The counts start from zero for this file, but the image is not cleared: the two bytes
    // overwrite 00 01 and the bytes around them stay.
    read(lines({kEe1234}));
    EXPECT_EQ(image_->eeByteCount, 2);
    EXPECT_EQ(image_->flashByteCount, 0);
    EXPECT_EQ(hexBytes(image_->ee.data(), 4), "12340203");  // the first file's bytes 2, 3 stay
    EXPECT_EQ(hexBytes(image_->flash.data() + 0x100, 4), "DEADBEEF");
}

// eeSize becomes the larger of its old value and the EE bytes counted, held to the size of the EE
// image. The count adds up record lengths, not distinct addresses, so the same 16-byte record 300
// times counts 4800 and is capped at 4096. A rejected file raises it too: 16 bytes plus the 2 of
// the record with the wrong checksum give 18.
TEST_F(HxfReaderTest, EeSizeRisesToTheEeByteCount)
{
    const QByteArray overlapping = lines({kEeLast}).repeated(300);  // 4800 bytes over 16 addresses
    const struct {
        const char* name;
        int before;
        QByteArray content;
        int after;
    } cases[] = {
        {"raised", 16, lines({kEe0, kEe10, kEnd}), 32},
        {"kept when larger", 512, lines({kEe0, kEe10, kEnd}), 512},
        {"code bytes do not count", 0, lines({kCode, kCodeLast}), 0},
        {"raised even when the file is rejected", 0, lines({kEe0, "E:020000001235B8"}), 18},
        {"never beyond the EE image", 512, overlapping, kHxfEeSize},
    };
    // The check after the loop reads the count left by the last case, so the overlapping file must
    // stay last in the table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image_->eeSize = c.before;
        read(c.content);
        EXPECT_EQ(image_->eeSize, c.after);
    }
    EXPECT_EQ(image_->eeByteCount, 4800);
}

TEST_F(HxfReaderTest, InformationTextOfGoodAndRejectedFiles)
{
    const QDateTime when(QDate(2021, 3, 4), QTime(17, 8, 9));
    const QString head = "\r\nReading file ...\r\n\r\nlast modified: 2021-03-04 17:08:09";
    const struct {
        const char* name;
        QByteArray content;
        QString tail;  // after the head; %1 is the full file name
    } cases[] = {
        {"good file", lines({"!x", kCode, kEe0, kEnd}),
         "\r\n\r\n4 lines in file -> \r\n%1\r\n\r\n4 bytes Flash code\r\n16 bytes EEPROM data"},
        {"blank lines", lines({kEe0, "", kEnd, ""}),
         "\r\n*** Line 2) is blank\r\n*** Line 4) is blank\r\n*** Line 4) is blank"},
        {"checksum error", lines({"E:020000001235B8"}), "\r\nChecksum error @ line 1, 49 = B8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = put("info.hxf", c.content);
        {
            // The time is set after put() has written and closed the file, since a later write
            // would move it. ReadWrite opens without truncating, where WriteOnly alone would empty
            // the file.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
        }
        const HxfReadResult r = readHxfFile(path, *image_);
        EXPECT_EQ(r.fileName, "info.hxf");
        EXPECT_EQ(image_->information, head + QString(c.tail).replace("%1", path));
    }
}

TEST_F(HxfReaderTest, BlankLineReportsStopGrowingButStillReject)
{
    const HxfReadResult r = read(lines({kEe0}) + QByteArray(250, '\n') + lines({kEe10}));
    EXPECT_EQ(r.error, "*** Line 251) is blank");
    EXPECT_FALSE(image_->fileOk);
    EXPECT_EQ(r.lineCount, 252);
    EXPECT_EQ(image_->eeByteCount, 32);  // records after the blank lines are read
    const QString& info = image_->information;
    EXPECT_EQ(info.count(") is blank"), kHxfMaxBlankReports + 1);  // the listed ones and the final error
    EXPECT_TRUE(info.contains("*** Line 101) is blank\r\n*** 150 more blank lines not listed\r\n"));
    EXPECT_FALSE(info.contains("*** Line 102)"));
    EXPECT_TRUE(info.endsWith("\r\n*** Line 251) is blank"));
}

TEST_F(HxfReaderTest, FilesThatCannotBeRead)
{
    const QString missing = QDir(dir_.path()).filePath("none.hxf");
    const QString folder = QDir(dir_.path()).filePath("sub.hxf");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("sub.hxf"));
    // A pipe without a writer would block the open; an endless device
    // without line breaks would never end the read.
    const QString pipe = QDir(dir_.path()).filePath("pipe.hxf");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // None of these paths is a regular file, and they must be refused in the same way as a missing
    // one, without waiting on them.
    QStringList paths = {missing, folder, pipe};
    if (QFileInfo::exists("/dev/zero"))
        paths << "/dev/zero";
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // Set so that the checks below can tell a cleared flag from one that was false already,
        // and an untouched image byte from a zeroed one.
        image_->fileOk = true;
        image_->ee[0] = 7;
        const HxfReadResult r = readHxfFile(path, *image_);
        EXPECT_EQ(r.error, "Error opening " + path);
        EXPECT_EQ(r.statusMessage, r.error);
        EXPECT_TRUE(r.statusAlert);
        EXPECT_TRUE(r.fileName.isEmpty());
        EXPECT_FALSE(image_->fileOk);
        EXPECT_EQ(image_->ee[0], 7);
        EXPECT_TRUE(image_->information.startsWith("\r\nReading file ...\r\n\r\nlast modified: "));
        EXPECT_TRUE(image_->information.endsWith("\r\nError opening " + path));
    }
}

// A device that gives some bytes and then fails.
class FailingDevice : public QIODevice {
public:
    explicit FailingDevice(QByteArray first) : first_(std::move(first)) { open(QIODevice::ReadOnly); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // For QIODevice -1 means an error, while 0 would mean that no data is there for now; the
        // reader has to tell this from a normal end of file.
        if (first_.isEmpty())
            return -1;
        const qint64 n = std::min<qint64>(max, first_.size());
        memcpy(data, first_.constData(), size_t(n));
        // Dropping what was handed out lets a caller with a small buffer get the rest in later
        // calls before the failure.
        first_.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    bool isSequential() const override { return true; }

private:
    QByteArray first_;
};

TEST_F(HxfReaderTest, DevicesAndReadFailures)
{
    QByteArray good = lines({kEe0, kEnd});
    // QBuffer works on good itself without copying it, so the array has to outlive the buffer.
    QBuffer buffer(&good);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // The name and file time are passed in beside the device. The name need not exist on disk: the
    // result holds its last part, a read error the whole of it.
    const HxfReadResult ok = readHxfDevice(buffer, "dir/mem.hxf", QDateTime(), *image_);
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.fileName, "mem.hxf");
    EXPECT_EQ(image_->eeByteCount, 16);

    FailingDevice failing(lines({kEe10}));
    const HxfReadResult bad = readHxfDevice(failing, "dir/dev.hxf", QDateTime(), *image_);
    EXPECT_EQ(bad.error, "Error reading dir/dev.hxf");
    EXPECT_FALSE(image_->fileOk);
    EXPECT_EQ(image_->eeByteCount, 16);  // the record before the failure was taken
}

}  // namespace
}  // namespace sondeck
