#pragma once
// Pushes a file's written bytes to the disk (fdatasync) on a thread of its
// own, so that a slow disk never holds the thread that writes: on a laptop
// or a virtual machine one sync can take hundreds of milliseconds, which on
// the window's thread is a frozen window.
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace sondeck {

class DiskSyncer {
public:
    // Works on its own duplicate of `fd`, so the caller may close its own
    // descriptor whenever it likes after `finish`.
    explicit DiskSyncer(int fd);
    ~DiskSyncer();  // waits for a sync under way, then stops
    DiskSyncer(const DiskSyncer&) = delete;
    DiskSyncer& operator=(const DiskSyncer&) = delete;

    // Asks for everything written so far, `size` bytes of the file, to be
    // pushed to the disk; returns at once. Requests made while a sync runs
    // are served by one more sync after it.
    void request(long long size);
    // Waits until every request has been served; true when all is on the
    // disk (a file system that cannot sync, EINVAL or EROFS, counts as done).
    bool finish();
    // The size of the file last known to be on the disk whole.
    long long syncedSize() const;
    // Why a sync failed; empty while none did.
    QString failure() const;

private:
    void run();

    int fd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable served_;
    long long requested_ = 0;   // size asked for
    long long synced_ = 0;      // size on the disk
    bool pending_ = false;      // a request not yet taken
    bool busy_ = false;         // a sync under way
    bool stop_ = false;
    QString failure_;
    std::thread thread_;
};

}  // namespace sondeck
