/*
 * Moves one table between memory and the controller's EE, a byte at a time, and runs that transfer
 * on a worker thread. The transfer checks the port, takes the link, confirms the unit kind and
 * then walks the entries, low byte first, through calls that verify or confirm each byte. It stops
 * at the first failure or abort and returns a result saying how far it got. The worker wraps this
 * with an abort flag, a stored last result and a completion callback.
 */
#include "tables/table_transfer.h"

#include "link/controller_link.h"
#include "link/procedure_report.h"
#include "link/serial_port.h"
#include "link/unit_bytes.h"
#include "link/unit_kind.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

QString directionWord(TransferDirection direction)
{
    return direction == TransferDirection::Write ? QStringLiteral("Write") : QStringLiteral("Read");
}

}  // namespace

// Gives, for example, "Read failed at entry 3, address 0080: " and the reason for a table at
// 0x007A. The number of tries is added only when there was more than one.
QString transferFailureText(TransferDirection direction, int entry, uint16_t address, const QString& why,
                            int attempts)
{
    QString text = QStringLiteral("%1 failed at entry %2, address %3: %4")
                       .arg(directionWord(direction))
                       .arg(entry)
                       .arg(hex4(address), why);
    if (attempts > 1)
        text += QStringLiteral(" (%1 tries)").arg(attempts);
    return text;
}

TableTransferResult runTableTransfer(ControllerLink& link, ProcedureReport& report, const std::atomic<bool>& abort,
                                     const TableTransferRequest& request, const TableTransferHooks& hooks)
{
    TableTransferResult result;
    result.direction = request.direction;
    const bool writing = request.direction == TransferDirection::Write;
    // Ends the transfer from any point after the port check: it fills in the outcome, shows the
    // message in status field 0 and returns a copy of the result with the progress gathered so
    // far.
    const auto finish = [&](TableTransferResult::Outcome outcome, const QString& message, bool highlighted) {
        result.outcome = outcome;
        result.message = message;
        report.status(0, message, highlighted);
        return result;
    };

    // A closed port is reported as a notice instead of a status line, and before the link is
    // claimed.
    if (!link.port().isOpen()) {
        result.outcome = TableTransferResult::Outcome::NoPort;
        result.message = kTransferNeedsPort;
        report.notice(kTransferNeedsPort);
        return result;
    }
    // The lease is a local of the whole function, so it is held through the unit check and all
    // entries until return.
    const auto lease = link.acquire(kTransferProcedure);
    if (!lease)
        return finish(TableTransferResult::Outcome::LinkBusy, link.inUseText(), true);
    if (const UnitCheck unit = checkUnitKind(link, UnitKind::Controller); !unit.ok) {
        // An abort can also make the unit check fail, so both abort flags are consulted before the
        // unit is called wrong.
        if (link.port().abortRequested() || abort.load())
            return finish(TableTransferResult::Outcome::Aborted, kTransferAborted, true);
        return finish(TableTransferResult::Outcome::WrongUnit, unit.message, true);
    }

    // The direction stays in field 1 for the whole transfer.
    link.setCommandFieldShown(false);
    report.status(1, directionWord(request.direction) + QStringLiteral(" EE memory"));
    uint16_t address = request.tableAddress;
    for (int i = 0; i < kGridPoints; ++i) {
        if (hooks.entryStarted)
            hooks.entryStarted(i);
        // A write counts up from 0 to 64, a read counts down from 65 to 1.
        report.progress(writing ? i : kGridPoints - i, kGridPoints);
        int bytes[2] = {0, 0};
        if (writing) {
            const auto count = static_cast<unsigned>(request.counts[size_t(i)]);
            bytes[0] = int(count & 0xFFu);
            bytes[1] = int((count >> 8) & 0xFFu);
        }
        // The address runs on across entries and advances together with the byte index, also
        // through the `continue` below. For a table at 0x007A, entry 1 therefore starts at 0x007C.
        for (int b = 0; b < 2; ++b, ++address) {
            const UnitByteResult r = writing ? writeEeByteVerified(link, address, uint8_t(bytes[b]))
                                             : readEeByteConfirmed(link, address);
            if (r.ok) {
                bytes[b] = r.value;
                continue;
            }
            if (r.failure == UnitByteFailure::Aborted)
                return finish(TableTransferResult::Outcome::Aborted, kTransferAborted, true);
            // Entries before this one are complete. In a write, the failing entry's low byte may
            // already be stored when its high byte fails.
            result.failedEntry = i;
            result.failedAddress = address;
            return finish(TableTransferResult::Outcome::Failed,
                          transferFailureText(request.direction, i, address,
                                              describeFailure(r, uint8_t(bytes[b])), r.attempts),
                          true);
        }
        if (!writing) {
            // Low byte 0xBC and high byte 0x0A give 188 + 256 * 10 = 2748.
            const int value = bytes[0] + 256 * bytes[1];
            result.counts[size_t(i)] = value;
            if (hooks.entryRead)
                hooks.entryRead(i, value);
        }
        // Counted before the abort test, so an entry that was fully transferred is included even
        // when the transfer ends here. An abort seen after the last entry still reports Aborted,
        // and entryFinished is then not called.
        result.entriesDone = i + 1;
        if (abort.load())
            return finish(TableTransferResult::Outcome::Aborted, kTransferAborted, true);
        if (hooks.entryFinished)
            hooks.entryFinished(i);
    }
    return finish(TableTransferResult::Outcome::Done,
                  (writing ? QStringLiteral("Table written and verified: %1 bytes at %2")
                           : QStringLiteral("Table read: %1 bytes at %2"))
                      .arg(kTableBytes)
                      .arg(hex4(request.tableAddress)),
                  false);
}

TableTransferWorker::TableTransferWorker(ControllerLink& link, ProcedureReport& report) : link_(link), report_(report)
{
}

// The running task uses this object's members, so destruction asks it to stop and then waits for
// it to end.
TableTransferWorker::~TableTransferWorker()
{
    requestAbort();
    wait();
}

bool TableTransferWorker::start(const TableTransferRequest& request, TableTransferHooks hooks, Finished finished)
{
    // Only the face that owns the worker starts it, so nothing starts
    // between this check and the start below.
    if (thread_.running())
        return false;
    // Cleared before the task starts, so an abort left over from an earlier run does not end this
    // one. The request is copied into the task, so the caller's need not live on.
    abort_.store(false);
    return thread_.start([this, request, hooks = std::move(hooks), finished = std::move(finished)] {
        report_.running(true);
        const TableTransferResult result = runTableTransfer(link_, report_, abort_, request, hooks);
        {
            // The result is stored before `finished` is called, and the lock ends with this block,
            // so the callback may itself call lastResult().
            std::lock_guard resultLock(resultMutex_);
            last_ = result;
        }
        report_.running(false);
        if (finished)
            finished(result);
    });
}

TableTransferResult TableTransferWorker::lastResult() const
{
    // The copy is made under the lock, so a transfer ending at the same moment cannot change it
    // halfway.
    std::lock_guard lock(resultMutex_);
    return last_;
}

}  // namespace sondeck
