#pragma once
// A new file that grows while something runs (a data log, a recording) and
// must survive a crash, a power cut or a full disk:
//
// - it is created new: an existing file of that name is never overwritten,
//   even one made between choosing the name and opening it;
// - what the owner appends is collected in memory and written out at least
//   every `kFlushInterval` (or at once when `kBufferLimit` is reached), then
//   pushed to the disk by a thread of its own (a slow disk must not freeze
//   the thread that writes);
// - a failed write or push stops the file: it is cut back to the last whole
//   flush known good, so what was written stays readable, and `failure()`
//   says why.
//
// The owner appends whole lines or records only, so a cut-back file always
// ends on a boundary of its own.
#include <QBuffer>
#include <QFile>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace sondeck {

class DiskSyncer;

class AppendFile {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFlushInterval{1000};
    static constexpr std::size_t kBufferLimit = 256 * 1024;

    AppendFile();
    ~AppendFile();  // closes (flushes) an open file
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Creates `path`, which must not exist. False with `failure()` (the
    // system's words) when it cannot be made.
    bool open(const QString& path, Clock::time_point now = Clock::now());
    // The same into `sink` instead of a file (no disk in the loop: for
    // checking what was written). `sink` must outlive the file.
    bool openBuffer(QByteArray* sink, Clock::time_point now = Clock::now());
    bool isOpen() const { return file_.isOpen() || memory_.isOpen(); }

    // Where the owner appends; written out by the flushes.
    std::string& buffer() { return buffer_; }
    // Writes out when the buffer is full or a flush is due. False once the
    // file has failed.
    bool flushIfDue(Clock::time_point now = Clock::now());
    // Writes out now. False once the file has failed.
    bool flush(Clock::time_point now = Clock::now());
    // Writes out everything, waits for it to be on the disk and closes.
    // False when that failed.
    bool close();

    bool failed() const { return !failure_.isEmpty(); }
    QString failure() const { return failure_; }
    QString path() const { return path_; }
    // Bytes written out whole so far.
    qint64 flushedSize() const { return flushedSize_; }

private:
    void reset(const QString& path);
    // Stops the file; it is cut back to `keep` bytes (default: what the
    // last flush wrote whole).
    void fail(const QString& why, std::optional<qint64> keep = std::nullopt);

    QFile file_;
    QBuffer memory_;  // instead of file_ after openBuffer()
    QString path_;
    std::string buffer_;
    qint64 flushedSize_ = 0;  // bytes of the file known good
    std::unique_ptr<DiskSyncer> syncer_;  // while a file is open
    Clock::time_point lastFlush_{};
    QString failure_;
};

}  // namespace sondeck
