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
#include <QBuffer>
#include <QFile>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sondeck {

class DiskSyncer;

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
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFlushInterval{1000};
    // A buffer this full is written out at once.
    static constexpr std::size_t kBufferLimit = 256 * 1024;

    LogWriter();
    ~LogWriter();  // closes (flushes) an open log
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Creates `path` (it must not exist: see freeLogPath) and writes the head
    // lines. False with `error()` set when the file cannot be made.
    bool open(const QString& path, LogFormat format, const QString& title, std::vector<LogColumn> columns,
              Clock::time_point now = Clock::now());
    // The same log written into `sink` instead of a file (no disk in the
    // loop: for checking what a log holds). `sink` must outlive the log.
    bool openBuffer(QByteArray* sink, LogFormat format, const QString& title, std::vector<LogColumn> columns,
                    Clock::time_point now = Clock::now());
    bool isOpen() const { return file_.isOpen() || memory_.isOpen(); }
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

    bool failed() const { return !error_.isEmpty(); }
    QString error() const { return error_; }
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
    bool flush(Clock::time_point now);
    void appendLine(const QStringList& fields);
    // Stops the log; the file is cut back to `keep` bytes (default: what
    // the last flush wrote whole).
    void fail(const QString& why, std::optional<qint64> keep = std::nullopt);

    QFile file_;
    QBuffer memory_;  // instead of file_ after openBuffer()
    QString path_;
    LogFormat format_ = LogFormat::Msl;
    std::vector<LogColumn> columns_;
    std::string buffer_;
    qint64 flushedSize_ = 0;  // bytes of the file known good
    std::unique_ptr<DiskSyncer> syncer_;  // while a file is open
    Clock::time_point lastFlush_{};
    QString error_;
    long long rows_ = 0;
    long long marks_ = 0;
};

}  // namespace sondeck
