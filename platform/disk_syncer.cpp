/*
 * Runs one thread that sleeps until a size is requested, syncs the descriptor with the mutex
 * released, then records the size reached or the failure. request and finish work with it through
 * fields shared under that mutex: wake_ signals work or a stop, served_ the end of a sync.
 */
#include "platform/disk_syncer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sondeck {

DiskSyncer::DiskSyncer(int fd) : fd_(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1)
{
    if (fd_ < 0) {
        failure_ = QStringLiteral("the file cannot be pushed to the disk: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    thread_ = std::thread([this] { run(); });
}

DiskSyncer::~DiskSyncer()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

void DiskSyncer::request(long long size)
{
    {
        std::lock_guard lock(mutex_);
        requested_ = std::max(requested_, size);
        pending_ = true;
    }
    wake_.notify_one();
}

bool DiskSyncer::finish()
{
    std::unique_lock lock(mutex_);
    // A failure ends the wait too: the thread has left its loop by then and would never take a
    // pending request.
    served_.wait(lock, [this] { return (!pending_ && !busy_) || stop_ || fd_ < 0 || !failure_.isEmpty(); });
    return failure_.isEmpty() && synced_ >= requested_;
}

long long DiskSyncer::syncedSize() const
{
    std::lock_guard lock(mutex_);
    return synced_;
}

QString DiskSyncer::failure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

void DiskSyncer::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // A stop still serves what was asked for: close() waits for it.
        wake_.wait(lock, [this] { return pending_ || stop_; });
        if (!pending_)
            return;
        pending_ = false;
        busy_ = true;
        // Taken before the sync starts: if 100 was requested and 150 comes in meanwhile, only 100
        // is recorded, and the next round covers 150.
        const long long size = requested_;
        lock.unlock();
        const bool ok = ::fdatasync(fd_) == 0 || errno == EINVAL || errno == EROFS;
        // Saved before locking, which could change errno.
        const int error = errno;
        lock.lock();
        busy_ = false;
        if (ok)
            synced_ = std::max(synced_, size);
        else if (failure_.isEmpty())
            failure_ = QString::fromLocal8Bit(std::strerror(error));
        served_.notify_all();
        if (!ok)
            return;
    }
}

}  // namespace sondeck
