/*
 * Polls a serial meter from a worker thread and hands its readings to other threads as a locked
 * snapshot. The worker sends a request byte, waits for the answer and gives it to the poller,
 * which joins two halves into a reading and names the next request. Results are published under a
 * mutex, and a flag limits the change signal to one until the snapshot is taken. Closing stops and
 * joins the worker before the port is closed, and opening starts with a close, so at most one
 * worker uses the port.
 */
#include "frames/meter_link.h"

#include <QFileInfo>

#include "settings/port_map.h"

namespace sondeck {

namespace {

// The raw 16-bit number divided by the divisor is the reading; the decimals concern its display
// alone. A raw Ri of 2999 becomes 299.9 and is shown as "299.90".
struct MeterScale {
    double divisor;
    int decimals;
};
// By MeterValue: lambda, Ri, Ip, oxygen.
constexpr MeterScale kScales[4] = {{1000, 3}, {10, 2}, {10000, 4}, {100, 2}};

// Status field of each reading and its label.
constexpr int kStatusField[4] = {0, 2, 1, 3};
// Indexed by MeterValue like the table above, not by status field: Ri is value 1 but goes to field
// 2, and the current is value 2 but goes to field 1.
const char* const kStatusLabel[4] = {"L = ", "Ri = ", "mA = ", "%o2 = "};
// Shared by the time-out text and the count of answers, so the newer of the two replaces the
// other.
constexpr int kCountField = 5;

QString canonical(const QString& path)
{
    // Links are resolved so that two names of one device compare equal. A path that does not exist
    // gives an empty result and is then compared as written.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

}  // namespace

QString meterValueText(int which, double value)
{
    // An index outside the table gets two decimals instead of a read past its end.
    const int decimals = which >= 0 && which < 4 ? kScales[which].decimals : 2;
    return QString::number(value, 'f', decimals);
}

// --- poller -------------------------------------------------------------------------

uint8_t MeterPoller::start()
{
    state_ = 2;
    timeouts_ = 0;
    polls_ = 0;
    return onTimeout();
}

uint8_t MeterPoller::onTimeout()
{
    ++timeouts_;
    state_ = 2;
    return 2;
}

MeterPoller::Answer MeterPoller::onBytes(uint8_t b, int count)
{
    timeouts_ = 0;
    ++polls_;
    // The state is the request last sent, and so tells which half the byte should be. With several
    // bytes waiting that pairing is lost.
    if (count > 1)
        state_ = 2;  // lost or extra bytes: take the last as a lambda high byte
    Answer a;
    auto complete = [&](int which, int next) {
        a.completed = which;
        // The casts give the joined halves their sign. 0x03 and 0xE8 make 1000, a lambda of 1.0;
        // 0xFF and 0x38 make -200, a current of -0.02.
        a.value = int16_t(uint16_t(high_[std::size_t(which)] << 8 | b)) / kScales[which].divisor;
        state_ = next;
    };
    switch (state_) {
    case 2: high_[kMeterLambda] = b; state_ = 3; break;
    case 3: complete(kMeterLambda, 12); break;
    case 12: high_[kMeterMilliamps] = b; state_ = 13; break;
    case 13: complete(kMeterMilliamps, 4); break;
    case 4: high_[kMeterOhms] = b; state_ = 5; break;
    case 5: complete(kMeterOhms, 6); break;
    case 6: high_[kMeterOxygen] = b; state_ = 7; break;
    case 7: complete(kMeterOxygen, 2); break;
    // Reached when a byte comes before start, while the state is still -1; the byte is dropped and
    // the cycle begins at request 2.
    default: state_ = 2; break;
    }
    a.nextRequest = uint8_t(state_);
    return a;
}

// --- port choice --------------------------------------------------------------------

MeterPortChoice chooseMeterPort(const QString& etasPort, const PortMap& map, int linkIndex, const QString& linkPath)
{
    MeterPortChoice c;
    const int index = comIndexFromName(etasPort.trimmed());
    if (index < 0) {
        c.error = QStringLiteral("No ETAS Port defined");
        return c;
    }
    c.comName = comNameFromIndex(index);
    c.path = map.pathFor(c.comName);
    // The controller's device may be mapped under a second COM name, so the paths are compared as
    // well as the indexes.
    const bool sameDevice = !c.path.isEmpty() && !linkPath.isEmpty() && canonical(c.path) == canonical(linkPath);
    if (index == linkIndex || sameDevice) {
        // Indexes count from 0, so index 2 is COM3. When the controller's port has no COM index,
        // the message names the ETAS port instead.
        c.error = QStringLiteral("ETAS Port conflicts with Main port COM%1").arg(linkIndex >= 0 ? linkIndex + 1 : index + 1);
        return c;
    }
    if (c.path.isEmpty()) {
        c.error = QStringLiteral("Can't Open ETAS on %1: no device is mapped to this name. Map it in \"Sondeck.ini\" "
                                 "group \"Ports\", for example %1 = /dev/ttyUSB1.")
                      .arg(c.comName);
        return c;
    }
    return c;
}

// --- link ---------------------------------------------------------------------------

MeterLink::MeterLink(QObject* parent) : QObject(parent)
{
    connect(&port_, &SerialPort::portLost, this, [this](const QString&, const QString& message) { emit lost(message); });
    // Why the port would not open, for the message that says so.
    connect(&port_, &SerialPort::statusMessage, this, [this](const QString& text, bool alert) {
        if (alert)
            openFault_ = text;
    });
}

MeterLink::~MeterLink()
{
    close();
}

bool MeterLink::open(const QString& path, const QString& comName, std::chrono::milliseconds timeout)
{
    // The old worker must have ended before its state is cleared, and assigning to a std::thread
    // that is still joinable would end the program.
    close();
    error_.clear();
    {
        std::lock_guard lock(mutex_);
        snapshot_ = Snapshot{};
    }
    // Emptied just before the attempt, so that an earlier alert is not given as the reason for
    // this failure.
    openFault_.clear();
    if (!port_.openDevice(path, comName, false)) {
        error_ = QStringLiteral("Can't Open ETAS on ") + comName;
        if (!openFault_.isEmpty())
            error_ += QStringLiteral(" - ") + openFault_;
        return false;
    }
    port_.applyBaud(kMeterBaud);
    // A byte left over from before would be taken as the answer to the first request.
    port_.clearReceive();
    port_.clearAbort();
    stop_.store(false);
    worker_ = std::thread([this, timeout] { run(timeout); });
    return true;
}

void MeterLink::close()
{
    if (worker_.joinable()) {
        // The flag is set before the wait is aborted, so the woken worker sees it and leaves
        // instead of polling again.
        stop_.store(true);
        port_.requestAbort();
        worker_.join();
        port_.clearAbort();
    }
    if (port_.isOpen())
        port_.closeLinkPort();
}

MeterLink::Snapshot MeterLink::takeSnapshot()
{
    std::lock_guard lock(mutex_);
    // Cleared under the lock that guards the copy: a change made after this copy finds the flag
    // down and signals again, so no update goes unannounced.
    notified_.store(false);
    return snapshot_;
}

void MeterLink::publish(int field, const QString& text, int value, double reading)
{
    {
        std::lock_guard lock(mutex_);
        snapshot_.fields[std::size_t(field)] = text;
        if (value >= 0) {
            snapshot_.values[std::size_t(value)] = reading;
            ++snapshot_.updates[std::size_t(value)];
        }
    }
    // Emitted after the lock is released, since a directly connected slot that takes the snapshot
    // would otherwise block on the same mutex.
    if (!notified_.exchange(true))
        emit changed();
}

void MeterLink::run(std::chrono::milliseconds timeout)
{
    MeterPoller poller;
    auto timedOut = [&] {
        publish(kCountField, QStringLiteral("T/O %1").arg(poller.timeouts()));
    };
    // As after a silence: "T/O 0" and a first request 2.
    timedOut();
    uint8_t request = poller.start();
    while (!stop_.load()) {
        port_.putByte(request);
        const std::optional<uint8_t> first = port_.waitPortByte(Deadline::after(timeout));
        // Tested before the answer is looked at, so a wait cut short by close is not counted as a
        // time-out.
        if (stop_.load())
            break;
        if (!first) {
            if (!port_.isOpen())
                break;  // the port went away: `lost` says so
            // The count is shown before onTimeout raises it, so silences that follow an answer
            // read "T/O 0", "T/O 1" and so on.
            timedOut();
            request = poller.onTimeout();
            continue;
        }
        const QByteArray more = port_.takeWaiting(4096);
        const uint8_t last = more.isEmpty() ? *first : uint8_t(more.back());
        // Read before onBytes adds this answer: the first six answers show "0." and the seventh
        // shows "1.".
        const int polls = poller.answeredPolls();
        const MeterPoller::Answer a = poller.onBytes(last, 1 + int(more.size()));
        publish(kCountField, QString::number(polls / 6) + u'.');
        // A high byte completes nothing and changes just the count; the reading follows with its
        // low byte.
        if (a.completed >= 0) {
            publish(kStatusField[a.completed],
                    QString::fromLatin1(kStatusLabel[a.completed]) + meterValueText(a.completed, a.value), a.completed,
                    a.value);
        }
        request = a.nextRequest;
    }
}

}  // namespace sondeck
