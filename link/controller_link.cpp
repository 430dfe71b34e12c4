#include "link/controller_link.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "settings/text_lists.h"
#include "link/frame_builder.h"
#include "link/serial_port.h"
#include "link/ticks.h"
#include "link/unit_kind.h"
#include "link/smart_memory_command.h"

namespace sondeck {

namespace {

const QString kTimeout = QStringLiteral("TIMEOUT");
const QString kInUse = QStringLiteral("The link is in use: ");
const QString kUnknownVersion = QStringLiteral("????");

// A reply is a short line: bytes beyond this many since the last line cut
// (a data stream, a babbling line) are dropped from the front, so a long
// wait cannot grow the buffer without bound.
constexpr qsizetype kMaxBuffer = 64 * 1024;
constexpr int kColumnCap = 1 << 20;

// The byte in characters 5 and 6 of a reply (1-based), as the hexadecimal
// reader takes it; a shorter reply gives what is there, an empty one 0.
int replyByte(const QString& reply) { return parseHexLenient(QStringView(reply).mid(4, 2)) & 0xFF; }

// Reads an exchange's reply as its bytes come: the echo of the command,
// then a reply line of at least five characters. Every decision is taken at
// a line feed, so the bytes can be taken a line at a time.
struct ReplyScan {
    enum class Step { More, Echoed, Replied };

    explicit ReplyScan(bool replyWait) : replyWait(replyWait) {}

    // How many line feeds the next decision needs.
    int lineFeedsWanted() const { return std::max(1, (replyWait ? 2 : 1) - lines); }

    void take(const QByteArray& bytes)
    {
        for (const char b : bytes) {
            takeByte(b);
            if (step != Step::More)
                return;
        }
    }

    const bool replyWait;
    Step step = Step::More;
    QByteArray buffer;  // since the last echo line; the reply when Replied
    QString echo;       // the last line taken as the echo, null when none came

private:
    void takeByte(char b)
    {
        buffer.append(b);
        if (buffer.size() > kMaxBuffer)
            buffer.remove(0, buffer.size() - kMaxBuffer);
        if (b == '\n') {
            if (lines == 0) {
                column = 0;
                echo = QString::fromLatin1(buffer);
                buffer.clear();
            }
            ++lines;
        } else if (column < kColumnCap) {
            ++column;
        }

        if (lines == 1 && !replyWait) {
            step = Step::Echoed;
        } else if (lines == 1) {
            // A line whose first two characters cannot start a reply ("> ",
            // "Er") is taken as the echo when its line feed comes.
            if ((column == 1 && b != '>' && b != 'E') || (column == 2 && b != ' ' && b != 'r')) {
                lines = 0;
                column = 0;
            }
        } else if (lines > 1) {
            if (column > 4) {
                step = Step::Replied;
            } else {
                // Too short for a reply: look at the lines after it.
                lines = 0;
                column = 0;
            }
        }
    }

    int lines = 0;
    int column = -1;
};

}  // namespace

struct ControllerLink::Impl {
    // Options: written by the GUI thread, read by any.
    std::atomic<bool> smartCommands{false};
    std::atomic<bool> showCommands{false};

    // Exchanges (and the composite operations built of them) hold this, so
    // two threads' commands never interleave on the line. Recursive: a
    // composite operation runs its exchanges while holding it.
    std::recursive_mutex exchangeMutex;

    // State of the last exchanges and the lease; readable from any thread.
    mutable std::mutex stateMutex;
    bool timedOut = false;
    QString echoLine;
    int timeoutTicks = kExchangeTicks;
    bool replyWait = true;
    // Off while a procedure keeps its own text in status field 1.
    bool commandField = true;
    uint16_t eeAddress = 0;
    QString firmwareVersion;
    int hardwareCode = 0;
    int versionNumber = 0;

    std::shared_ptr<const UnitCatalog> unitCatalog;

    bool leased = false;
    QString owner;
    std::thread::id ownerThread;

    std::mutex stopperMutex;
    std::function<bool()> emulationStopper;
    std::function<bool()> emulationStarter;

    // The name of the holder when a lease held by another thread refuses the
    // calling thread; empty when the call may go ahead.
    std::optional<QString> refusal() const
    {
        std::lock_guard lock(stateMutex);
        if (leased && ownerThread != std::this_thread::get_id())
            return owner;
        return std::nullopt;
    }

    template <typename T>
    T get(T Impl::*member) const
    {
        std::lock_guard lock(stateMutex);
        return this->*member;
    }
    template <typename T>
    void set(T Impl::*member, T value)
    {
        std::lock_guard lock(stateMutex);
        this->*member = std::move(value);
    }
};

// --- lease ----------------------------------------------------------------------------

LinkLease::LinkLease(ControllerLink& link, QString procedure, int savedRxSuspended)
    : link_(link), procedure_(std::move(procedure)), savedRxSuspended_(savedRxSuspended)
{
}

LinkLease::~LinkLease()
{
    link_.port().rxSuspended.store(savedRxSuspended_);
    link_.port().resumeArrivals();
    std::lock_guard lock(link_.d->stateMutex);
    link_.d->leased = false;
    link_.d->commandField = true;
    link_.d->owner.clear();
    link_.d->ownerThread = {};
}

// --- link -------------------------------------------------------------------------------

ControllerLink::ControllerLink(SerialPort& port, FrameBuilder& frames, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()), port_(port), frames_(frames)
{
}

ControllerLink::~ControllerLink() = default;

void ControllerLink::setSmartCommands(bool on) { d->smartCommands.store(on); }
bool ControllerLink::smartCommands() const { return d->smartCommands.load(); }
void ControllerLink::setShowCommandsInOutput(bool on) { d->showCommands.store(on); }
bool ControllerLink::showCommandsInOutput() const { return d->showCommands.load(); }

std::unique_ptr<LinkLease> ControllerLink::acquire(const QString& procedure)
{
    if (d->get(&Impl::leased))
        return nullptr;
    // Taken between two operations of another thread, never inside one: a
    // register pair or CONFIG-mode entry already under way is not cut in half.
    std::lock_guard exchangeLock(d->exchangeMutex);
    std::lock_guard lock(d->stateMutex);
    if (d->leased)
        return nullptr;
    d->leased = true;
    d->owner = procedure;
    d->ownerThread = std::this_thread::get_id();
    const int saved = port_.rxSuspended.exchange(1);
    port_.deliverPromptly();
    return std::unique_ptr<LinkLease>(new LinkLease(*this, procedure, saved));
}

QString ControllerLink::owner() const { return d->get(&Impl::owner); }

bool ControllerLink::mayUse()
{
    if (const auto holder = d->refusal()) {
        emit alert(kInUse + *holder);
        return false;
    }
    return true;
}

QString ControllerLink::inUseText() const
{
    return kInUse + owner();
}

std::optional<ControllerLink::ExchangeLock> ControllerLink::lockExchanges()
{
    if (!mayUse())
        return std::nullopt;
    ExchangeLock lock(d->exchangeMutex);
    // Checked once more: a lease taken while this thread waited for the lock
    // refuses it too.
    if (!mayUse())
        return std::nullopt;
    return lock;
}

void ControllerLink::sendCommand(const QString& command)
{
    const auto exchangeLock = lockExchanges();
    if (!exchangeLock)
        return;
    if (!isSmartMemoryCommand(command, smartCommands())) {
        port_.sendLine(command.toLatin1());
        return;
    }
    QString text = kBatchStatusStart;
    emit status(0, text);
    for (const QString& expanded : expandSmartMemoryCommand(command)) {
        text += QLatin1Char(' ') + expanded;
        emit status(0, text);
        port_.sendLine(expanded.toLatin1());
    }
}

QString ControllerLink::exchange(const QString& command)
{
    const auto exchangeLock = lockExchanges();
    if (!exchangeLock)
        return QString();

    if (!port_.isOpen()) {
        // sendLine gives the alert; no reply can come, so no time-out is waited.
        port_.clearReceive();
        port_.sendLine(command.toLatin1());
        d->set(&Impl::timedOut, true);
        return QString();
    }
    port_.clearAndSendLine(command.toLatin1());

    const int limit = d->get(&Impl::timeoutTicks);
    const bool replyWait = d->get(&Impl::replyWait);
    const Deadline deadline = Deadline::afterTicks(limit);

    ReplyScan scan(replyWait);
    while (scan.step == ReplyScan::Step::More) {
        const QByteArray got = port_.takePortLines(scan.lineFeedsWanted(), deadline);
        if (got.isEmpty())
            break;
        scan.take(got);
    }

    switch (scan.step) {
    case ReplyScan::Step::Echoed: {
        d->set(&Impl::echoLine, scan.echo);
        QString shown = scan.echo;
        // The status bar holds one line: the echo is shown without its line end.
        while (shown.endsWith(QLatin1Char('\n')) || shown.endsWith(QLatin1Char('\r')))
            shown.chop(1);
        d->set(&Impl::timedOut, false);
        emit status(0, shown);
        return QString();
    }
    case ReplyScan::Step::Replied: {
        d->set(&Impl::echoLine, scan.echo);
        const QString reply = QString::fromLatin1(scan.buffer).remove(QStringLiteral("\r\n"));
        d->set(&Impl::timedOut, false);
        emit status(0, reply);
        if (d->get(&Impl::commandField))
            emit status(1, command);
        return reply;
    }
    case ReplyScan::Step::More:
        break;
    }

    if (!scan.echo.isNull())
        d->set(&Impl::echoLine, scan.echo);
    d->set(&Impl::timedOut, true);
    // An abort ends the wait quietly: the procedure that aborted reports.
    if (!port_.abortRequested())
        emit alert(kTimeout);
    return QString::fromLatin1(scan.buffer);
}

QString ControllerLink::exchangeLong(const QString& command)
{
    const auto exchangeLock = lockExchanges();
    if (!exchangeLock)
        return QString();
    d->set(&Impl::timeoutTicks, kLongExchangeTicks);
    const QString reply = exchange(command);
    d->set(&Impl::timeoutTicks, kExchangeTicks);
    return reply;
}

QString ControllerLink::exchangeLogged(const QString& command, QString* loggedText)
{
    const auto exchangeLock = lockExchanges();
    if (!exchangeLock)
        return QString();
    const QString reply = exchange(command);
    const bool timedOutNow = timedOut();
    QString text = showCommandsInOutput() ? QStringLiteral("[ ") + command + QStringLiteral(" ] ") + reply : reply;
    if (timedOutNow) {
        // One blank between what arrived and the mark, none after a bare prefix.
        if (!text.isEmpty() && !text.endsWith(QLatin1Char(' ')))
            text += QLatin1Char(' ');
        text += kTimeout;
    }
    emit logged(reply, text, timedOutNow);
    if (loggedText)
        *loggedText = text;
    return reply;
}

QString ControllerLink::writePermanent()
{
    const auto exchangeLock = lockExchanges();
    if (!exchangeLock)
        return QString();
    emit status(2, QStringLiteral("write"));
    const QString reply = exchangeLong(QStringLiteral("w"));
    if (!timedOut())
        emit status(2, QStringLiteral("OK"));
    return reply;
}

int ControllerLink::queryVersion()
{
    const auto exchangeLock = lockExchanges();
    if (!exchangeLock)
        return 0;
    const QString prompt = QStringLiteral("> ");
    QString reply = exchange(QStringLiteral("v"));
    if (!reply.startsWith(prompt) && !port_.abortRequested()) {
        // A display unit answers only in CONFIG mode: ask for it once.
        frames_.requestConfigMode();
        const BuiltFrame frame = frames_.build(FrameWordValues{});
        port_.putBytes(QByteArray(reinterpret_cast<const char*>(frame.bytes.data()), qsizetype(frame.bytes.size())));
        reply = exchange(QStringLiteral("v"));
    }

    QString version = kUnknownVersion;
    int code = 0;
    int number = 0;
    if (reply.startsWith(prompt)) {
        version = reply.mid(2, 4);
        code = parseHexLenient(QStringView(reply).mid(2, 2)) & 0xFF;
        number = parseHexLenient(QStringView(reply).mid(4, 2)) & 0xFF;
    }
    {
        std::lock_guard lock(d->stateMutex);
        d->firmwareVersion = version;
        d->hardwareCode = code;
        d->versionNumber = number;
    }
    emit status(2, version);
    return number;
}

bool ControllerLink::enterConfigMode(bool warnOnFailure)
{
    if (!mayUse())
        return false;
    std::function<bool()> stopper;
    {
        std::lock_guard lock(d->stopperMutex);
        stopper = d->emulationStopper;
    }
    // Called before the exchange lock is taken: stopping the emulation may
    // need the GUI thread, which must not be left waiting for that lock.
    const bool wasRunning = stopper && stopper();
    const auto exchangeLock = lockExchanges();
    if (!exchangeLock)
        return false;
    if (wasRunning && !port_.pause(kConfigSettle))
        return false;

    frames_.requestConfigMode();
    const BuiltFrame frame = frames_.build(FrameWordValues{});
    port_.putBytes(QByteArray(reinterpret_cast<const char*>(frame.bytes.data()), qsizetype(frame.bytes.size())));
    if (!port_.pause(kConfigSettle))
        return false;
    sendCommand(QStringLiteral("v"));
    if (!port_.pause(kConfigSettle))
        return false;

    if (queryVersion() != 0) {
        emit status(0, QStringLiteral(" Firmware: ") + firmwareVersion());
        return true;
    }
    if (port_.abortRequested() || !warnOnFailure)
        return false;
    emit warning(kConfigFailed);
    return false;
}

void ControllerLink::setUnitCatalog(std::shared_ptr<const UnitCatalog> catalog)
{
    std::lock_guard lock(d->stateMutex);
    d->unitCatalog = std::move(catalog);
}

std::shared_ptr<const UnitCatalog> ControllerLink::unitCatalog() const
{
    std::lock_guard lock(d->stateMutex);
    return d->unitCatalog;
}

int ControllerLink::readRegister(int reg)
{
    const auto exchangeLock = lockExchanges();
    if (!exchangeLock)
        return 0;
    const QString reply = exchange(QStringLiteral("g") + hex2(reg));
    return timedOut() ? 0 : replyByte(reply);
}

int ControllerLink::readRegister16(int reg)
{
    const auto exchangeLock = lockExchanges();
    if (!exchangeLock)
        return 0;
    const int low = readRegister(reg);
    const int high = readRegister(((reg & 0xFF) + 1) & 0xFF);
    return low + 256 * high;
}

int ControllerLink::setRegister(int reg, int value)
{
    const auto exchangeLock = lockExchanges();
    if (!exchangeLock)
        return 0;
    const QString reply = exchange(QStringLiteral("s") + hex2(reg) + hex2(value));
    return timedOut() ? 0 : replyByte(reply);
}

int ControllerLink::setRegister16(int reg, int value)
{
    const auto exchangeLock = lockExchanges();
    if (!exchangeLock)
        return 0;
    setRegister(reg, value & 0xFF);
    return setRegister(((reg & 0xFF) + 1) & 0xFF, (value >> 8) & 0xFF);
}

int ControllerLink::readEeByte()
{
    const auto exchangeLock = lockExchanges();
    if (!exchangeLock)
        return 0;
    const QString reply = exchange(QStringLiteral("a") + hex4(eeAddress()));
    return timedOut() ? 0 : replyByte(reply);
}

void ControllerLink::writeEeByte(int value)
{
    const auto exchangeLock = lockExchanges();
    if (!exchangeLock)
        return;
    exchange(QStringLiteral("e") + hex4(eeAddress()) + hex2(value));
}

// --- state -------------------------------------------------------------------------------

void ControllerLink::setReplyWait(bool on)
{
    if (!mayUse())
        return;
    d->set(&Impl::replyWait, on);
}

bool ControllerLink::replyWait() const { return d->get(&Impl::replyWait); }

void ControllerLink::setCommandFieldShown(bool on)
{
    if (!mayUse())
        return;
    d->set(&Impl::commandField, on);
}
bool ControllerLink::timedOut() const { return d->get(&Impl::timedOut); }
QString ControllerLink::echoLine() const { return d->get(&Impl::echoLine); }
int ControllerLink::timeoutTicks() const { return d->get(&Impl::timeoutTicks); }
uint16_t ControllerLink::eeAddress() const { return d->get(&Impl::eeAddress); }

void ControllerLink::setEeAddress(uint16_t address)
{
    if (!mayUse())
        return;
    d->set(&Impl::eeAddress, address);
}

QString ControllerLink::firmwareVersion() const { return d->get(&Impl::firmwareVersion); }
int ControllerLink::hardwareCode() const { return d->get(&Impl::hardwareCode); }
int ControllerLink::versionNumber() const { return d->get(&Impl::versionNumber); }

void ControllerLink::setEmulationStopper(std::function<bool()> stopper)
{
    std::lock_guard lock(d->stopperMutex);
    d->emulationStopper = std::move(stopper);
}

void ControllerLink::setEmulationStarter(std::function<bool()> starter)
{
    std::lock_guard lock(d->stopperMutex);
    d->emulationStarter = std::move(starter);
}

bool ControllerLink::startEmulation()
{
    std::function<bool()> starter;
    {
        std::lock_guard lock(d->stopperMutex);
        starter = d->emulationStarter;
    }
    return starter && starter();
}


}  // namespace sondeck
