#pragma once
// ".ipx" table files: one DAC count per data line, 65 lines for a complete
// table (entries 0..64 in order).
//
//   ; from ";" on a line is a comment; tabs count as blanks
//   !Description text, shown in the tab's note box (80 characters at most)
//   2048        the first word of a data line is the count, digits 0-9 only
//
// Lines may end in CR LF, LF or a lone CR. A first word that is not a plain
// decimal number is reported with its line number and gives no entry; so is
// a count above the pin's full-scale count (it would not fit the output's
// DAC and could not be written back as read). A file too large to be a table
// file, or one holding binary data, is refused whole.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace sondeck {

class OutputTableModel;

// Files larger than this are not table files (a complete one is < 2 KB).
inline constexpr qint64 kMaxIpxFileBytes = 1024 * 1024;
// Description lines and bad-word reports kept for the note box; further
// ones are counted only.
inline constexpr int kMaxIpxNoteReports = 100;
inline constexpr int kIpxDescriptionChars = 80;

struct IpxReadResult {
    bool opened = false;       // false: `message` says why nothing was read
    std::vector<int> counts;   // the data values, in file order (all of them)
    int lineCount = 0;         // every line of the file, comments and empty ones included
    QStringList notes;         // description lines and bad-word reports, in file order
    QString message;           // the closing status-line message
    bool warning = false;      // the message is a warning (wrong count, unreadable)

    int entryCount() const { return int(counts.size()); }
    // The note box text: the notes and the closing message, CR LF between.
    QString noteText() const;
};

// Reads `bytes` as the text of the file `fileName`; counts above
// `fullScaleCount` are refused.
IpxReadResult parseIpxText(const QByteArray& bytes, const QString& fileName, int fullScaleCount);
// Reads the file; "Error opening " + name when it cannot be read, a clear
// message when it is too large or binary.
IpxReadResult readIpxFile(const QString& fileName, int fullScaleCount);

// A table as an ".ipx" file: an optional "!" description line, then one
// count per line, CR LF line ends.
QByteArray formatIpxText(const std::vector<int>& counts, const QString& description = QString());

// Stores the first 65 counts of `result` into the table, each entry's
// volts from its count and its count exactly as read; the other entries keep
// what they had.
void applyIpxCounts(OutputTableModel& model, const IpxReadResult& result);

}  // namespace sondeck
