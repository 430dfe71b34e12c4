#pragma once
// Writes a data log: a CSV file (".csv") or the tab-separated text log that
// tuning log viewers read (any other extension).
//
//   CSV   a header row of item names with "Time" first, a row of units, then
//         one row per record: seconds since the log started, then the
//         values; "." decimals, RFC 4180 quoting, CR LF line ends.
//   MSL   a quoted title line, a header row whose first column is "Time", a
//         row of units, one row per record, fields separated by tabs; a
//         marker the user sets is a line "MARK n".
//
// Rows are collected in memory and written out at least every second
// (`kFlushInterval`, also when a row is added after that long) and on close,
// each time pushed to the disk by a thread of its own (a slow disk must not
// freeze the window that logs), so a power cut loses about a second or two.
// A failed write or push to the disk (a full disk, a folder gone) stops the
// log: the file is cut back to the last whole flush known good, so what was
// written stays readable, and `error()` says what happened. The writer never
// throws.
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

#include "platform/append_file.h"

namespace sondeck {

enum class LogFormat { Csv, Msl };

// ".csv" (any case) is CSV; everything else is the tab-separated log.
LogFormat logFormatForPath(const QString& path);

// `path` when no file is there; otherwise the first free "name-1.ext",
// "name-2.ext", ... beside it, so an existing log is never overwritten.
QString freeLogPath(const QString& path);

struct LogColumn {
    QString name;
    QString unit;
    int decimals = 0;
};

class LogWriter {
public:
    using Clock = AppendFile::Clock;
    static constexpr std::chrono::milliseconds kFlushInterval = AppendFile::kFlushInterval;

    // Creates `path` (it must not exist: see freeLogPath) and writes the head
    // lines. False with `error()` set when the file cannot be made.
    bool open(const QString& path, LogFormat format, const QString& title, std::vector<LogColumn> columns,
              Clock::time_point now = Clock::now());
    // The same log written into `sink` instead of a file (no disk in the
    // loop: for checking what a log holds). `sink` must outlive the log.
    bool openBuffer(QByteArray* sink, LogFormat format, const QString& title, std::vector<LogColumn> columns,
                    Clock::time_point now = Clock::now());
    bool isOpen() const { return file_.isOpen(); }
    // One record: `seconds` since the start, a value per column (an empty
    // cell where there is none). False once the log has failed.
    bool writeRow(double seconds, const std::vector<std::optional<double>>& values,
                  Clock::time_point now = Clock::now());
    // A marker line (tab-separated log only; a CSV file keeps its shape and
    // takes no line). False once the log has failed.
    bool writeMark(int number, Clock::time_point now = Clock::now());
    // Writes out what is collected when a flush is due; call it at least
    // every second while the log is open.
    bool flushIfDue(Clock::time_point now = Clock::now());
    // Writes out everything and closes. False when the last write failed.
    bool close();

    bool failed() const { return !error_.isEmpty() || file_.failed(); }
    QString error() const;
    QString path() const { return path_; }
    LogFormat format() const { return format_; }
    long long rowsWritten() const { return rows_; }
    long long marksWritten() const { return marks_; }

    // One CSV field as RFC 4180 wants it: quoted (quotes doubled) when it
    // holds a comma, a quote or a line break.
    static QString csvField(const QString& text);

private:
    void reset(const QString& path, LogFormat format, std::vector<LogColumn> columns);
    bool begin(const QString& title, Clock::time_point now);  // the head lines
    void appendLine(const QStringList& fields);

    AppendFile file_;
    QString path_;
    LogFormat format_ = LogFormat::Msl;
    std::vector<LogColumn> columns_;
    QString error_;  // why the file could not be made
    long long rows_ = 0;
    long long marks_ = 0;
};

}  // namespace sondeck
