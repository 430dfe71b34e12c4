#include "link/hxf_file.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <limits>

#include "settings/text_lists.h"
#include "platform/atomic_file.h"

namespace sondeck {
namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Splits a device into lines ended by CR LF, LF or CR, reading in chunks.
// A line keeps at most kHxfMaxLineLength characters; longer ones are marked
// and the rest is skipped without being stored.
class LineReader {
public:
    explicit LineReader(QIODevice& device) : device_(device) {}

    enum class Status { Line, End, ReadError };

    Status next(QByteArray& line, bool& tooLong)
    {
        line.clear();
        tooLong = false;
        bool any = false;  // anything (even an empty line's break) seen
        for (;;) {
            if (pos_ >= chunk_.size()) {
                chunk_.resize(kChunk);
                const qint64 got = device_.read(chunk_.data(), kChunk);
                if (got < 0) {
                    chunk_.clear();
                    pos_ = 0;
                    return Status::ReadError;
                }
                chunk_.resize(static_cast<qsizetype>(got));
                pos_ = 0;
                if (got == 0) {
                    // A last line without a break still counts; a break at
                    // the very end adds no empty line.
                    return any ? Status::Line : Status::End;
                }
            }
            const char c = chunk_.at(pos_++);
            if (afterCr_) {
                afterCr_ = false;
                if (c == '\n')
                    continue;  // the LF of a CR LF pair
            }
            if (c == '\n' || c == '\r') {
                afterCr_ = (c == '\r');
                return Status::Line;
            }
            any = true;
            if (line.size() < kHxfMaxLineLength)
                line.append(c);
            else
                tooLong = true;
        }
    }

private:
    static constexpr qsizetype kChunk = 65536;
    QIODevice& device_;
    QByteArray chunk_;
    qsizetype pos_ = 0;
    bool afterCr_ = false;
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Two hex digits at `pos` of `line`, or -1.
int hexByte(const QByteArray& line, qsizetype pos)
{
    if (pos + 2 > line.size())
        return -1;
    const int hi = hexDigit(line.at(pos));
    const int lo = hexDigit(line.at(pos + 1));
    if (hi < 0 || lo < 0)
        return -1;
    return hi * 16 + lo;
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    return a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
}

QString lineText(const char* what, qint64 line)
{
    return QString::fromLatin1(what) + QString::number(line);
}

// One record line (letter, ":", fields) into the image. Returns the error
// text, empty when the record was taken.
QString takeRecord(const QByteArray& line, qint64 lineNumber, HxfImage& image)
{
    const bool isFlash = line.at(0) == 'C';
    const QString badFormat = lineText("Bad Hex data format @ line ", lineNumber);
    if (line.size() < 2 || line.at(1) != ':')
        return badFormat;
    const int count = hexByte(line, 2);
    if (count < 0)
        return badFormat;
    // ":" + LL + AAAA + TT + data + CC after the letter.
    if (line.size() < 12 + 2 * qsizetype(count))
        return badFormat;
    const int addrHigh = hexByte(line, 4);
    const int addrLow = hexByte(line, 6);
    const int type = hexByte(line, 8);
    const int stored = hexByte(line, 10 + 2 * qsizetype(count));
    if (addrHigh < 0 || addrLow < 0 || type < 0 || stored < 0)
        return badFormat;
    std::array<std::uint8_t, 255> data{};
    int sum = count + addrHigh + addrLow + type;
    for (int i = 0; i < count; ++i) {
        const int b = hexByte(line, 10 + 2 * qsizetype(i));
        if (b < 0)
            return badFormat;
        data[size_t(i)] = std::uint8_t(b);
        sum += b;
    }

    // A record reaching beyond its image is refused before any byte is
    // stored; one without data stores nothing, wherever it points.
    const int address = addrHigh * 256 + addrLow;
    const int limit = isFlash ? kHxfFlashSize : kHxfEeSize;
    if (count > 0 && address + count > limit)
        return lineText(isFlash ? "Record outside the flash image @ line " : "Record outside the EE image @ line ",
                        lineNumber);

    // The bytes are stored before the checksum is checked: a failing record
    // leaves them in the image, as the file stands.
    if (isFlash) {
        std::copy_n(data.begin(), count, image.flash.begin() + address);
        image.flashByteCount = saturatingAdd(image.flashByteCount, count);
        if (count > 0)
            image.flashEnd = std::max(image.flashEnd, address + count);
    } else {
        std::copy_n(data.begin(), count, image.ee.begin() + address);
        for (int i = 0; i < count; ++i)
            image.eeCovered.set(size_t(address + i));
        if (count > 0)
            image.eeEnd = std::max(image.eeEnd, address + count);
        image.eeByteCount = saturatingAdd(image.eeByteCount, count);
        if (image.eeByteCount > image.eeSize)
            image.eeSize = int(std::min<qint64>(image.eeByteCount, kHxfEeSize));
    }

    if ((sum + stored) % 256 != 0)
        return lineText("Checksum error @ line ", lineNumber) + QStringLiteral(", ") + hex2(sum % 256) +
               QStringLiteral(" = ") + hex2(stored);
    return QString();
}

QString informationHeader(const QDateTime& modified)
{
    return kCrLf + QStringLiteral("Reading file ...") + kCrLf + kCrLf + QStringLiteral("last modified: ") +
           modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The end of every read, successful or not.
void finishRead(const QString& fileName, HxfImage& image, HxfReadResult& result)
{
    if (result.error.isEmpty()) {
        image.fileOk = true;
        image.information += kCrLf + kCrLf + QString::number(result.lineCount) + QStringLiteral(" lines in file -> ") +
                             kCrLf + fileName + kCrLf + kCrLf + QString::number(image.flashByteCount) +
                             QStringLiteral(" bytes Flash code") + kCrLf + QString::number(image.eeByteCount) +
                             QStringLiteral(" bytes EEPROM data");
        result.statusMessage = QStringLiteral("Read file OK (") + QString::number(result.lineCount) +
                               QStringLiteral(" lines)");
        result.statusAlert = false;
    } else {
        image.fileOk = false;
        image.information += kCrLf + result.error;
        result.statusMessage = result.error;
        result.statusAlert = true;
    }
}

}  // namespace

HxfReadResult readHxfDevice(QIODevice& device, const QString& fileName, const QDateTime& modified,
                            HxfImage& image)
{
    HxfReadResult result;
    image.information = informationHeader(modified);
    result.fileName = QFileInfo(fileName).fileName();
    image.flashByteCount = 0;
    image.eeByteCount = 0;
    image.flashEnd = 0;
    image.eeCovered.reset();
    image.eeEnd = 0;

    LineReader reader(device);
    QByteArray line;
    bool tooLong = false;
    qint64 blankLines = 0;
    for (;;) {
        const LineReader::Status status = reader.next(line, tooLong);
        if (status == LineReader::Status::End)
            break;
        if (status == LineReader::Status::ReadError) {
            result.error = QStringLiteral("Error reading ") + fileName;
            break;
        }
        result.lineCount = saturatingAdd(result.lineCount, 1);
        const qint64 n = result.lineCount;
        if (line.isEmpty()) {
            // Reported and counted; reading goes on, the file is rejected.
            result.error = lineText("*** Line ", n) + QStringLiteral(") is blank");
            ++blankLines;
            if (blankLines <= kHxfMaxBlankReports)
                image.information += kCrLf + result.error;
            continue;
        }
        // A NUL byte means a binary file, whatever the line's first character.
        if (line.contains('\0')) {
            result.error = lineText("Invalid HXF file format @ line ", n);
            break;
        }
        const char first = line.at(0);
        if (first == '!')
            continue;
        // A plain Intel HEX record lacks the memory letter: its rest does not
        // begin with ":". Any other unknown first character names no memory.
        if (first == ':') {
            result.error = lineText("Bad Hex data format @ line ", n);
            break;
        }
        if (first != 'C' && first != 'E') {
            result.error = lineText("Invalid HXF file format @ line ", n);
            break;
        }
        if (tooLong) {
            result.error = lineText("Bad Hex data format @ line ", n);
            break;
        }
        const QString error = takeRecord(line, n, image);
        if (!error.isEmpty()) {
            result.error = error;
            break;
        }
    }
    if (blankLines > kHxfMaxBlankReports)
        image.information += kCrLf + QStringLiteral("*** ") + QString::number(blankLines - kHxfMaxBlankReports) +
                             QStringLiteral(" more blank lines not listed");

    finishRead(fileName, image, result);
    return result;
}

HxfReadResult readHxfFile(const QString& path, HxfImage& image)
{
    QFile file(path);
    const QFileInfo info(path);
    // Only regular files: a folder cannot be read, and a device or a pipe
    // could block the open or never end (/dev/zero has no line break).
    if (info.isFile() && file.open(QIODevice::ReadOnly)) {
        // The time is taken from the open file so that it names what is read.
        const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
        return readHxfDevice(file, path, modified, image);
    }
    HxfReadResult result;
    image.information = informationHeader(info.lastModified());
    result.error = QStringLiteral("Error opening ") + path;
    finishRead(path, image, result);
    return result;
}

QString formatHxfRecord(QChar letter, int address, QByteArrayView bytes)
{
    const int count = int(std::min<qsizetype>(bytes.size(), 255));
    const int addr = address & 0xFFFF;
    int sum = count + (addr >> 8) + (addr & 0xFF);  // type 00 adds nothing
    QString text;
    text.reserve(12 + 2 * count);
    text += letter;
    text += QLatin1Char(':');
    text += hex2(count);
    text += hex4(addr);
    text += QStringLiteral("00");
    for (int i = 0; i < count; ++i) {
        const int b = static_cast<std::uint8_t>(bytes[i]);
        sum += b;
        text += hex2(b);
    }
    text += hex2((256 - sum % 256) % 256);
    return text;
}

QString hxfDateText(const QDateTime& when)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = when.date();
    const QTime t = when.time();
    const int month = std::clamp(d.month(), 1, 12);
    return QString::number(d.year()) + QLatin1Char(' ') + QLatin1String(kMonths[month - 1]) + QLatin1Char(' ') +
           QString::number(d.day()) + QLatin1Char(' ') + QString::number(t.hour()) + QLatin1Char(':') +
           QStringLiteral("%1").arg(t.minute(), 2, 10, QLatin1Char('0'));
}

QString hxfUnitEeHeader(const QString& version, const QDateTime& when)
{
    return QStringLiteral("!Rev ") + version + QStringLiteral(" EE (only), ") + hxfDateText(when);
}

QString hxfSavedHeader(const QDateTime& when)
{
    return QStringLiteral("!Saved ") + hxfDateText(when);
}

QByteArray buildEeHxfText(const QString& headerLine, QByteArrayView ee)
{
    QString header = headerLine;
    header.replace(QLatin1Char('\r'), QLatin1Char(' '));
    header.replace(QLatin1Char('\n'), QLatin1Char(' '));

    QString text = header + kCrLf + QStringLiteral("!") + kCrLf;
    for (qsizetype a = 0; a < ee.size(); a += 16)
        text += formatHxfRecord(QLatin1Char('E'), int(a), ee.sliced(a, std::min<qsizetype>(16, ee.size() - a))) +
                kCrLf;
    text += kHxfEndRecord + kCrLf;
    return text.toUtf8();
}

bool writeEeHxfFile(const QString& path, const QString& headerLine, QByteArrayView ee, QString* error)
{
    if (ee.size() > kHxfEeSize) {
        if (error)
            *error = QStringLiteral("Could not write '%1': more than %2 EE bytes").arg(path).arg(kHxfEeSize);
        return false;
    }
    return writeFileAtomically(path, buildEeHxfText(headerLine, ee), error);
}

}  // namespace sondeck
