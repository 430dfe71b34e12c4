#include "frames/log_writer.h"

#include <QFileInfo>
#include <QStringList>

#include <charconv>
#include <cmath>

#include "platform/disk_syncer.h"

namespace sondeck {

namespace {

constexpr char kLineEnd[] = "\r\n";

void appendNumber(std::string& out, double value, int decimals)
{
    if (!std::isfinite(value))
        return;  // an empty cell rather than "inf" that no reader takes
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (r.ec == std::errc())
        out.append(text, r.ptr);
}

}  // namespace

LogFormat logFormatForPath(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0 ? LogFormat::Csv
                                                                                            : LogFormat::Msl;
}

QString freeLogPath(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? info.filePath() : info.filePath().chopped(suffix.size() + 1);
    for (int n = 1; n < 100000; ++n) {
        const QString candidate = base + QStringLiteral("-%1").arg(n) + (suffix.isEmpty() ? QString() : u'.' + suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

QString LogWriter::csvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

LogWriter::LogWriter() = default;

LogWriter::~LogWriter()
{
    close();
}

void LogWriter::appendLine(const QStringList& fields)
{
    QStringList shown = fields;
    if (format_ == LogFormat::Csv) {
        for (QString& f : shown)
            f = csvField(f);
    }
    buffer_ += shown.join(format_ == LogFormat::Csv ? u',' : u'\t').toUtf8().toStdString();
    buffer_ += kLineEnd;
}

void LogWriter::reset(const QString& path, LogFormat format, std::vector<LogColumn> columns)
{
    close();
    error_.clear();
    rows_ = 0;
    marks_ = 0;
    buffer_.clear();
    flushedSize_ = 0;
    path_ = path;
    format_ = format;
    columns_ = std::move(columns);
}

bool LogWriter::open(const QString& path, LogFormat format, const QString& title, std::vector<LogColumn> columns,
                     Clock::time_point now)
{
    reset(path, format, std::move(columns));
    file_.setFileName(path);
    // NewOnly: an existing file is never overwritten, even one made between
    // choosing the name and opening it.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        error_ = QStringLiteral("Could not create the log file %1: %2").arg(path, file_.errorString());
        return false;
    }
    syncer_ = std::make_unique<DiskSyncer>(file_.handle());
    return begin(title, now);
}

bool LogWriter::openBuffer(QByteArray* sink, LogFormat format, const QString& title, std::vector<LogColumn> columns,
                           Clock::time_point now)
{
    reset(QString(), format, std::move(columns));
    sink->clear();
    memory_.setBuffer(sink);
    if (!memory_.open(QIODevice::WriteOnly)) {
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
        t.replace(u'"', u'\'');
        buffer_ += ('"' + t + '"').toUtf8().toStdString();
        buffer_ += kLineEnd;
    }
    appendLine(names);
    appendLine(units);
    return flush(now);
}

bool LogWriter::writeRow(double seconds, const std::vector<std::optional<double>>& values, Clock::time_point now)
{
    if (!isOpen())
        return false;
    const char separator = format_ == LogFormat::Csv ? ',' : '\t';
    appendNumber(buffer_, seconds, 3);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        buffer_ += separator;
        if (i < values.size() && values[i])
            appendNumber(buffer_, *values[i], columns_[i].decimals);
    }
    buffer_ += kLineEnd;
    ++rows_;
    if (buffer_.size() >= kBufferLimit)
        return flush(now);
    return flushIfDue(now);
}

bool LogWriter::writeMark(int number, Clock::time_point now)
{
    if (!isOpen())
        return false;
    if (format_ == LogFormat::Msl) {
        buffer_ += "MARK " + std::to_string(number) + kLineEnd;
        ++marks_;
    }
    return flushIfDue(now);
}

bool LogWriter::flushIfDue(Clock::time_point now)
{
    if (!isOpen())
        return !failed();
    if (now - lastFlush_ < kFlushInterval)
        return true;
    return flush(now);
}

bool LogWriter::flush(Clock::time_point now)
{
    lastFlush_ = now;
    if (buffer_.empty())
        return true;
    QIODevice& out = memory_.isOpen() ? static_cast<QIODevice&>(memory_) : file_;
    const qint64 written = out.write(buffer_.data(), qint64(buffer_.size()));
    if (written != qint64(buffer_.size())) {
        fail(out.errorString());
        return false;
    }
    flushedSize_ += written;
    buffer_.clear();
    // On the disk, not only in the system's cache: a power cut keeps it.
    // The push runs on the syncer's thread; one that failed stops the log
    // at the next flush, cut back to what is known to be on the disk.
    if (syncer_) {
        if (const QString why = syncer_->failure(); !why.isEmpty()) {
            fail(why, syncer_->syncedSize());
            return false;
        }
        syncer_->request(flushedSize_);
    }
    return true;
}

void LogWriter::fail(const QString& why, std::optional<qint64> keep)
{
    error_ = QStringLiteral("Logging stopped: could not write to %1: %2. The rows written before are kept.")
                 .arg(path_, why);
    // A half-written line would spoil the file for a reader: cut it back to
    // what the last flush wrote whole.
    const qint64 size = keep.value_or(flushedSize_);
    if (memory_.isOpen()) {
        memory_.buffer().truncate(size);
        memory_.close();
    } else {
        syncer_.reset();
        file_.resize(size);
        file_.close();
    }
    flushedSize_ = size;
    buffer_.clear();
}

bool LogWriter::close()
{
    if (!isOpen())
        return !failed();
    bool ok = flush(Clock::now());
    // The last rows on the disk before the log counts as closed.
    if (ok && syncer_ && !syncer_->finish()) {
        fail(syncer_->failure(), syncer_->syncedSize());
        ok = false;
    }
    syncer_.reset();
    if (file_.isOpen())
        file_.close();
    if (memory_.isOpen())
        memory_.close();
    return ok;
}

}  // namespace sondeck
