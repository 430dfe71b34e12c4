/*
 * Reads and writes single bytes over the controller link and reports why an attempt failed. Every
 * exchange is followed by `linkFailure`, and a reply is used only after `parseByteReply` has
 * matched it to the address. `readOnce` is the shared step: `readUnitByte` repeats it,
 * `writeUnitByteVerified` uses it to check a write, and `readUnitByteConfirmed` compares the
 * results of successive `readUnitByte` calls. The link is borrowed and keeps the time-out state of
 * its latest exchange, so that state must be examined before the next exchange starts.
 */
#include "link/unit_bytes.h"

#include "link/controller_link.h"
#include "link/serial_port.h"

namespace sondeck {

namespace {

// The width is a minimum, filled with zeros: 0x1A5 at width 4 gives "01A5". Only the digits are
// raised to upper case, so the command letters added by the callers stay lower case.
QString hexDigits(unsigned value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// -1 stands for text that is too short or not hexadecimal, and can't be confused with a byte,
// which is 0 to 255.
int hexByte(const QString& text, int at)
{
    if (text.size() < at + 2)
        return -1;
    const int high = hexValue(text.at(at));
    const int low = hexValue(text.at(at + 1));
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Why the exchange just made cannot be used, or None.
UnitByteFailure linkFailure(ControllerLink& link)
{
    // The order matters: an abort or a lost port may show up as a time-out too, and reporting that
    // instead would make the callers try again.
    if (link.port().abortRequested())
        return UnitByteFailure::Aborted;
    if (!link.port().isOpen())
        return UnitByteFailure::PortLost;
    if (link.timedOut())
        return UnitByteFailure::TimedOut;
    return UnitByteFailure::None;
}

// Another try can't help after an abort or a lost port, so these end the loops at once.
bool worthRetrying(UnitByteFailure f)
{
    return f == UnitByteFailure::TimedOut || f == UnitByteFailure::BadReply || f == UnitByteFailure::Mismatch;
}

// One read exchange; the result's attempts is left to the caller.
UnitByteResult readOnce(ControllerLink& link, const QString& readCommand, uint16_t address)
{
    UnitByteResult r;
    r.reply = link.exchange(readCommand);
    r.failure = linkFailure(link);
    if (r.failure != UnitByteFailure::None)
        return r;
    const int value = parseByteReply(r.reply, address);
    if (value < 0) {
        r.failure = UnitByteFailure::BadReply;
        return r;
    }
    r.ok = true;
    r.value = static_cast<uint8_t>(value);
    return r;
}

}  // namespace

QString eeReadCommand(uint16_t address) { return QStringLiteral("a") + hexDigits(address, 4); }

QString eeWriteCommand(uint16_t address, uint8_t value)
{
    return QStringLiteral("e") + hexDigits(address, 4) + hexDigits(value, 2);
}

QString registerReadCommand(uint8_t address) { return QStringLiteral("g") + hexDigits(address, 2); }

QString registerWriteCommand(uint8_t address, uint8_t value)
{
    return QStringLiteral("s") + hexDigits(address, 2) + hexDigits(value, 2);
}

// For address 0x012A, "> 2A3F" gives 0x3F and "> 2B3F" gives -1. The reply holds no high address
// byte, so one for 0x022A would match as well. Characters after the sixth are ignored.
int parseByteReply(const QString& reply, uint16_t address)
{
    // "> AAVV": characters 3-4 the address's low byte, 5-6 the value.
    if (!reply.startsWith(QStringLiteral("> ")) || reply.size() < 6)
        return -1;
    if (hexByte(reply, 2) != (address & 0xFF))
        return -1;
    return hexByte(reply, 4);
}

UnitByteResult readUnitByte(ControllerLink& link, const QString& readCommand, uint16_t address, int attempts)
{
    UnitByteResult r;
    // With `attempts` at 0 or below there is still one exchange, so the result describes a real
    // try.
    for (int round = 1; round <= std::max(1, attempts); ++round) {
        r = readOnce(link, readCommand, address);
        r.attempts = round;
        if (r.ok || !worthRetrying(r.failure))
            break;
    }
    return r;
}

UnitByteResult writeUnitByteVerified(ControllerLink& link, const QString& writeCommand,
                                     const QString& readCommand, uint16_t address, uint8_t value, int attempts)
{
    UnitByteResult r;
    for (int round = 1; round <= std::max(1, attempts); ++round) {
        r = UnitByteResult{};
        r.attempts = round;
        // The text of this reply is not examined; only the read-back shows whether the byte was
        // stored.
        r.reply = link.exchange(writeCommand);
        r.failure = linkFailure(link);
        // A write whose reply went missing may still have been stored: the
        // read-back decides.
        if (r.failure == UnitByteFailure::None || r.failure == UnitByteFailure::TimedOut) {
            // A single read, not `readUnitByte`: when it fails, the next round repeats the write
            // as well, so `attempts` limits writes and read-backs alike.
            UnitByteResult back = readOnce(link, readCommand, address);
            back.attempts = round;
            r = back;
            // The result keeps the byte found, which `describeFailure` prints beside the expected
            // one.
            if (r.ok && r.value != value) {
                r.ok = false;
                r.failure = UnitByteFailure::Mismatch;
            }
        }
        if (r.ok || !worthRetrying(r.failure))
            break;
    }
    return r;
}

UnitByteResult readUnitByteConfirmed(ControllerLink& link, const QString& readCommand, uint16_t address,
                                     int attempts)
{
    // Two reads in a row must agree: a fault that spoils every other reply
    // the same way cannot then make its value win.
    int previous = -1;
    QString values;
    int rounds = 0;
    UnitByteResult r;
    for (int read = 0; read < kConfirmReads; ++read) {
        r = readUnitByte(link, readCommand, address, attempts);
        // Adds up the exchanges of all reads so far, so the count can exceed `attempts`: with 3
        // attempts and 5 reads it may reach 15.
        rounds += r.attempts;
        r.attempts = rounds;
        // A read that fails after its own retries ends the confirmation with that failure, even if
        // earlier reads succeeded.
        if (!r.ok)
            return r;
        // Only neighbours are compared: 3F, 3E, 3E returns 3E at the third read, while 3F, 3E, 3F,
        // 3E, 3F never settles.
        if (r.value == previous)
            return r;
        previous = r.value;
        values += (values.isEmpty() ? QStringLiteral("$") : QStringLiteral(", $")) + hexDigits(r.value, 2);
    }
    // The last read was itself successful, so `ok` has to be cleared; `value` still holds that
    // unconfirmed byte.
    r.ok = false;
    r.failure = UnitByteFailure::Unconfirmed;
    r.reply = values;
    return r;
}

UnitByteResult readEeByteConfirmed(ControllerLink& link, uint16_t address, int attempts)
{
    return readUnitByteConfirmed(link, eeReadCommand(address), address, attempts);
}

UnitByteResult readEeByteAt(ControllerLink& link, uint16_t address, int attempts)
{
    return readUnitByte(link, eeReadCommand(address), address, attempts);
}

// Both commands are built from the same address, which the read-back needs in order to check the
// byte just written.
UnitByteResult writeEeByteVerified(ControllerLink& link, uint16_t address, uint8_t value, int attempts)
{
    return writeUnitByteVerified(link, eeWriteCommand(address, value), eeReadCommand(address), address, value,
                                 attempts);
}

// `expected` matters only for a mismatch, so callers that merely read can leave it out. A bad
// reply is cut to 20 characters to keep the message short.
QString describeFailure(const UnitByteResult& result, uint8_t expected)
{
    switch (result.failure) {
    case UnitByteFailure::None:
        return QStringLiteral("OK");
    case UnitByteFailure::TimedOut:
        return QStringLiteral("no reply");
    case UnitByteFailure::BadReply:
        return QStringLiteral("bad reply \"%1\"").arg(result.reply.left(20));
    case UnitByteFailure::Mismatch:
        return QStringLiteral("read back $%1 instead of $%2").arg(hexDigits(result.value, 2), hexDigits(expected, 2));
    case UnitByteFailure::Aborted:
        return QStringLiteral("aborted");
    case UnitByteFailure::PortLost:
        return QStringLiteral("the port was lost");
    case UnitByteFailure::Unconfirmed:
        return QStringLiteral("its reads did not agree (%1)").arg(result.reply);
    }
    return QString();
}

}  // namespace sondeck
