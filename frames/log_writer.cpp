/*
 * Builds the text of a data log in the buffer of an append file, which decides when that text
 * reaches the disk. Opening resets the state of the previous log, opens the file or sink and then
 * writes the head lines, so rows and marks find a log whose columns are already fixed. Rows and
 * marks go into the same buffer and report failure through the result of the flush that follows
 * them.
 */
#include "frames/log_writer.h"

#include <QFileInfo>
#include <QStringList>

#include <charconv>
#include <cmath>


namespace sondeck {

namespace {

constexpr char kLineEnd[] = "\r\n";

void appendNumber(std::string& out, double value, int decimals)
{
    if (!std::isfinite(value))
        return;  // an empty cell rather than "inf" that no reader takes
    // A value too long for 64 characters, such as 1e300 in fixed form, makes to_chars fail and
    // leaves the cell empty as well. The decimal point is "." whatever the locale; 12.3456 with 2
    // decimals gives "12.35".
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (r.ec == std::errc())
        out.append(text, r.ptr);
}

}  // namespace

LogFormat logFormatForPath(const QString& path)
{
    // Only the part after the last dot counts, so "run.csv.txt" is a tab-separated log.
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0 ? LogFormat::Csv
                                                                                            : LogFormat::Msl;
}

QString freeLogPath(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // The extra 1 takes off the dot too: "logs/Log.txt" gives the base "logs/Log" and the first
    // candidate "logs/Log-1.txt".
    const QString base = suffix.isEmpty() ? info.filePath() : info.filePath().chopped(suffix.size() + 1);
    for (int n = 1; n < 100000; ++n) {
        const QString candidate = base + QStringLiteral("-%1").arg(n) + (suffix.isEmpty() ? QString() : u'.' + suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    // With 99999 numbered names taken the result is empty, which callers must tell apart from a
    // path.
    return {};
}

QString LogWriter::csvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, otherwise the outer pair would be
    // doubled with them.
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

void LogWriter::appendLine(const QStringList& fields)
{
    QStringList shown = fields;
    if (format_ == LogFormat::Csv) {
        for (QString& f : shown)
            f = csvField(f);
    }
    file_.buffer() += shown.join(format_ == LogFormat::Csv ? u',' : u'\t').toUtf8().toStdString();
    file_.buffer() += kLineEnd;
}

void LogWriter::reset(const QString& path, LogFormat format, std::vector<LogColumn> columns)
{
    // Closing comes first, so a log still open is finished before its path, columns and counts are
    // replaced.
    file_.close();
    error_.clear();
    rows_ = 0;
    marks_ = 0;
    path_ = path;
    format_ = format;
    columns_ = std::move(columns);
}

QString LogWriter::error() const
{
    // The creation message wins over the one below, which speaks of rows already written and would
    // be wrong for a file that was never made.
    if (!error_.isEmpty())
        return error_;
    if (file_.failed())
        return QStringLiteral("Logging stopped: could not write to %1: %2. The rows written before are kept.")
            .arg(path_, file_.failure());
    return {};
}

bool LogWriter::open(const QString& path, LogFormat format, const QString& title, std::vector<LogColumn> columns,
                     Clock::time_point now)
{
    reset(path, format, std::move(columns));
    if (!file_.open(path, now)) {
        error_ = QStringLiteral("Could not create the log file %1: %2").arg(path, file_.failure());
        return false;
    }
    return begin(title, now);
}

bool LogWriter::openBuffer(QByteArray* sink, LogFormat format, const QString& title, std::vector<LogColumn> columns,
                           Clock::time_point now)
{
    reset(QString(), format, std::move(columns));
    if (!file_.openBuffer(sink, now)) {
        error_ = QStringLiteral("Could not open the log buffer");
        return false;
    }
    return begin(title, now);
}

bool LogWriter::begin(const QString& title, Clock::time_point now)
{
    QStringList names{QStringLiteral("Time")};
    QStringList units{QStringLiteral("s")};
    for (const LogColumn& c : columns_) {
        names << c.name;
        units << c.unit;
    }
    if (format_ == LogFormat::Msl) {
        QString t = title;
        // The title stands in double quotes, so those inside it become apostrophes: Run "A" is
        // written as "Run 'A'".
        t.replace(u'"', u'\'');
        file_.buffer() += ('"' + t + '"').toUtf8().toStdString();
        file_.buffer() += kLineEnd;
    }
    appendLine(names);
    appendLine(units);
    // The head is flushed at once, so a disk that takes no data makes the opening fail, not a
    // later row.
    return file_.flush(now);
}

bool LogWriter::writeRow(double seconds, const std::vector<std::optional<double>>& values, Clock::time_point now)
{
    if (!isOpen())
        return false;
    std::string& out = file_.buffer();
    const char separator = format_ == LogFormat::Csv ? ',' : '\t';
    appendNumber(out, seconds, 3);
    // The loop runs over the columns, not the values, so the cell count stays that of the header.
    // Three columns of one decimal with the values 1.5 and none at 2 seconds give "2.000,1.5,," in
    // CSV.
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        out += separator;
        if (i < values.size() && values[i])
            appendNumber(out, *values[i], columns_[i].decimals);
    }
    out += kLineEnd;
    ++rows_;
    return file_.flushIfDue(now);
}

bool LogWriter::writeMark(int number, Clock::time_point now)
{
    if (!isOpen())
        return false;
    // For CSV the mark is neither written nor counted, yet the result still tells whether the log
    // works.
    if (format_ == LogFormat::Msl) {
        file_.buffer() += "MARK " + std::to_string(number) + kLineEnd;
        ++marks_;
    }
    return file_.flushIfDue(now);
}

bool LogWriter::flushIfDue(Clock::time_point now)
{
    return file_.flushIfDue(now);
}

bool LogWriter::close()
{
    return file_.close();
}

}  // namespace sondeck
