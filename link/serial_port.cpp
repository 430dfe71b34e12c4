#include "link/serial_port.h"

#include <QFileInfo>
#include <QMap>
#include <QMetaObject>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include "link/loopback_ring.h"
#include "link/network_line.h"
#include "settings/port_map.h"
#include "link/port_list.h"
#include "platform/network_address.h"
#include "platform/port_help.h"
#include "platform/serial_device.h"

// There is no serial library to load at run time: QSerialPort is linked in, so
// the start-up failure "DLL Library Lookup Failure" cannot happen and has no
// code path. A port that cannot be opened is reported when it is chosen.

namespace sondeck {

namespace {

constexpr qint32 kLinkBaud = 19200;
constexpr qint32 kLssBaud = 1200;
// How long closing a port waits for bytes still being sent.
constexpr std::chrono::milliseconds kCloseDrain{1000};
// Received bytes nobody reads are kept up to this many; older ones are dropped.
constexpr size_t kReceiveLimit = size_t(1) << 20;
// Bytes waiting to go out are kept up to this many (34 s at 1200 baud, more
// than any procedure queues at once); a sender faster than the line has
// further writes dropped, as a full transmit queue would drop them.
constexpr qint64 kTransmitLimit = 64 * 1024;
// After a passing read error, how long until the port watches for input
// again (Qt stops watching after some of them). A short pause keeps a reader
// that holds the line (a stopped process) from making the error recur at once.
constexpr std::chrono::milliseconds kRewatchDelay{10};
// While nobody waits for a reply, a serial device hands its bytes over in
// batches: Qt's reader is held off (its buffer, limited to one byte, holds a
// placeholder), so the line no longer wakes the I/O thread, which takes what
// the driver gathered every kBatchPeriod. A live line then wakes the program
// about every kBatchPeriod instead of for every byte. After kQuietTicks
// periods without a byte it goes back to prompt delivery: the next byte
// wakes it.
constexpr std::chrono::milliseconds kBatchPeriod{20};
constexpr int kQuietTicks = 12;

const QString kNoPort = QStringLiteral("no COM port, or not open");
const QString kRingFull = QStringLiteral("No buffer space for Tx characters");
const QString kRingEmpty = QStringLiteral("No buffered characters");



// The I/O thread's context object. A queued call of `drain` only rings its
// door and carries nothing: the work travels through the link's own task
// queue under a std::mutex, a hand-over that ThreadSanitizer can follow
// (Qt's event queue locks are invisible to it, so work handed over through
// them looks like a race).
class IoDoor : public QObject {
    Q_OBJECT
public:
    explicit IoDoor(std::function<void()> onRing) : onRing_(std::move(onRing)) {}
    void ring() { QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection); }

private slots:
    void drain() { onRing_(); }

private:
    const std::function<void()> onRing_;
};

}  // namespace

struct SerialPort::Impl {
    explicit Impl(SerialPort* owner) : q(owner), wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Impl()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    SerialPort* q;

    // The I/O thread and its context object; the QSerialPort is created, used
    // and deleted in that thread only.
    QThread thread;
    IoDoor* io = nullptr;
    QSerialPort* port = nullptr;
    // The network transport, made at the first network port; `ioNetwork`
    // says which of the two the open link uses.
    NetworkLine* net = nullptr;
    bool ioNetwork = false;
    bool ioOpen = false;  // I/O thread only: errors of the line are handled while set
    bool txOverflowReported = false;  // I/O thread only: once per opening
    // I/O thread only: the path the device was opened by (the link resolved),
    // +1 for each opening, a pending look for input after a passing error,
    // and whether other processes holding the device have been named.
    QString ioOpenedPath;
    quint64 ioOpenings = 0;
    bool rewatchPending = false;
    bool sharingReported = false;
    // I/O thread only: how received bytes are handed over (see kBatchPeriod).
    // Prompt: every byte as it comes (a reader waits); Batch: gathered, taken
    // every kBatchPeriod by `batchTimer`; Direct: a procedure owns the link
    // and its waits read the device themselves (see `waitUntil`).
    enum class Delivery { Prompt, Batch, Direct };
    Delivery delivery = Delivery::Prompt;
    QTimer* batchTimer = nullptr;
    int quietTicks = 0;
    bool placeholderHeld = false;  // Qt's one-byte buffer holds our placeholder
    // Readable anywhere: bytes may be gathering in the driver, so a reader
    // that starts waiting asks for prompt delivery (once: `promptAsked`).
    std::atomic<bool> batching{false};
    std::atomic<bool> promptAsked{false};

    // Direct reading. While a procedure owns a serial device's link, Qt's
    // reader is held off as when batching, and the thread that waits for a
    // reply reads the device itself: a reply then wakes that thread once
    // instead of the I/O thread and then the waiter, and a command goes out
    // from the procedure's thread without a hand-over. One thread at a time
    // uses the device so (`directBusy`); the I/O thread hands the device back
    // to Qt, or clears it, only once that use has ended, and `wakeFd` ends a
    // blocked poll at once (abort, shutdown, the I/O thread's turn).
    std::atomic<bool> direct{false};   // set and cleared by the I/O thread
    int directFd = -1;                 // written by the I/O thread under `mutex`; valid while `direct`
    bool directBusy = false;           // guarded by `mutex`
    bool directHeld = false;           // guarded by `mutex`: the I/O thread's turn
    int wakeFd = -1;
    std::atomic<quint64> directRuns{0};  // runs of bytes read so (diagnostics)
    // Writes handed to the I/O thread, and how many of them have left Qt's
    // buffer: a direct write goes out only when all have, so it cannot pass
    // an earlier write.
    std::atomic<quint64> writesPosted{0};
    std::atomic<quint64> writesSettled{0};
    quint64 ioWritesRun = 0;  // I/O thread only

    // Received bytes, the loopback ring and every wait: guarded by `mutex`;
    // `changed` is notified whenever one of them may have a reason to wake.
    mutable std::mutex mutex;
    std::mutex tapMutex;  // held while the tap runs, so that replacing it waits
    SerialPort::ReceiveTap tap;
    std::atomic<bool> tapSet{false};  // so that a read without a tap takes no lock
    std::condition_variable changed;
    std::deque<uint8_t> rx;
    LoopbackRing ring;
    bool loopback = false;
    bool abort = false;
    bool closing = false;     // the destructor runs: every wait ends
    quint64 linkEpoch = 0;    // +1 whenever the open port closes or is lost
    int waiters = 0;
    // Of the waiters, those waiting for line feeds (`takePortLines`): bytes
    // without one need not wake them.
    int lineWaiters = 0;
    bool ringFullReported = false;
    bool ringEmptyReported = false;
    // Set when `dataArrived` has been emitted and nobody has emptied the
    // queue since: further arrivals need no signal of their own, so a line
    // that delivers byte by byte wakes the reader once per drain, not per byte.
    bool arrivalSignalled = false;
    // Clears asked for and not yet done by the I/O thread: the received
    // bytes count as none until they are (see `clearAndSendLine`).
    int clearsPending = 0;

    // Name and device of the link port, readable from any thread.
    mutable std::mutex stateMutex;
    QString name;
    QString path;
    std::atomic<bool> open{false};
    std::atomic<quint64> errorReports{0};

    // Work for the I/O thread, run in the order queued. Once the thread has
    // run its last task (shutdown), tasks are dropped instead of queued.
    std::mutex ioTasksMutex;
    std::deque<std::function<void()>> ioTasks;
    bool ioStopped = false;
    // Fulfilled by the I/O thread as it ends: whatever that thread did
    // happens before the destructor frees what it used.
    std::promise<void> ioEnded;

    // Runs `fn` in the I/O thread and waits for it; inline when called from
    // that thread. A call dropped at shutdown returns without running.
    template <typename F>
    void runInIo(F&& fn)
    {
        if (QThread::currentThread() == &thread) {
            fn();
            return;
        }
        // The task owns the promise: run, it fulfils it; dropped unrun, it
        // breaks it. Either way the wait below ends.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        {
            std::lock_guard lock(mutex);
            ++waiters;
        }
        postToIo([&fn, done = std::move(done)] {
            fn();
            done->set_value();
        });
        try {
            finished.get();
        } catch (const std::future_error&) {
            // Dropped at shutdown: not run.
        }
        std::lock_guard lock(mutex);
        --waiters;
        if (closing && waiters == 0)
            changed.notify_all();
    }
    // Queues `fn` for the I/O thread; queued calls run in the order posted.
    // False when the thread has ended and `fn` was dropped unrun.
    bool postToIo(std::function<void()> fn)
    {
        bool ring;
        {
            std::lock_guard lock(ioTasksMutex);
            if (ioStopped)
                return false;  // `fn` is dropped here, outside the queue
            ring = ioTasks.empty();
            ioTasks.push_back(std::move(fn));
        }
        // A non-empty queue has a ring pending or a drain under way.
        if (ring)
            io->ring();
        return true;
    }
    // I/O thread: runs the queued tasks until the queue is empty.
    void drainIoTasks()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(ioTasksMutex);
                if (ioTasks.empty())
                    return;
                task = std::move(ioTasks.front());
                ioTasks.pop_front();
            }
            task();
        }
    }
    // I/O thread, last task: later tasks are dropped, and so are any still
    // queued, which wakes their callers.
    void stopIoTasks()
    {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(ioTasksMutex);
            ioStopped = true;
            dropped.swap(ioTasks);
        }
    }

    void setName(const QString& comName, const QString& devicePath)
    {
        std::lock_guard lock(stateMutex);
        name = comName;
        path = devicePath;
    }
    QString currentName() const
    {
        std::lock_guard lock(stateMutex);
        return name;
    }
    QString currentPath() const
    {
        std::lock_guard lock(stateMutex);
        return path;
    }

    // The port is no longer open: waits that were waiting for it end.
    void markClosed()
    {
        {
            std::lock_guard lock(mutex);
            if (!open.exchange(false))
                return;
            ++linkEpoch;
        }
        changed.notify_all();
    }

    // The port's received bytes a reader may take now.
    int portWaitingLocked() const { return clearsPending > 0 ? 0 : int(rx.size()); }
    int waitingLocked() const { return loopback ? ring.count() : portWaitingLocked(); }

    // Takes the next byte from the current source; `notice` receives the text
    // to report (outside the lock) when the empty ring is read.
    uint8_t takeLocked(QString* notice)
    {
        if (loopback) {
            if (auto byte = ring.take()) {
                ringFullReported = false;
                if (ring.count() == 0)
                    arrivalSignalled = false;
                return *byte;
            }
            if (!ringEmptyReported) {
                ringEmptyReported = true;
                *notice = kRingEmpty;
            }
            return 0;
        }
        if (portWaitingLocked() == 0)
            return 0;
        const uint8_t byte = rx.front();
        rx.pop_front();
        if (rx.empty())
            rearmArrivalSignal();
        return byte;
    }

    // The queue was emptied: the next arrival is signalled again, unless a
    // procedure owns the received bytes. Its thousand replies then cost the
    // terminal one signal, and handing the link back re-arms it
    // (`resumeArrivals`).
    void rearmArrivalSignal()
    {
        if (q->rxSuspended.load() == 0)
            arrivalSignalled = false;
    }

    // Blocks until a byte is waiting, the deadline passes, an abort is
    // requested or (not in loopback) the open port goes away. True when a
    // byte is waiting. Called with `lock` held.
    bool waitLocked(std::unique_lock<std::mutex>& lock, Deadline deadline)
    {
        ++waiters;
        if (!loopback && portWaitingLocked() == 0)
            askPrompt();
        const quint64 epoch = linkEpoch;
        const auto done = [&] {
            return waitingLocked() > 0 || abort || closing || (!loopback && linkEpoch != epoch);
        };
        waitUntil(lock, deadline, done, !loopback);
        --waiters;
        if (closing && waiters == 0)
            changed.notify_all();
        return waitingLocked() > 0;
    }

    // Blocks (with `lock` held on `mutex`) until `done()` holds or the
    // deadline passes. While the link reads directly and no other thread
    // uses the device, the waiter reads it itself (`fromDevice`: it waits for
    // the port's bytes, not the loopback ring's); otherwise it waits to be
    // woken by whoever delivers.
    template <typename Done>
    void waitUntil(std::unique_lock<std::mutex>& lock, Deadline deadline, Done done, bool fromDevice)
    {
        while (!done() && !deadline.expired()) {
            if (fromDevice && claimDirectLocked()) {
                const int fd = directFd;
                lock.unlock();
                pollDirect(fd, deadline);
                lock.lock();
                releaseDirectLocked();
            } else if (deadline.isNever()) {
                changed.wait(lock);
            } else {
                changed.wait_until(lock, deadline.at());
            }
        }
    }

    // --- direct reading and writing (any thread; see `direct`) ---------------

    bool claimDirectLocked()
    {
        if (!direct.load(std::memory_order_acquire) || directBusy || directHeld || abort || closing)
            return false;
        directBusy = true;
        return true;
    }
    // The device is free again: the I/O thread may be waiting for it, and
    // another waiter may take over reading.
    void releaseDirectLocked()
    {
        directBusy = false;
        changed.notify_all();
    }
    // Ends a poll on the device at once (its thread then looks at why).
    void kick()
    {
        if (wakeFd < 0)
            return;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    // Waits on the device until bytes come (delivers them), the deadline
    // passes or a kick; called with the device claimed.
    void pollDirect(int fd, Deadline deadline)
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        timespec left{};
        timespec* timeout = nullptr;
        if (!deadline.isNever()) {
            const auto ns = std::max<SteadyClock::duration>(deadline.at() - SteadyClock::now(), {});
            const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(ns).count();
            left.tv_sec = time_t(count / 1'000'000'000);
            left.tv_nsec = long(count % 1'000'000'000);
            timeout = &left;
        }
        if (::ppoll(fds, 2, timeout, nullptr) <= 0)
            return;  // time-out or a signal: the caller looks again
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] const ssize_t taken = ::read(wakeFd, &count, sizeof count);
        }
        // A hung-up or vanished line, or one said to be readable that gives
        // nothing (another reader took the bytes, or the line is going):
        // Qt's reader takes over, meets the same and tells a passing error
        // from a lost device as for any reader.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            directFailed();
        else if ((fds[0].revents & POLLIN) && readDirect(fd) == 0)
            directFailed();
    }

    // Reads what the device holds now, without waiting; called with the
    // device claimed. How many bytes came: 0 when none (the port reads
    // without waiting, so an empty line gives 0 rather than an error), -1
    // on an error, which ends direct use.
    ssize_t readDirect(int fd)
    {
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            ++directRuns;
            deliver(QByteArray(buffer, qsizetype(got)));
        } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
            directFailed();
        }
        return got;
    }

    // Direct use ends; the I/O thread hands the device back to Qt's reader.
    void directFailed()
    {
        direct.store(false, std::memory_order_release);
        postToIo([this] {
            if (delivery == Delivery::Direct)
                ioSetDelivery(Delivery::Prompt);
        });
    }

    // Runs `use(fd)` on the device in the caller's thread, claimed for the
    // time, and says whether it ran: not when the I/O thread reads the device
    // now or another thread uses it, nor (`write`) before every earlier write
    // has left Qt's buffer.
    template <typename Use>
    bool useDirect(bool write, Use use)
    {
        int fd;
        {
            std::lock_guard lock(mutex);
            if (write && writesPosted.load() != writesSettled.load())
                return false;
            if (!claimDirectLocked())
                return false;
            fd = directFd;
        }
        use(fd);
        std::lock_guard lock(mutex);
        releaseDirectLocked();
        return true;
    }

    // Takes what the device holds now into the queue when a procedure reads
    // it directly and nobody else does (a look without a wait).
    void readDirectNow()
    {
        useDirect(false, [this](int fd) { readDirect(fd); });
    }

    // Drops what the driver holds and what is queued; called with the device
    // claimed (or by the I/O thread in its turn).
    void clearDirect(int fd)
    {
        std::lock_guard lock(mutex);
        ::tcflush(fd, TCIFLUSH);
        rx.clear();
        rearmArrivalSignal();
    }

    // Writes from the caller's thread without waiting; what the line cannot
    // take at once goes through the I/O thread, after which direct writes
    // wait until it has gone. Called with the device claimed.
    void writeDirect(int fd, const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (wrote > 0)
                done += wrote;
            else if (!(wrote < 0 && errno == EINTR))
                break;
        }
        if (done < bytes.size())
            postWrite(bytes.mid(done));
    }

    // Hands a write to the I/O thread (in order with every other write).
    void postWrite(const QByteArray& bytes)
    {
        ++writesPosted;
        if (!postToIo([this, bytes] { ioWrite(bytes); }))
            --writesPosted;  // the I/O thread has ended: nothing was sent
    }

    // I/O thread: its turn on the device while direct use goes on (a clear).
    void ioHoldDirect()
    {
        std::unique_lock lock(mutex);
        directHeld = true;
        kick();
        changed.wait(lock, [this] { return !directBusy; });
    }
    void ioReleaseHold()
    {
        {
            std::lock_guard lock(mutex);
            directHeld = false;
        }
        changed.notify_all();
    }

    // --- I/O thread ----------------------------------------------------------

    void ioCreatePort()
    {
        if (port)
            return;
        port = new QSerialPort(io);
        QObject::connect(port, &QSerialPort::readyRead, io, [this] { ioRead(); });
        QObject::connect(port, &QSerialPort::bytesWritten, io, [this] { ioSettleWrites(); });
        batchTimer = new QTimer(io);
        batchTimer->setInterval(kBatchPeriod);
        batchTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(batchTimer, &QTimer::timeout, io, [this] { ioBatchTick(); });
        QObject::connect(port, &QSerialPort::errorOccurred, io,
                         [this](QSerialPort::SerialPortError error) { ioError(error); });
    }

    void ioRead()
    {
        // Batching or direct, Qt's buffer is full and the driver holds the bytes.
        if (delivery != Delivery::Prompt)
            return;
        const bool forAWaiter = deliver(ioNetwork ? net->readAll() : port->readAll());
        // A byte after a quiet spell: batches again while nobody waits. Bytes
        // a reader waited for (a reply) do not start batching: its next
        // command's reply would only have to end it again.
        if (!forAWaiter && ioBatchWanted())
            ioSetDelivery(Delivery::Batch);
    }

    // Qt holds bytes of the line besides the placeholder (something emptied
    // its buffer): they are older than the driver's, so batching must end.
    bool ioQtHoldsBytes() const { return port->bytesAvailable() > (placeholderHeld ? 1 : 0); }

    // Whether received bytes may gather: a serial device nobody waits on.
    bool ioBatchWanted()
    {
        if (!ioOpen || ioNetwork || !port || q->rxSuspended.load() != 0)
            return false;
        std::lock_guard lock(mutex);
        return waiters == 0;
    }

    void ioSetDelivery(Delivery wanted)
    {
        if (wanted != Delivery::Prompt && !(ioOpen && !ioNetwork && port))
            wanted = Delivery::Prompt;
        const Delivery was = std::exchange(delivery, wanted);
        batching = wanted == Delivery::Batch;
        promptAsked = false;
        quietTicks = 0;
        if (wanted == was)
            return;
        if (was == Delivery::Direct)
            ioStopDirect();
        if (was != Delivery::Prompt)
            ioResumeQtReader();
        if (wanted == Delivery::Prompt)
            return;
        // What Qt holds goes first; then the placeholder fills its buffer,
        // and Qt stops watching the line at its next byte.
        deliver(port->readAll());
        port->setReadBufferSize(1);
        port->ungetChar('\0');
        placeholderHeld = true;
        if (wanted == Delivery::Batch) {
            batchTimer->start();
            return;
        }
        {
            std::lock_guard lock(mutex);
            directFd = int(port->handle());
        }
        direct.store(true, std::memory_order_release);
        changed.notify_all();  // a waiter may now read the device itself
    }

    // Qt reads every byte again; what gathered meanwhile is passed on in the
    // order it came.
    void ioResumeQtReader()
    {
        batchTimer->stop();
        if (!port)
            return;
        if (std::exchange(placeholderHeld, false) && port->isOpen()) {
            char placeholder;
            port->getChar(&placeholder);
        }
        if (ioOpen && !ioNetwork) {
            QByteArray bytes = port->readAll();
            bytes += takeDriverInput(int(port->handle()));
            deliver(bytes);
        }
        port->setReadBufferSize(0);
    }

    // Direct use ends: waits until no thread uses the device (a poll is
    // kicked), so that Qt may read it again or it may be closed.
    void ioStopDirect()
    {
        direct.store(false, std::memory_order_release);
        kick();
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !directBusy; });
        directFd = -1;
    }

    // A procedure took the link (or handed it back): its waits read a serial
    // device themselves while it holds it.
    void ioFollowLease()
    {
        const bool held = q->rxSuspended.load() != 0;
        if (held && delivery != Delivery::Direct)
            ioSetDelivery(Delivery::Direct);
        else if (!held && delivery == Delivery::Direct)
            ioSetDelivery(Delivery::Prompt);
    }

    // Every kBatchPeriod while batching: takes what the driver gathered, and
    // goes back to prompt delivery when the line is quiet or a reader waits.
    void ioBatchTick()
    {
        if (delivery != Delivery::Batch)
            return;
        if (!ioBatchWanted()) {
            ioSetDelivery(Delivery::Prompt);
            return;
        }
        if (ioQtHoldsBytes()) {
            ioSetDelivery(Delivery::Prompt);
            return;
        }
        const QByteArray bytes = takeDriverInput(int(port->handle()));
        if (!bytes.isEmpty()) {
            quietTicks = 0;
            deliver(bytes);
        } else if (++quietTicks >= kQuietTicks) {
            ioSetDelivery(Delivery::Prompt);
        }
    }

    // A reader waits or a procedure took the link: no byte may gather.
    void askPrompt()
    {
        if (batching.load() && !promptAsked.exchange(true))
            postToIo([this] {
                if (delivery == Delivery::Batch && !ioBatchWanted())
                    ioSetDelivery(Delivery::Prompt);
                promptAsked = false;
            });
    }

    // Queues received bytes and wakes whoever waits for them; true when
    // somebody was waiting.
    bool deliver(const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return false;
        if (tapSet.load(std::memory_order_acquire)) {
            std::lock_guard lock(tapMutex);
            if (tap)
                tap(bytes, std::chrono::steady_clock::now());
        }
        bool waited;
        bool signal;
        bool wake;
        {
            std::lock_guard lock(mutex);
            rx.insert(rx.end(), bytes.cbegin(), bytes.cend());
            if (rx.size() > kReceiveLimit)
                rx.erase(rx.begin(), rx.begin() + std::ptrdiff_t(rx.size() - kReceiveLimit));
            // With loopback on, the reader takes from the ring: these bytes
            // must not use up the signal the ring's next byte needs.
            signal = !loopback && !std::exchange(arrivalSignalled, true);
            wake = waiters > lineWaiters || (lineWaiters > 0 && bytes.contains('\n'));
            waited = waiters > 0;
        }
        if (wake)
            changed.notify_all();
        if (signal)
            emit q->dataArrived();
        return waited;
    }

    void ioError(QSerialPort::SerialPortError error)
    {
        ++errorReports;
        if (!ioOpen || ioNetwork || error == QSerialPort::NoError)
            return;
        switch (error) {
        case QSerialPort::ResourceError:
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
        case QSerialPort::UnknownError:
            break;
        default:
            return;  // time-outs of our own drain, unsupported settings: not fatal
        }
        const DeviceFault fault = classifyLineFailure(int(port->handle()), ioOpenedPath);
        if (fault == DeviceFault::None) {
            // The line is sound: another reader took the bytes first (the
            // read would block or found nothing) or a call was interrupted.
            port->clearError();
            ioPassingError();
            return;
        }
        // A device that has gone keeps reporting its error as long as the port
        // stays open, so close it now and report once.
        ioSetDelivery(Delivery::Prompt);  // no other thread uses it any more
        ioOpen = false;
        port->clearError();
        port->close();
        writesSettled.store(ioWritesRun);
        markClosed();
        const QString comName = currentName();
        const QString message = deviceFaultMessage(fault, comName, currentPath(), {});
        emit q->statusMessage(message, true);
        emit q->portLost(comName, message);
        emit q->linkChanged(comName, false);
    }

    // The network connection ended while open: reported as a lost device is.
    void ioNetworkLost(NetworkFault fault, const QString& detail)
    {
        ++errorReports;
        if (!ioOpen || !ioNetwork)
            return;
        ioOpen = false;
        markClosed();
        const QString comName = currentName();
        const bool known = fault == NetworkFault::Silent || fault == NetworkFault::Other;
        const QString message =
            networkFaultMessage(known ? fault : NetworkFault::Closed, comName, net->address(), detail);
        emit q->statusMessage(message, true);
        emit q->portLost(comName, message);
        emit q->linkChanged(comName, false);
    }

    // A read or write failed but the port stays open. Qt stops watching for
    // input after some of these, so look again shortly. When no other holder
    // of the device was named at opening, one may have opened it since (root
    // is not kept out by the exclusive mode): it is named once.
    void ioPassingError()
    {
        if (!rewatchPending) {
            rewatchPending = true;
            QTimer::singleShot(kRewatchDelay, io, [this, opening = ioOpenings] {
                rewatchPending = false;
                if (ioOpen && opening == ioOpenings)
                    ioRead();  // reading re-arms Qt's watch for input
            });
        }
        if (!std::exchange(sharingReported, true)) {
            const QList<DeviceHolder> holders = otherDeviceHolders(ioOpenedPath);
            if (!holders.isEmpty())
                emit q->statusMessage(sharedDeviceMessage(currentName(), currentPath(), holders), true);
        }
    }

    // Counts a posted write as run, and as settled once Qt's buffer is empty.
    void ioWriteRun()
    {
        ++ioWritesRun;
        ioSettleWrites();
    }
    void ioSettleWrites()
    {
        if (ioNetwork || !port || port->bytesToWrite() == 0)
            writesSettled.store(ioWritesRun);
    }

    void ioWrite(const QByteArray& bytes)
    {
        const auto run = qScopeGuard([this] { ioWriteRun(); });
        if (!ioOpen || (!ioNetwork && !port))
            return;
        const qint64 queued = ioNetwork ? net->bytesToWrite() : port->bytesToWrite();
        if (queued > 0 && queued + bytes.size() > kTransmitLimit) {
            if (!txOverflowReported) {
                txOverflowReported = true;
                emit q->statusMessage(QStringLiteral("%1: more is being sent than the line can carry; "
                                                     "bytes were dropped.")
                                          .arg(currentName()),
                                      true);
            }
            return;
        }
        if (ioNetwork)
            net->write(bytes);
        else
            port->write(bytes);
    }

    void ioClearReceive()
    {
        if (delivery == Delivery::Direct) {
            ioHoldDirect();
            clearDirect(directFd);  // only this thread writes it
            ioReleaseHold();
            return;
        }
        ioSetDelivery(Delivery::Prompt);  // Qt's buffer holds no placeholder now
        if (ioOpen && ioNetwork) {
            net->clearInput();
        } else if (ioOpen && port) {
            port->clear(QSerialPort::Input);
            port->readAll();
        }
        std::lock_guard lock(mutex);
        rx.clear();
        rearmArrivalSignal();
    }

    void ioClose()
    {
        ioSetDelivery(Delivery::Prompt);
        if (net) {
            net->close(ioOpen && ioNetwork ? kCloseDrain : std::chrono::milliseconds(0));
            if (ioNetwork)
                ioOpen = false;
        }
        ioNetwork = false;
        if (!port)
            return;
        const bool wasOpen = ioOpen;
        ioOpen = false;  // errors while draining no longer count as a lost device
        if (wasOpen && port->isOpen()) {
            // Bytes queued just before the close still go out.
            const auto until = SteadyClock::now() + kCloseDrain;
            while (port->bytesToWrite() > 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - SteadyClock::now());
                if (left.count() <= 0 || !port->waitForBytesWritten(int(left.count())))
                    break;
            }
        }
        if (port->isOpen())
            port->close();
        port->clearError();
        writesSettled.store(ioWritesRun);  // a closed port's buffer is empty
    }

    struct OpenResult {
        bool ok = false;
        QSerialPort::SerialPortError error = QSerialPort::NoError;
        QString detail;
        QList<DeviceHolder> holders;  // other processes that had the device open
        // A network port: why it could not be reached (the message is made
        // from it instead of from `error`).
        std::optional<NetworkTrial> network;
    };

    OpenResult ioOpenNetwork(const QString& name, qint32 baud)
    {
        ioClose();
        OpenResult result;
        const std::optional<NetworkAddress> address = parseNetworkAddress(name);
        if (!address) {
            result.network = NetworkTrial{NetworkFault::BadAddress, networkAddressProblem(name)};
            return result;
        }
        if (!net) {
            net = new NetworkLine(io);
            QObject::connect(net, &NetworkLine::readyRead, io, [this] {
                if (ioOpen && ioNetwork)
                    ioRead();
            });
            QObject::connect(net, &NetworkLine::lost, io,
                             [this](NetworkFault fault, const QString& detail) { ioNetworkLost(fault, detail); });
        }
        NetworkTrial failure;
        if (!net->open(*address, baud, &failure)) {
            result.network = failure;
            return result;
        }
        ioOpen = true;
        ioNetwork = true;
        ioOpenedPath = name;
        ++ioOpenings;
        txOverflowReported = false;
        sharingReported = true;
        {
            std::lock_guard lock(mutex);
            rx.clear();
            arrivalSignalled = false;
            open = true;
        }
        // Data that came with the server's answers while opening.
        ioRead();
        result.ok = true;
        return result;
    }

    OpenResult ioOpenDevice(const QString& devicePath, qint32 baud)
    {
        if (isNetworkPortName(devicePath))
            return ioOpenNetwork(devicePath, baud);
        ioClose();
        ioCreatePort();
        OpenResult result;
        // The device is opened by its own path, not by a link to it: Qt names
        // its lock file after the path it opens, so every name of one device
        // must come to the same lock.
        const QString canonical = QFileInfo(devicePath).canonicalFilePath();
        const QString openPath = canonical.isEmpty() ? devicePath : canonical;
        // Who else has it open, looked at before we do: their reads take the
        // replies, and our exclusive mode only keeps out later openers.
        result.holders = otherDeviceHolders(openPath);
        port->setPortName(openPath);
        port->setBaudRate(baud);
        port->setDataBits(QSerialPort::Data8);
        port->setParity(QSerialPort::NoParity);
        port->setStopBits(QSerialPort::OneStop);
        port->setFlowControl(QSerialPort::NoFlowControl);
        if (!port->open(QIODevice::ReadWrite)) {
            result.error = port->error();
            result.detail = port->errorString();
            port->clearError();
            return result;
        }
        requestLowLatency(int(port->handle()));
        port->clear(QSerialPort::AllDirections);
        ioOpen = true;
        ioOpenedPath = openPath;
        ++ioOpenings;
        txOverflowReported = false;
        sharingReported = !result.holders.isEmpty();
        {
            // Marked open here, before any error of the new port can be
            // handled, so that a device lost at once is seen as closed.
            std::lock_guard lock(mutex);
            rx.clear();
            arrivalSignalled = false;
            open = true;
        }
        result.ok = true;
        return result;
    }
};

SerialPort::SerialPort(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this))
{
    d->thread.setObjectName(QStringLiteral("sondeck-link"));
    d->io = new IoDoor([impl = d.get()] { impl->drainIoTasks(); });
    d->io->moveToThread(&d->thread);
    connect(&d->thread, &QThread::finished, d->io, [impl = d.get()] { impl->ioEnded.set_value(); },
            Qt::DirectConnection);
    d->thread.start();
}

SerialPort::~SerialPort()
{
    {
        std::lock_guard lock(d->mutex);
        d->closing = true;
    }
    d->changed.notify_all();
    d->kick();
    d->runInIo([this] {
        d->ioClose();
        delete d->port;
        d->port = nullptr;
        delete d->batchTimer;
        d->batchTimer = nullptr;
        delete d->net;
        d->net = nullptr;
        d->stopIoTasks();
    });
    d->open = false;
    d->thread.quit();
    d->thread.wait();
    d->ioEnded.get_future().wait();
    delete d->io;
    d->io = nullptr;
    // A wait still blocked in another thread has been woken; let it leave
    // before the queue it waits on goes away.
    std::unique_lock lock(d->mutex);
    d->changed.wait(lock, [this] { return d->waiters == 0; });
}

// --- port list and opening ------------------------------------------------------

QList<PortEntry> SerialPort::enumeratePorts(PortMap& map, int highestIndex)
{
    // Listing never opens a device (opening can reset a board), so the open
    // link port stays open and simply appears in the list.
    const QList<PortEntry> list = listPorts(map, highestIndex, systemSerialDevices());
    emit statusMessage(QStringLiteral("COM port count = %1").arg(list.size()), false);
    return list;
}

bool SerialPort::openLinkPort(const QString& comName, const PortMap& map, bool lssBaud)
{
    const QString path = map.pathFor(comName);
    if (path.isEmpty() || comIndexFromName(comName) < 0) {
        closeLinkPort();
        d->setName(comName, {});
        emit statusMessage(QStringLiteral("Opening ") + comName, false);
        if (comIndexFromName(comName) >= 0)
            emit statusMessage(QStringLiteral("%1: no device is mapped to this name. Map it in "
                                              "\"Sondeck.ini\" group \"Ports\", for example "
                                              "%1 = /dev/ttyUSB0.")
                                   .arg(comName),
                               true);
        emit linkChanged(comName, false);
        return false;
    }
    return openDevice(path, comName, lssBaud);
}

bool SerialPort::openDevice(const QString& path, const QString& comName, bool lssBaud)
{
    closeLinkPort();
    d->setName(comName, path);
    emit statusMessage(QStringLiteral("Opening ") + comName, false);

    Impl::OpenResult result;
    d->runInIo([&] { result = d->ioOpenDevice(path, linkBaudFor(lssBaud)); });
    if (!result.ok && result.network) {
        const std::optional<NetworkAddress> address = parseNetworkAddress(path);
        emit statusMessage(address ? networkFaultMessage(result.network->fault, comName, *address,
                                                         result.network->detail)
                                   : result.network->detail,
                           true);
        emit linkChanged(comName, false);
        return false;
    }
    if (!result.ok) {
        const DeviceFault fault = classifyOpenFailure(result.error, deviceAccessError(path));
        emit statusMessage(openFailureMessage(fault, comName, path, result.detail), true);
        emit linkChanged(comName, false);
        return false;
    }
    emit linkChanged(comName, true);
    if (!result.holders.isEmpty())
        emit statusMessage(sharedDeviceMessage(comName, path, result.holders), true);
    else  // "Opening" would stay as if the port were still on its way
        emit statusMessage(comName + QStringLiteral(" open"), false);
    return true;
}

void SerialPort::closeLinkPort()
{
    const bool wasOpen = d->open.load();
    d->runInIo([this] { d->ioClose(); });
    d->markClosed();
    if (wasOpen)
        emit linkChanged(d->currentName(), false);
}

bool SerialPort::isOpen() const { return d->open.load(); }

QString SerialPort::linkPortName() const { return d->currentName(); }

QString SerialPort::linkDevicePath() const { return d->currentPath(); }

quint64 SerialPort::portErrorReports() const { return d->errorReports.load(); }

int SerialPort::linkPortIndex() const
{
    const QString name = d->currentName();
    return name.isEmpty() ? -1 : comIndexFromName(name);
}

qint32 linkBaudFor(bool lssBaud)
{
    return lssBaud ? kLssBaud : kLinkBaud;
}

void SerialPort::applyLinkBaud(bool lssBaud)
{
    applyBaud(linkBaudFor(lssBaud));
}

void SerialPort::applyBaud(qint32 baud)
{
    d->runInIo([this, baud] {
        if (d->ioNetwork)
            d->net->setBaud(baud);
        else if (d->port)
            d->port->setBaudRate(baud);
    });
}

// --- loopback ------------------------------------------------------------------------

void SerialPort::setReceiveTap(ReceiveTap tap)
{
    std::lock_guard lock(d->tapMutex);
    d->tapSet.store(bool(tap), std::memory_order_release);
    d->tap = std::move(tap);
}

void SerialPort::setLoopback(bool on)
{
    bool signal;
    {
        std::lock_guard lock(d->mutex);
        d->loopback = on;
        // The reader now takes from the other source: tell it when that one
        // already holds bytes.
        d->arrivalSignalled = d->waitingLocked() > 0;
        signal = d->arrivalSignalled;
    }
    d->changed.notify_all();
    if (signal)
        emit dataArrived();
}

bool SerialPort::loopback() const
{
    std::lock_guard lock(d->mutex);
    return d->loopback;
}

// --- byte operations -----------------------------------------------------------------

void SerialPort::putByte(uint8_t byte)
{
    QString message;
    bool stored = false;
    bool signal = false;
    {
        std::lock_guard lock(d->mutex);
        if (d->loopback) {
            stored = d->ring.put(byte);
            if (stored) {
                d->ringEmptyReported = false;
                signal = !std::exchange(d->arrivalSignalled, true);
            } else if (!d->ringFullReported) {
                d->ringFullReported = true;
                message = kRingFull;
            }
            if (!stored && message.isEmpty())
                return;
        }
    }
    if (stored) {
        d->changed.notify_all();
        if (signal)
            emit dataArrived();
        return;
    }
    if (!message.isEmpty()) {
        emit notice(message);
        return;
    }
    sendBytes(QByteArray(1, char(byte)));
}

uint8_t SerialPort::getByte()
{
    QString message;
    uint8_t byte;
    {
        std::lock_guard lock(d->mutex);
        byte = d->takeLocked(&message);
    }
    if (!message.isEmpty())
        emit notice(message);
    return byte;
}

QByteArray SerialPort::takeWaiting(int max)
{
    d->readDirectNow();
    QByteArray bytes;
    QString unused;  // nothing is taken beyond what waits: no empty-ring notice
    std::lock_guard lock(d->mutex);
    const int count = std::min(d->waitingLocked(), std::max(max, 0));
    bytes.reserve(count);
    for (int i = 0; i < count; ++i)
        bytes.append(char(d->takeLocked(&unused)));
    return bytes;
}

int SerialPort::bytesWaiting() const
{
    d->readDirectNow();
    std::lock_guard lock(d->mutex);
    return d->waitingLocked();
}

void SerialPort::sendLine(const QByteArray& text)
{
    if (!d->open.load()) {
        emit statusMessage(kNoPort, true);
        return;
    }
    sendBytes(text + '\r');
}

void SerialPort::sendBytes(const QByteArray& bytes)
{
    if (!d->open.load() || bytes.isEmpty())
        return;
    if (!d->useDirect(true, [&](int fd) { d->writeDirect(fd, bytes); }))
        d->postWrite(bytes);
}

// Both wait for the I/O thread: once a lease is taken its waits read the
// device, and once it is handed back the I/O thread reads it again.
void SerialPort::deliverPromptly()
{
    d->runInIo([this] { d->ioFollowLease(); });
}

void SerialPort::resumeArrivals()
{
    d->runInIo([this] { d->ioFollowLease(); });
    bool signal = false;
    {
        std::lock_guard lock(d->mutex);
        d->arrivalSignalled = d->waitingLocked() > 0;
        signal = d->arrivalSignalled;
    }
    if (signal)
        emit dataArrived();
}

bool SerialPort::readsDirectly() const { return d->direct.load(); }

quint64 SerialPort::directReads() const { return d->directRuns.load(); }

void SerialPort::clearReceive()
{
    if (d->useDirect(false, [this](int fd) { d->clearDirect(fd); }))
        return;
    // Done in the I/O thread and waited for, so that it takes what the driver
    // still holds as well, and every byte that arrives after it is kept.
    d->runInIo([this] { d->ioClearReceive(); });
}

void SerialPort::clearAndSendLine(const QByteArray& text)
{
    if (!d->open.load()) {
        emit statusMessage(kNoPort, true);
        return;
    }
    if (QThread::currentThread() == &d->thread) {
        d->ioClearReceive();
        d->ioWrite(text + '\r');
        return;
    }
    // A procedure that reads the device itself clears and sends from here.
    if (d->useDirect(true, [&](int fd) {
            d->clearDirect(fd);
            d->writeDirect(fd, text + '\r');
        }))
        return;
    // One task for the I/O thread, not waited for: an exchange then costs
    // that thread one wake-up instead of three. Until the clear is done the
    // received bytes count as none, so a stale byte cannot pass for the reply.
    {
        std::lock_guard lock(d->mutex);
        ++d->clearsPending;
        d->rx.clear();
    }
    // Nobody is woken when the clear is done: the queue is empty then, so no
    // waiter has a reason to wake.
    const auto cleared = [this] {
        std::lock_guard lock(d->mutex);
        --d->clearsPending;
    };
    const QByteArray line = text + '\r';
    ++d->writesPosted;  // a write of its own: no direct write may pass it
    if (!d->postToIo([this, cleared, line] {
            d->ioClearReceive();
            cleared();
            d->ioWrite(line);
        })) {
        --d->writesPosted;
        cleared();  // the I/O thread has ended: nothing was sent
    }
}

std::optional<uint8_t> SerialPort::waitByte(Deadline deadline)
{
    QString message;
    std::optional<uint8_t> byte;
    {
        std::unique_lock lock(d->mutex);
        if (d->waitLocked(lock, deadline))
            byte = d->takeLocked(&message);
    }
    if (!message.isEmpty())
        emit notice(message);
    return byte;
}

bool SerialPort::waitForData(Deadline deadline)
{
    std::unique_lock lock(d->mutex);
    return d->waitLocked(lock, deadline);
}

QByteArray SerialPort::readChars(int count, Deadline deadline)
{
    QByteArray text;
    while (text.size() < count) {
        const auto byte = waitByte(deadline);
        if (!byte)
            break;
        text.append(char(*byte));
    }
    return text;
}

std::optional<uint8_t> SerialPort::waitPortByte(Deadline deadline)
{
    std::unique_lock lock(d->mutex);
    ++d->waiters;
    const quint64 epoch = d->linkEpoch;
    const auto done = [&] {
        return d->portWaitingLocked() > 0 || d->abort || d->closing || !d->open.load() ||
               d->linkEpoch != epoch;
    };
    d->waitUntil(lock, deadline, done, true);
    --d->waiters;
    if (d->closing && d->waiters == 0)
        d->changed.notify_all();
    // An abort or a passed deadline ends the wait even while bytes keep
    // coming: a unit that never stops sending must not hold the reader.
    if (d->portWaitingLocked() == 0 || d->abort || d->closing || deadline.expired())
        return std::nullopt;
    const uint8_t byte = d->rx.front();
    d->rx.pop_front();
    // With loopback on the arrival signal belongs to the ring.
    if (d->rx.empty() && !d->loopback)
        d->rearmArrivalSignal();
    return byte;
}

QByteArray SerialPort::takePortLines(int lineFeeds, Deadline deadline)
{
    std::unique_lock lock(d->mutex);
    if (deadline.expired() || d->abort || d->closing)
        return {};
    // How many bytes the queue holds through the wanted line feed; 0 while
    // it has not come.
    const auto lineLength = [&] {
        int found = 0;
        const int waiting = d->portWaitingLocked();
        for (int i = 0; i < waiting; ++i)
            if (d->rx[size_t(i)] == '\n' && ++found == lineFeeds)
                return i + 1;
        return 0;
    };
    ++d->waiters;
    ++d->lineWaiters;
    d->askPrompt();
    const quint64 epoch = d->linkEpoch;
    const auto done = [&] {
        return lineLength() > 0 || d->abort || d->closing || !d->open.load() || d->linkEpoch != epoch;
    };
    d->waitUntil(lock, deadline, done, true);
    --d->lineWaiters;
    --d->waiters;
    if (d->closing && d->waiters == 0)
        d->changed.notify_all();
    if (d->abort || d->closing)
        return {};
    // The lines asked for, or (deadline, port gone) whatever came of them.
    int length = lineLength();
    if (length == 0)
        length = d->portWaitingLocked();
    QByteArray bytes;
    bytes.reserve(length);
    for (int i = 0; i < length; ++i)
        bytes.append(char(d->rx[size_t(i)]));
    d->rx.erase(d->rx.cbegin(), d->rx.cbegin() + length);
    if (d->rx.empty() && !d->loopback)
        d->rearmArrivalSignal();
    return bytes;
}

bool SerialPort::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(d->mutex);
    ++d->waiters;
    const auto until = SteadyClock::now() + duration;
    const bool interrupted = d->changed.wait_until(lock, until, [this] { return d->abort || d->closing; });
    --d->waiters;
    if (d->closing && d->waiters == 0)
        d->changed.notify_all();
    return !interrupted;
}

void SerialPort::putBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    QString message;
    bool looped = false;
    bool stored = false;
    bool signal = false;
    {
        std::lock_guard lock(d->mutex);
        looped = d->loopback;
        if (looped) {
            for (const char c : bytes) {
                if (d->ring.put(uint8_t(c))) {
                    stored = true;
                    d->ringEmptyReported = false;
                } else if (!d->ringFullReported) {
                    d->ringFullReported = true;
                    message = kRingFull;
                }
            }
            signal = stored && !std::exchange(d->arrivalSignalled, true);
        }
    }
    if (stored)
        d->changed.notify_all();
    if (signal)
        emit dataArrived();
    if (!message.isEmpty())
        emit notice(message);
    if (looped)
        return;
    // Loopback off: one write, so the bytes of a frame leave together.
    sendBytes(bytes);
}

// --- abort request ----------------------------------------------------------------------

void SerialPort::requestAbort()
{
    {
        std::lock_guard lock(d->mutex);
        d->abort = true;
    }
    d->changed.notify_all();
    d->kick();
}

void SerialPort::clearAbort()
{
    std::lock_guard lock(d->mutex);
    d->abort = false;
}

bool SerialPort::abortRequested() const
{
    std::lock_guard lock(d->mutex);
    return d->abort;
}

}  // namespace sondeck

#include "serial_port.moc"
