/*
 * Reads and writes a display's EE byte by byte, reporting progress and status as it goes. Both
 * directions pass through enterConfigMode() first, then loop over addresses, testing for an abort
 * before each byte; a failure goes through failAt(), which decides between aborted, port lost and
 * failed. The helper functions choose the command form by address and format the texts. The worker
 * wraps such an operation as a job for its runner, and keeps a copy of the result that other
 * threads can fetch under a mutex.
 */
#include "display/display_transfer.h"

#include "link/controller_link.h"
#include "link/procedure_report.h"
#include "link/serial_port.h"
#include "link/unit_bytes.h"
#include "link/unit_kind.h"

namespace sondeck {

namespace {

// Masks to the low eight bits and pads to two digits: 5 gives 05 and 0x1FC gives FC.
QString hexByte(int value)
{
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// Unlike hexByte() this keeps the full address, so 0x1FC gives #1FC. Failure messages use it
// because the low byte alone would not tell 0x0FC from 0x1FC.
QString addressText(int address)
{
    return QStringLiteral("#") + QStringLiteral("%1").arg(address, 2, 16, QLatin1Char('0')).toUpper();
}

// Status field 2 names a byte by the low byte of its address, as the
// unit's own commands do for a table byte.
QString statusAddressText(int address)
{
    return QStringLiteral("#") + hexByte(address);
}

// The 8-bit cast loses nothing, since usesRegisterCommands() accepts no address above the
// configuration area.
QString readCommandFor(int a)
{
    return usesRegisterCommands(a) ? registerReadCommand(uint8_t(a)) : eeReadCommand(uint16_t(a));
}

QString writeCommandFor(int a, int v)
{
    return usesRegisterCommands(a) ? registerWriteCommand(uint8_t(a), uint8_t(v))
                                   : eeWriteCommand(uint16_t(a), uint8_t(v));
}

}  // namespace

DisplayEeTransfer::DisplayEeTransfer(ControllerLink& link, ProcedureReport& report, const std::atomic<bool>& abort)
    : link_(link), report_(report), abort_(abort)
{
}

std::vector<int> DisplayEeTransfer::configAddresses()
{
    std::vector<int> out;
    for (int a = eemap::kConfigFirst; a <= eemap::kConfigLast; ++a)
        out.push_back(a);
    return out;
}

// A negative base means there is no such table; the empty list then gives write() no byte to send.
std::vector<int> DisplayEeTransfer::tableAddresses(int table)
{
    std::vector<int> out;
    const int base = eemap::tableBase(table);
    if (base < 0)
        return out;
    for (int i = 0; i < eemap::kTableBytes; ++i)
        out.push_back(base + i);
    return out;
}

// An abort can arrive by two ways, the flag given to the constructor or a request on the port, and
// either one stops the operation.
bool DisplayEeTransfer::stopping() const
{
    return abort_.load() || link_.port().abortRequested();
}

// Returns true once the unit is in CONFIG mode and has been identified as a display. Otherwise the
// result and the closing status are already filled in, so callers just return the result.
bool DisplayEeTransfer::enterConfigMode(DisplayTransferResult& result)
{
    if (link_.enterConfigMode(/*warnOnFailure=*/false)) {
        // Only a display unit: a controller's EE holds other things at
        // these addresses.
        const UnitCheck unit = checkUnitKind(link_, UnitKind::Display, /*queried=*/true);
        if (unit.ok)
            return true;
        // The unit check can also fail because of an abort or a closed port. The unit is blamed
        // when neither applies; otherwise control falls through to the tests below.
        if (!stopping() && link_.port().isOpen()) {
            result.outcome = DisplayTransferResult::Outcome::WrongUnit;
            result.message = unit.message;
            report_.status(0, result.message, true);
            return false;
        }
    }
    // The abort is tested before the port, so a run that was aborted and also lost its port is
    // reported as aborted. failAt() keeps the same order.
    if (stopping()) {
        result.outcome = DisplayTransferResult::Outcome::Aborted;
        result.message = QStringLiteral("Aborted before CONFIG mode: nothing was read or written");
    } else if (!link_.port().isOpen()) {
        result.outcome = DisplayTransferResult::Outcome::PortLost;
        result.message = QStringLiteral("No port is open: nothing was read or written");
    } else {
        result.outcome = DisplayTransferResult::Outcome::NoConfigMode;
        result.message = kDisplayNoConfigMode;
    }
    report_.status(0, result.message, true);
    return false;
}

// The text in what must stand as a message of its own, because a plain failure shows it unchanged,
// while an abort or a lost port puts its own words and the address in front.
void DisplayEeTransfer::failAt(DisplayTransferResult& result, int address, const QString& what)
{
    result.failedAddress = address;
    if (stopping()) {
        result.outcome = DisplayTransferResult::Outcome::Aborted;
        result.message = QStringLiteral("Aborted at ") + addressText(address) + QStringLiteral(": ") + what;
    } else if (!link_.port().isOpen()) {
        result.outcome = DisplayTransferResult::Outcome::PortLost;
        result.message = QStringLiteral("The port was lost at ") + addressText(address) + QStringLiteral(": ") + what;
    } else {
        result.outcome = DisplayTransferResult::Outcome::Failed;
        result.message = what;
    }
    report_.status(0, result.message, true);
}

// The range is cut to the EE, so a read of 0x1F0 to 0x300 ends at 0x1FF and has a total of 16. If
// first lies after last, the total is 0 and the loop reads nothing.
DisplayTransferResult DisplayEeTransfer::read(int first, int last)
{
    DisplayTransferResult result;
    first = std::max(first, 0);
    last = std::min(last, eemap::kSize - 1);
    const int total = std::max(0, last - first + 1);
    report_.progress(0, total);
    if (!enterConfigMode(result))
        return result;
    const QString unchanged = QStringLiteral("nothing was read into the image");
    // Bytes are gathered here and put into the result after the last one has arrived, so a read
    // that stops early leaves result.bytes empty.
    DisplayEeBytes bytes{};
    for (int a = first; a <= last; ++a) {
        if (stopping()) {
            failAt(result, a, unchanged);
            return result;
        }
        const UnitByteResult r = readUnitByteConfirmed(link_, readCommandFor(a), uint16_t(a));
        if (!r.ok) {
            failAt(result, a,
                   QStringLiteral("Reading the display failed at ") + addressText(a) + QStringLiteral(" (") +
                       describeFailure(r) + QStringLiteral("): ") + unchanged);
            return result;
        }
        bytes[size_t(a)] = r.value;
        ++result.bytesRead;
        report_.status(2, statusAddressText(a) + QStringLiteral(" = [") + hexByte(r.value) + QStringLiteral("]"));
        report_.progress(a - first + 1, total);
    }
    result.bytes = bytes;
    result.message = QStringLiteral("Read EE from device");
    report_.status(0, result.message);
    return result;
}

DisplayTransferResult DisplayEeTransfer::write(const DisplayEeBytes& image, const std::vector<int>& addresses,
                                               bool checkFirst)
{
    DisplayTransferResult result;
    const int total = int(addresses.size());
    report_.progress(0, total);
    if (!enterConfigMode(result))
        return result;
    // Captures the result by reference, so the count in the message is the one at the moment of
    // failure.
    auto notWritten = [&](int a) {
        return QStringLiteral("%1 byte(s) were written and verified before it; %2 and the bytes after it were not "
                              "written")
            .arg(result.bytesWritten)
            .arg(addressText(a));
    };
    int done = 0;
    for (int a : addresses) {
        if (!DisplayEeImage::isValidAddress(a))
            continue;
        if (stopping()) {
            failAt(result, a, notWritten(a));
            return result;
        }
        const int w = image[size_t(a)];
        if (checkFirst) {
            const UnitByteResult r = readUnitByteConfirmed(link_, readCommandFor(a), uint16_t(a));
            if (!r.ok) {
                failAt(result, a,
                       QStringLiteral("Checking the display failed at ") + addressText(a) + QStringLiteral(" (") +
                           describeFailure(r) + QStringLiteral("): ") + notWritten(a));
                return result;
            }
            ++result.bytesRead;
            // An equal byte counts as read and advances the progress, but is neither sent nor
            // listed as written. If one of three bytes already matches, the result shows 3 read
            // and 2 written.
            if (r.value == w) {
                report_.progress(++done, total);
                continue;
            }
        }
        report_.status(2, statusAddressText(a) + QStringLiteral(" <- [") + hexByte(w) + QStringLiteral("]"));
        const UnitByteResult r =
            writeUnitByteVerified(link_, writeCommandFor(a, w), readCommandFor(a), uint16_t(a), uint8_t(w));
        if (!r.ok) {
            failAt(result, a,
                   QStringLiteral("Writing the display failed at ") + addressText(a) + QStringLiteral(" (") +
                       describeFailure(r, uint8_t(w)) + QStringLiteral("): ") + notWritten(a));
            return result;
        }
        // Count and list grow together and after verification, so a byte that failed is in
        // neither.
        ++result.bytesWritten;
        result.written.push_back(a);
        report_.progress(++done, total);
    }
    result.message = result.bytesWritten == 0
                         ? QStringLiteral("The display already holds these bytes: nothing written")
                         : QStringLiteral("Wrote %1 byte(s) to the display, each read back").arg(result.bytesWritten);
    report_.status(0, result.message);
    return result;
}

// --- worker ------------------------------------------------------------------------------

DisplayTransferWorker::DisplayTransferWorker(ControllerLink& link, ProcedureReport& report)
    : link_(link), report_(report), runner_(link, report, kProcedureName)
{
}

// The result is shared by the three callbacks because the run goes on after start() has returned.
// The first stores what the job returns, the second turns a refusal into Busy with its reason, and
// the third publishes the outcome.
bool DisplayTransferWorker::start(Job job, Finished finished)
{
    auto result = std::make_shared<DisplayTransferResult>();
    return runner_.start(
        [this, job = std::move(job), result](const std::atomic<bool>& abort) {
            // The transfer lives for this one run and is tied to the abort flag the runner hands
            // in.
            DisplayEeTransfer transfer(link_, report_, abort);
            *result = job(transfer);
        },
        [result](const QString& why) {
            result->outcome = DisplayTransferResult::Outcome::Busy;
            result->message = why;
        },
        [this, result, finished = std::move(finished)] {
            {
                // The inner block frees the mutex before finished is called, so that callback may
                // itself call lastResult() without a deadlock, and it already sees this run's
                // result there.
                std::lock_guard lock(resultMutex_);
                last_ = *result;
            }
            if (finished)
                finished(*result);
        });
}

// Returns a copy made under the lock, so the caller can keep it while a later run replaces last_.
// Before the first run has ended it is a default result, whose outcome is Done with an empty
// message.
DisplayTransferResult DisplayTransferWorker::lastResult() const
{
    std::lock_guard lock(resultMutex_);
    return last_;
}

}  // namespace sondeck
