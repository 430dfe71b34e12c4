/*
 * Reads and writes a display's general settings as single registers over the link.
 * encodeDisplayRegisters turns the settings into register and byte pairs, and the order of that
 * list is the order of both transfers. Each transfer first checks that a display answers, then
 * handles one register at a time, looking for an abort before each, and stops at the first
 * failure. A write ends with one request to make the registers permanent. The worker wraps a
 * transfer as a job for its runner and passes the result on through a shared object.
 */
#include "display/display_registers.h"

#include <cmath>
#include <memory>

#include "link/controller_link.h"
#include "link/procedure_report.h"
#include "link/serial_port.h"
#include "link/unit_bytes.h"
#include "link/unit_kind.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

QString registerText(int reg)
{
    return QStringLiteral("$") + hex2(reg);
}

}  // namespace

std::vector<std::pair<int, uint8_t>> encodeDisplayRegisters(const DisplayGeneralValues& v)
{
    using namespace displayreg;
    // The ratio is stored in steps of 1/512: 14.7 x 512 = 7526.4 is rounded to 7526, or 0x1D66,
    // sent as 0x66 and then 0x1D. No range is checked here, so callers must pass values that fit:
    // a ratio of 128 gives 65536, which wraps to 0 in 16 bits.
    const auto afr = uint16_t(std::lround(v.stoichAfr * 512));
    const auto divisor = uint32_t(std::llround(v.divisor));
    return {
        {kStoichAfr, uint8_t(afr & 0xFF)},
        {kStoichAfr + 1, uint8_t(afr >> 8)},
        {kDivisor, uint8_t(divisor & 0xFF)},
        {kDivisor + 1, uint8_t(divisor >> 8)},
        {kDivisor + 2, uint8_t(divisor >> 16)},
        {kDivisor + 3, uint8_t(divisor >> 24)},
        {kDigitsRate, uint8_t(v.digitsRate)},
        {kBarsRate, uint8_t(v.barsRate)},
        {kMaxViewIndex, uint8_t(v.maxViews - 1)},
        {kDefaultView, uint8_t(v.defaultView)},
    };
}

// Only the register numbers are used, so default settings will do. Taking them from the encoder
// means that a register added there is also read.
std::vector<int> displayRegisterOrder()
{
    std::vector<int> out;
    for (const auto& [reg, byte] : encodeDisplayRegisters(DisplayGeneralValues{}))
        out.push_back(reg);
    return out;
}

DisplayGeneralValues decodeDisplayRegisters(const std::array<uint8_t, 256>& r)
{
    using namespace displayreg;
    DisplayGeneralValues v;
    // The inverse of the encoder, exact to the rounding: 7526 comes back as 14.69921875, not 14.7.
    v.stoichAfr = (r[kStoichAfr] + 256 * r[kStoichAfr + 1]) / 512.0;
    // Each byte is widened to uint32_t before its shift, because a plain uint8_t becomes a signed
    // int and a top byte of 0x80 or more would not fit after a shift by 24. A double holds each
    // 32-bit value exactly.
    v.divisor = double(uint32_t(r[kDivisor]) | uint32_t(r[kDivisor + 1]) << 8 | uint32_t(r[kDivisor + 2]) << 16 |
                       uint32_t(r[kDivisor + 3]) << 24);
    v.digitsRate = r[kDigitsRate];
    v.barsRate = r[kBarsRate];
    v.maxViews = r[kMaxViewIndex] + 1;
    v.defaultView = r[kDefaultView];
    return v;
}

// --- the procedure ------------------------------------------------------------------------

DisplayRegisterTransfer::DisplayRegisterTransfer(ControllerLink& link, ProcedureReport& report,
                                                 const std::atomic<bool>& abort)
    : link_(link), report_(report), abort_(abort)
{
}

// A stop can come from the flag given to this transfer or from the port, and both count the same.
bool DisplayRegisterTransfer::stopping() const
{
    return abort_.load() || link_.port().abortRequested();
}

bool DisplayRegisterTransfer::answered(DisplayRegisterResult& result, const QString& noAnswer)
{
    // The version query also asks a display for CONFIG mode. A controller
    // keeps other things in these registers: it is refused.
    const UnitCheck unit = checkUnitKind(link_, UnitKind::Display);
    if (unit.ok)
        return true;
    // The wrong unit is reported only when a unit did answer and neither an abort nor a closed
    // port can explain the failed check. Those cases are sorted out below, with the abort tested
    // first.
    if (unit.answered && !stopping() && link_.port().isOpen()) {
        result.outcome = DisplayRegisterResult::Outcome::WrongUnit;
        result.message = unit.message;
        report_.status(0, result.message, true);
        report_.warning(unit.message);
        return false;
    }
    if (stopping()) {
        result.outcome = DisplayRegisterResult::Outcome::Aborted;
        result.message = QStringLiteral("Aborted: nothing was read or written");
        report_.status(0, result.message, true);
    } else if (!link_.port().isOpen()) {
        result.outcome = DisplayRegisterResult::Outcome::PortLost;
        result.message = QStringLiteral("No port is open: nothing was read or written");
        report_.status(0, result.message, true);
    } else {
        result.outcome = DisplayRegisterResult::Outcome::NoAnswer;
        result.message = noAnswer;
        report_.warning(noAnswer);
    }
    return false;
}

// Chooses the outcome from the state at the time of the failure: an exchange that failed because
// the user aborted is reported as Aborted, and one that failed because the port closed as
// PortLost. Only a failure with neither cause also raises a warning. `reg` is the register that
// was reached, which may not have been tried yet.
void DisplayRegisterTransfer::failAt(DisplayRegisterResult& result, int reg, const QString& what)
{
    result.failedRegister = reg;
    if (stopping()) {
        result.outcome = DisplayRegisterResult::Outcome::Aborted;
        result.message = QStringLiteral("Aborted at register ") + registerText(reg) + QStringLiteral(": ") + what;
        report_.status(0, result.message, true);
    } else if (!link_.port().isOpen()) {
        result.outcome = DisplayRegisterResult::Outcome::PortLost;
        result.message = QStringLiteral("The port was lost at register ") + registerText(reg) + QStringLiteral(": ") + what;
        report_.status(0, result.message, true);
    } else {
        result.outcome = DisplayRegisterResult::Outcome::Failed;
        result.message = what;
        report_.status(0, result.message, true);
        report_.warning(what);
    }
}

DisplayRegisterResult DisplayRegisterTransfer::read()
{
    DisplayRegisterResult result;
    const std::vector<int> order = displayRegisterOrder();
    report_.progress(0, int(order.size()));
    if (!answered(result, kCantReadDisplayData))
        return result;
    // Registers outside the order list are never read and stay 0 in this array, so a 0 there does
    // not tell what the unit holds.
    std::array<uint8_t, 256> registers{};
    int done = 0;
    for (int reg : order) {
        const QString unchanged = QStringLiteral("nothing was changed");
        if (stopping()) {
            failAt(result, reg, unchanged);
            return result;
        }
        const UnitByteResult r = readUnitByteConfirmed(link_, registerReadCommand(uint8_t(reg)), uint16_t(reg));
        if (!r.ok) {
            failAt(result, reg,
                   kCantReadDisplayData + QStringLiteral(": register ") + registerText(reg) + QStringLiteral(" (") +
                       describeFailure(r) + QStringLiteral("), ") + unchanged);
            return result;
        }
        registers[size_t(reg)] = r.value;
        report_.progress(++done, int(order.size()));
    }
    // Settings and registers are handed over only after the last register was read; a transfer
    // that stops earlier returns without them, so no mixture of read and default values gets out.
    // Success leaves the outcome at its initial value.
    result.values = decodeDisplayRegisters(registers);
    result.registers = registers;
    result.message = QStringLiteral("Read the display's settings");
    report_.status(0, result.message);
    return result;
}

DisplayRegisterResult DisplayRegisterTransfer::write(const DisplayGeneralValues& values,
                                                    const std::optional<std::array<uint8_t, 256>>& unitHolds)
{
    DisplayRegisterResult result;
    auto bytes = encodeDisplayRegisters(values);
    // Registers whose byte the unit already holds are dropped: if only the digits rate changed,
    // one register is sent instead of ten. `unitHolds` must therefore describe this unit as it is
    // now, since a stale copy would make a needed write drop out.
    if (unitHolds)
        std::erase_if(bytes, [&](const auto& rb) { return (*unitHolds)[size_t(rb.first)] == rb.second; });
    const int total = int(bytes.size());
    QString writtenNames;
    report_.progress(0, total);
    // The display must answer even when no register is left to write, so the message that it
    // already holds the settings is not given for an absent unit.
    if (!answered(result, QStringLiteral("Can't Write Display Data: the display did not answer. Nothing was written")))
        return result;
    for (const auto& [reg, byte] : bytes) {
        // Built before the register is tried, while result.written still counts the finished ones:
        // if the third register fails, the text says 2 were written and names the third as not
        // written.
        const QString rest = QStringLiteral("%1 register(s) were written before it, %2 and the ones after it were not; "
                                            "nothing was made permanent")
                                 .arg(result.written)
                                 .arg(registerText(reg));
        if (stopping()) {
            failAt(result, reg, rest);
            return result;
        }
        report_.status(2, QStringLiteral("s") + hex2(reg) + QLatin1Char(' ') + hex2(byte));
        const UnitByteResult r = writeUnitByteVerified(link_, registerWriteCommand(uint8_t(reg), byte),
                                                       registerReadCommand(uint8_t(reg)), uint16_t(reg), byte);
        if (!r.ok) {
            failAt(result, reg,
                   QStringLiteral("Writing display register ") + registerText(reg) + QStringLiteral(" failed (") +
                       describeFailure(r, byte) + QStringLiteral("): ") + rest);
            return result;
        }
        // The count rises only after the write was verified, so it serves both the progress bar
        // and the failure text.
        report_.progress(++result.written, total);
        writtenNames += (writtenNames.isEmpty() ? QString() : QStringLiteral(" ")) + registerText(reg);
    }
    // Returning here also skips the permanent write, which would have nothing new to keep.
    if (bytes.empty()) {
        result.message = QStringLiteral("The display already holds these settings: nothing was written");
        report_.status(0, result.message);
        return result;
    }
    // The last point at which an abort prevents the permanent write. kDefaultView ends the
    // encoder's list and so marks a failure after the last register, even if that register itself
    // was skipped as unchanged.
    if (stopping()) {
        failAt(result, displayreg::kDefaultView, QStringLiteral("the registers were written but not made permanent"));
        return result;
    }
    // Asked for once, after the whole set is verified, so a transfer that broke off halfway never
    // makes a partial set permanent. A timeout counts as a failure although the registers already
    // hold the new values.
    link_.writePermanent();
    if (link_.timedOut()) {
        failAt(result, displayreg::kDefaultView,
               QStringLiteral("The display did not confirm the permanent write: its settings may be lost at power-off"));
        return result;
    }
    result.message = QStringLiteral("Wrote %1 of the display's registers (%2), each read back, and made them permanent")
                         .arg(result.written)
                         .arg(writtenNames);
    report_.status(0, result.message);
    return result;
}

// --- worker -------------------------------------------------------------------------------

DisplayRegisterWorker::DisplayRegisterWorker(ControllerLink& link, ProcedureReport& report)
    : link_(link), report_(report), runner_(link, report, kProcedureName)
{
}

bool DisplayRegisterWorker::startRead(Finished finished)
{
    return start([](DisplayRegisterTransfer& t) { return t.read(); }, std::move(finished));
}

bool DisplayRegisterWorker::startWrite(const DisplayGeneralValues& values, Finished finished,
                                       std::optional<std::array<uint8_t, 256>> unitHolds)
{
    // Both arguments are captured by value because the job may run after the caller's own objects
    // are gone.
    return start([values, unitHolds](DisplayRegisterTransfer& t) { return t.write(values, unitHolds); },
                 std::move(finished));
}

bool DisplayRegisterWorker::start(std::function<DisplayRegisterResult(DisplayRegisterTransfer&)> job,
                                  Finished finished)
{
    // The three callbacks below share this object: the job or the refusal fills it, and the last
    // one reads it. Shared ownership keeps it alive after start() has returned.
    auto result = std::make_shared<DisplayRegisterResult>();
    return runner_.start(
        [this, job = std::move(job), result](const std::atomic<bool>& abort) {
            // Made inside the job, so that it uses the abort flag the runner passes in and lives
            // no longer than this run.
            DisplayRegisterTransfer transfer(link_, report_, abort);
            *result = job(transfer);
        },
        [result](const QString& why) {
            result->outcome = DisplayRegisterResult::Outcome::Busy;
            result->message = why;
        },
        [result, finished = std::move(finished)] {
            // The callback is optional; an empty std::function would throw when called.
            if (finished)
                finished(*result);
        });
}

}  // namespace sondeck
