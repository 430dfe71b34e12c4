/*
 * Reads table files into counts and notes, writes them, and loads counts into a table model.
 * Reading checks the file's kind, size and content before handing all its bytes to the parser,
 * which goes line by line and reports bad lines without stopping. The result carries counts, notes
 * and a closing message together, so a file with the wrong number of entries still delivers what
 * it held. Nothing reaches the model until `applyIpxCounts` is called.
 */
#include "tables/ipx_file.h"

#include <QFile>
#include <QFileInfo>

#include "platform/input_file.h"

#include "settings/builtin_lists.h"
#include "tables/output_table_model.h"

namespace sondeck {

namespace {

// The lines of `bytes`: CR LF, LF and a lone CR each end a line. A last line
// without an end counts when it holds anything.
std::vector<QByteArray> splitLines(const QByteArray& bytes)
{
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.push_back(bytes.mid(start, i - start));
        // CR LF is one line end; without this skip it would add an empty line and put the reported
        // line numbers out.
        if (c == '\r' && i + 1 < n && bytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.push_back(bytes.mid(start));
    return lines;
}

// Signs, points and prefixes all fail, so "-5", "2048.0" and "0x10" are not counts.
bool allDigits(const QString& word)
{
    if (word.isEmpty())
        return false;
    for (QChar c : word)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

}  // namespace

QString IpxReadResult::noteText() const
{
    QStringList all = notes;
    if (!message.isEmpty())
        all << message;
    return all.join(QStringLiteral("\r\n"));
}

IpxReadResult parseIpxText(const QByteArray& bytes, const QString& fileName, int fullScaleCount)
{
    IpxReadResult r;
    r.opened = true;
    int reports = 0;
    int unreported = 0;
    // Descriptions and bad-line reports share one allowance, so a file full of junk cannot grow
    // the notes without bound.
    const auto report = [&](const QString& text) {
        if (reports < kMaxIpxNoteReports) {
            r.notes << text;
            ++reports;
        } else {
            ++unreported;
        }
    };
    for (const QByteArray& raw : splitLines(bytes)) {
        // Counted before any line is skipped, so that reports give the line's place in the file.
        ++r.lineCount;
        QString line = QString::fromLatin1(raw);
        // The comment is cut before the "!" test, so a description also ends at its first ";".
        const qsizetype comment = line.indexOf(QLatin1Char(';'));
        if (comment >= 0)
            line.truncate(comment);
        line.replace(QLatin1Char('\t'), QLatin1Char(' '));
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('!'))) {
            report(line.mid(1, kIpxDescriptionChars));
            continue;
        }
        // Later words are ignored: "2048 spare" gives 2048.
        const QString word = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        if (!allDigits(word)) {
            report(word.left(40) + QStringLiteral(" - not a decimal number, on line ") + QString::number(r.lineCount));
            continue;
        }
        // Leading zeros are allowed ("007" is 7); more digits than a count
        // can have are out of range however they start.
        qsizetype zeros = 0;
        // Stops before the last digit, so "000" becomes "0" and not an empty text.
        while (zeros + 1 < word.size() && word[zeros] == QLatin1Char('0'))
            ++zeros;
        const QString digits = word.mid(zeros);
        // Nine digits are at most 999999999, which fits an int; anything longer becomes -1 and is
        // reported below as above full scale.
        const qlonglong value = digits.size() <= 9 ? digits.toLongLong() : -1;
        if (value < 0 || value > fullScaleCount) {
            report(word.left(40) + QStringLiteral(" - count above the full scale of ") + QString::number(fullScaleCount) +
                   QStringLiteral(", on line ") + QString::number(r.lineCount));
            continue;
        }
        r.counts.push_back(int(value));
    }
    if (unreported > 0)
        r.notes << QStringLiteral("... and %1 more lines not shown").arg(unreported);
    // Only the message and warning depend on the number of entries; the counts stay as read either
    // way.
    if (r.entryCount() != kGridPoints) {
        r.message = QStringLiteral("Expecting %1 table entries, Read %2").arg(kGridPoints).arg(r.entryCount());
        r.warning = true;
    } else {
        r.message = QStringLiteral("Read %1 lines %2").arg(r.lineCount).arg(fileName);
    }
    return r;
}

IpxReadResult readIpxFile(const QString& fileName, int fullScaleCount)
{
    IpxReadResult r;
    // Set up front for the early returns below, which also leave `opened` false. A file that
    // passes gets a fresh result from `parseIpxText`.
    r.warning = true;
    QFile file(fileName);
    // Tested before the file is opened. A directory is left out here so that it gets the "Error
    // opening" message below.
    if (const QString why = notAPlainFile(fileName); !why.isEmpty() && !QFileInfo(fileName).isDir()) {
        r.message = why;
        return r;
    }
    if (fileName.isEmpty() || QFileInfo(fileName).isDir() || !file.open(QIODevice::ReadOnly)) {
        r.message = QStringLiteral("Error opening ") + fileName;
        return r;
    }
    if (file.size() > kMaxIpxFileBytes) {
        r.message = QStringLiteral("%1 is too large for a table file (%2 bytes)").arg(fileName).arg(file.size());
        return r;
    }
    // The file may grow after its size was taken, so the read is bounded as well. The one extra
    // byte tells a file over the limit from one exactly at it.
    const QByteArray bytes = file.read(kMaxIpxFileBytes + 1);
    if (bytes.size() > kMaxIpxFileBytes) {
        r.message = QStringLiteral("%1 is too large for a table file").arg(fileName);
        return r;
    }
    if (bytes.contains('\0')) {
        r.message = fileName + QStringLiteral(" holds binary data: it is not a table file");
        return r;
    }
    return parseIpxText(bytes, fileName, fullScaleCount);
}

QByteArray formatIpxText(const std::vector<int>& counts, const QString& description)
{
    QByteArray text;
    if (!description.isEmpty()) {
        QString line = description.left(kIpxDescriptionChars);
        // A line break inside the description would turn its remainder into a data line when the
        // file is read back.
        line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        text += "!" + line.toLatin1() + "\r\n";
    }
    for (int count : counts)
        text += QByteArray::number(count) + "\r\n";
    return text;
}

void applyIpxCounts(OutputTableModel& model, const IpxReadResult& result)
{
    const PinDefinition& pin = model.pin();
    // A short result changes only its first entries, and counts beyond the table's 65 are ignored.
    const int n = std::min<int>(result.entryCount(), kGridPoints);
    for (int i = 0; i < n; ++i) {
        const int v = result.counts[size_t(i)];
        // The conversion to double avoids integer division: with 5 V at a full scale of 4095, a
        // count of 2048 gives about 2.5006 V.
        model.storeEntry(i, double(v) * pin.fullScaleVolts / pin.fullScaleCountValue());
        // The count from the file is set directly, so it does not depend on a round trip through
        // volts.
        model.setEntryDacCount(i, v);
    }
}

}  // namespace sondeck
