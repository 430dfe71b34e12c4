#include "platform/append_file.h"

#include "platform/atomic_file.h"
#include "platform/disk_syncer.h"

namespace sondeck {

AppendFile::AppendFile() = default;

AppendFile::~AppendFile()
{
    close();
}

void AppendFile::reset(const QString& path)
{
    close();
    failure_.clear();
    buffer_.clear();
    flushedSize_ = 0;
    path_ = path;
}

bool AppendFile::open(const QString& path, Clock::time_point now)
{
    reset(path);
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        failure_ = file_.errorString();
        return false;
    }
    syncer_ = std::make_unique<DiskSyncer>(file_.handle());
    lastFlush_ = now;
    return true;
}

bool AppendFile::openBuffer(QByteArray* sink, Clock::time_point now)
{
    reset(QString());
    sink->clear();
    memory_.setBuffer(sink);
    if (!memory_.open(QIODevice::WriteOnly)) {
        failure_ = QStringLiteral("could not open the buffer");
        return false;
    }
    lastFlush_ = now;
    return true;
}

bool AppendFile::flushIfDue(Clock::time_point now)
{
    if (!isOpen())
        return !failed();
    if (buffer_.size() < kBufferLimit && now - lastFlush_ < kFlushInterval)
        return true;
    return flush(now);
}

bool AppendFile::flush(Clock::time_point now)
{
    if (!isOpen())
        return !failed();
    lastFlush_ = now;
    if (buffer_.empty())
        return true;
    QIODevice& out = memory_.isOpen() ? static_cast<QIODevice&>(memory_) : file_;
    if (!writeAll(out, buffer_.data(), qint64(buffer_.size()))) {
        fail(out.errorString());
        return false;
    }
    const qint64 written = qint64(buffer_.size());
    flushedSize_ += written;
    buffer_.clear();
    // On the disk, not only in the system's cache: a power cut keeps it.
    // The push runs on the syncer's thread; one that failed stops the file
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

void AppendFile::fail(const QString& why, std::optional<qint64> keep)
{
    failure_ = why.isEmpty() ? QStringLiteral("write failed") : why;
    // A half-written line or record would spoil the file for a reader: cut
    // it back to what the last flush wrote whole.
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

bool AppendFile::close()
{
    if (!isOpen())
        return !failed();
    bool ok = flush(Clock::now());
    // The last bytes on the disk before the file counts as closed.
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
