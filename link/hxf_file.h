#pragma once
// HXF files: Intel HEX records with one leading letter telling the memory
// ("C" code/flash, "E" EE data) plus information lines beginning with "!".
// The reader fills an `HxfImage` and returns every text a view shows after
// a read; the writers produce record lines and whole EE files (lines ended
// by CR LF, written atomically so a failed write keeps the old file).
#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QDateTime>
#include <QString>

#include <array>
#include <bitset>
#include <cstdint>

class QIODevice;

namespace sondeck {

inline constexpr int kHxfFlashSize = 32768;
inline constexpr int kHxfEeSize = 4096;
// Longest line the reader takes as a record; a record line holds at most
// 522 characters (255 data bytes).
inline constexpr int kHxfMaxLineLength = 1024;
// Blank-line reports listed in the information text; further ones are
// only counted so that a hostile file cannot grow the text without end.
inline constexpr int kHxfMaxBlankReports = 100;
// The end record, written as literal text.
inline const QString kHxfEndRecord = QStringLiteral("E:00000001FF");

// The flash and EE images read from HXF files. A read does not clear the
// images: bytes no record covers keep their content (zero at start).
struct HxfImage {
    std::array<std::uint8_t, kHxfFlashSize> flash{};
    std::array<std::uint8_t, kHxfEeSize> ee{};
    // Data bytes taken from "C" and "E" records in the last file read.
    qint64 flashByteCount = 0;
    qint64 eeByteCount = 0;
    // One past the highest flash address a "C" record of the last file read
    // covered (0: none): the re-flash refuses an image that reaches beyond
    // the device's application pages.
    int flashEnd = 0;
    // The EE addresses the "E" records of the last file read covered, and
    // one past the highest (0: none). The re-flash programs exactly these.
    std::bitset<kHxfEeSize> eeCovered;
    int eeEnd = 0;
    // EE bytes the programmer writes: set from the device description and
    // raised by the reader to the EE byte count (never beyond the image).
    int eeSize = 0;
    bool fileOk = false;
    // What the reader reports, lines joined by CR LF.
    QString information;
};

// Everything a view needs after a read.
struct HxfReadResult {
    QString error;          // empty on success
    QString fileName;       // status field 1: the name without its folder;
                            // empty when the file did not open (field unchanged)
    QString statusMessage;  // status field 0
    bool statusAlert = false;  // field 0 as a warning (alert) rather than normal
    qint64 lineCount = 0;
    bool ok() const { return error.isEmpty(); }
};

// Reads the HXF file `path` into `image` and sets its file OK flag and
// information text. Reading stops at the first bad line; blank lines are
// reported and reading goes on, but the file is rejected at the end.
// Decided rejections (reading stops, file not OK):
// - a line beginning with anything but "C", "E", "!" (or ":", which is a
//   bad record), or holding a NUL byte: "Invalid HXF file format @ line " + n;
// - a record line longer than kHxfMaxLineLength, too short for its count and
//   checksum, or with a non-hex field: "Bad Hex data format @ line " + n;
// - a record reaching beyond its image, refused before any byte is stored:
//   "Record outside the flash image @ line " + n or
//   "Record outside the EE image @ line " + n.
// Anything but a regular file (folder, device, pipe) is "Error opening " + path.
HxfReadResult readHxfFile(const QString& path, HxfImage& image);

// The same from an open, readable device: `fileName` is the name used in the
// texts, `modified` the time shown as "last modified".
HxfReadResult readHxfDevice(QIODevice& device, const QString& fileName, const QDateTime& modified,
                            HxfImage& image);

// One record line (no line break) of type 00: `letter`, ":", the byte count,
// 4 digits of the low 16 bits of `address`, "00", the bytes and the two's
// complement checksum, all upper case. At most 255 bytes are taken.
QString formatHxfRecord(QChar letter, int address, QByteArrayView bytes);

// "2010 Jul 29 9:05": year, month name, day, hour without padding, minutes
// with two digits, from the date and time of `when` as they stand.
QString hxfDateText(const QDateTime& when);
// First line of a unit's EE file: "!Rev " + version + " EE (only), " + date.
QString hxfUnitEeHeader(const QString& version, const QDateTime& when);
// First line of a saved display configuration: "!Saved " + date.
QString hxfSavedHeader(const QDateTime& when);

// The whole EE file: `headerLine`, "!", 16-byte "E" records from address 0
// (a last shorter one when the size is not a multiple of 16) and the end
// record, each line ended by CR LF. Line breaks inside `headerLine` become
// blanks so that it stays one information line.
QByteArray buildEeHxfText(const QString& headerLine, QByteArrayView ee);

// Writes buildEeHxfText(...) to `path` atomically. More than kHxfEeSize bytes
// are refused (the reader would reject the file). On failure returns false,
// keeps any old file and sets `error` (when given) to a message naming it.
bool writeEeHxfFile(const QString& path, const QString& headerLine, QByteArrayView ee,
                    QString* error = nullptr);

}  // namespace sondeck
