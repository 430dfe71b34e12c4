/*
 * Tunes the controller's Cal. Value until the averaged Ipx meets its target. run() works on a
 * worker thread under the link's lease: it checks the unit, saves registers 3 and 4, enters
 * calibration mode, repeats measuring, adjusting and reporting until something ends the loop, then
 * restores the registers. update() is a separate worker job that makes the value permanent and
 * relies on the registers a run saved. The face and the worker share atomics for the value, the
 * check boxes and the stop request; the outcome is copied under a mutex.
 */
#include "link/calibration.h"

#include <algorithm>

#include "link/controller_link.h"
#include "link/procedure_report.h"
#include "link/serial_port.h"
#include "link/unit_bytes.h"
#include "link/unit_kind.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

constexpr int kOldFirmware = 0x48;  // up to here the CAL line has no heater status
// Compared with the whole status word, not just the state bits: 0x0301 has state 3 but does not
// count as ready for a run.
constexpr uint16_t kHeaterReady = 0x0300;

// Words stand five characters apart, four hexadecimal digits and a separator, so word 2 is
// characters 10 to 13. A word beyond the end of a short line reads as 0.
int word(const QString& line, int k)
{
    return parseHexLenient(QStringView(line).mid(5 * k, 4));
}

}  // namespace

CalLine parseCalLine(const QString& line)
{
    CalLine c;
    // Tells only that word 0 is complete; later words of a short line can still be missing and
    // read as 0.
    c.valid = line.size() >= 4;
    c.ipx = word(line, 0);
    c.heaterWord = word(line, 2);
    c.impedanceWord = word(line, 5);
    c.statusWord = word(line, 7);
    return c;
}

QString heaterStateName(int statusWord)
{
    // The shift and mask pick the list entry: 0x0300 gives 3, "Heat OK" when counting from 0.
    // Three bits cannot exceed the eight names in the list.
    return listField(kHeaterStateNames, (statusWord >> 8) & 7);
}

QString heaterIgnoredByFirmwareText(int statusWord, int versionNumber)
{
    return QStringLiteral("Heater status ($") + hex4(statusWord) +
           QStringLiteral(") ignored: firmware version $") + hex2(versionNumber) +
           QStringLiteral(" (up to $48) has no heater status in its CAL line");
}

QString heaterIgnoredByUserText(int statusWord)
{
    return QStringLiteral("Heater status ($") + hex4(statusWord) +
           QStringLiteral(") ignored: \"Ignore Heater status?\" is ticked");
}

// The colour depends on the distance from the target only, not on its sign: green to yellow close
// by, then yellow towards red, then one fixed colour.
Rgb ipxColour(int average)
{
    const int d = std::abs(kIpxTarget - average);
    if (d <= 16) {
        // The modulo keeps t between 0 and 112, so red and blue stay within a byte. A distance of
        // 7 gives 240, 255, 16; at 8 the ramp starts again from 128, 255, 128.
        const int t = (16 * d) % 128;
        return {128 + t, 255, 128 - t};
    }
    // Green falls by one per count: 254 at a distance of 17, down to 95 at 176.
    if (d <= 176)
        return {255, 255 - (d - 16), 0};
    return {255, 64, 0};
}

int gaugeVertical(int ipxError)
{
    // An error of 0 gives 74, the middle. An error of 100 gives 15 + 74 = 89, and from 500 upwards
    // the result stays at 149.
    return std::clamp(ipxError * kGaugeSize / 1000 + 74, 0, kGaugeSize - 1);
}

int gaugeHorizontal(int calAtStart, int calValue)
{
    // Raising the value lowers the position: 100 above the start gives -30 + 74 = 44. The scale is
    // full at a move of about 250 either way.
    return std::clamp((calAtStart - calValue) * kGaugeSize / 500 + 74, 0, kGaugeSize - 1);
}

Calibration::Calibration(ControllerLink& link, ProcedureReport& report) : link_(link), report_(report) {}

Calibration::~Calibration()
{
    // The worker uses this object's members, so it must have ended before they are destroyed.
    requestStop();
    wait();
}

void Calibration::setPassHandler(std::function<void(const CalibrationPass&)> handler)
{
    onPass_ = std::move(handler);
}

bool Calibration::start()
{
    if (running())
        return false;
    // Cleared before the thread starts: a request left from the previous run would end this one at
    // once, and clearing it later could lose a new request.
    stop_.store(false);
    return thread_.start([this] { run(); });
}

bool Calibration::startUpdate()
{
    if (running())
        return false;
    // update() does not look at this flag, so a stop request does not cut an update short.
    stop_.store(false);
    return thread_.start([this] { update(); });
}

void Calibration::requestStop()
{
    stop_.store(true);
}

bool Calibration::stopAndWait(std::chrono::milliseconds bound)
{
    requestStop();
    if (thread_.waitFor(bound))
        return true;
    // This makes stopping() true as well. The second wait has no bound, but the run still finishes
    // and gives back its lease before this returns, even if the restore failed.
    link_.port().requestAbort();
    wait();
    return false;
}

bool Calibration::stopping() const
{
    return stop_.load() || link_.port().abortRequested();
}

CalibrationOutcome Calibration::lastOutcome() const
{
    std::lock_guard lock(outcomeMutex_);
    return outcome_;
}

std::optional<CalibrationPass> Calibration::measure(int samples)
{
    // With the reply wait off, an exchange ends at the first line feed and that line is kept as
    // the echo. The CAL line is therefore fetched with echoLine(), not from the return value of
    // exchange().
    link_.setReplyWait(false);
    long sum = 0;
    int answered = 0;
    for (int i = 0; i < samples; ++i) {
        // Checked before each sample, so a stop waits for one exchange at most, not for the whole
        // pass.
        if (stopping() || !link_.port().isOpen())
            break;
        link_.exchange(QStringLiteral("t0"));
        if (!link_.timedOut()) {
            lastLine_ = link_.echoLine().trimmed();
            ++answered;
        }
        // A sample that timed out counts with the last line received.
        sum += parseCalLine(lastLine_).ipx;
    }
    // Switched back before either return, because the register reads and writes that follow need
    // the reply line after the echo.
    link_.setReplyWait(true);
    // A stop discards the pass even when samples were answered, so a partial average never drives
    // an adjustment.
    if (answered == 0 || stopping())
        return std::nullopt;
    CalibrationPass p;
    // Divides by the requested count because timed-out samples were added too. Five samples adding
    // up to 40965 give 8193, an error of -1.
    p.ipx = int(sum / samples);
    p.ipxError = kIpxTarget - p.ipx;
    p.line = parseCalLine(lastLine_);
    p.heaterState = heaterStateName(p.line.statusWord);
    p.heaterOk = ((p.line.statusWord >> 8) & 7) == 3;
    p.calAtStart = calAtStart_;
    p.calValue = calValue.load();
    return p;
}

// Gives true when no run has saved anything, as there is nothing to put back. Register 4 is
// written even if register 3 timed out, and timedOut() is read after each write because it
// describes the latest exchange only.
bool Calibration::restoreRegisters()
{
    if (!saved_.load())
        return true;
    link_.setRegister(3, saved3_.load());
    bool ok = !link_.timedOut();
    link_.setRegister(4, saved4_.load());
    ok = ok && !link_.timedOut();
    return ok;
}

namespace {

QString convergedText(int ipx, int calValue)
{
    return QStringLiteral("Ipx reached %1 at Cal. Value %2: press UPDATE to keep it").arg(ipx).arg(calValue);
}

}  // namespace

void Calibration::run()
{
    using End = CalibrationOutcome::End;
    CalibrationOutcome outcome;
    QString converged;  // said while the last pass reads the target
    report_.running(true);
    // Publishes a copy of the outcome, so fields set after this call would not reach
    // lastOutcome().
    const auto finish = [&](End end, const QString& alert) {
        outcome.end = end;
        outcome.alert = alert;
        outcome.calValue = calValue.load();
        if (!alert.isEmpty())
            report_.status(0, alert, true);
        {
            std::lock_guard lock(outcomeMutex_);
            outcome_ = outcome;
        }
    };

    {
        // Acquired on the worker itself, because the link refuses threads other than the one that
        // took the lease.
        const auto lease = link_.acquire(kCalibrationProcedure);
        if (!lease) {
            finish(End::LinkBusy, link_.inUseText());
            report_.running(false);
            return;
        }
        // Taken before the unit check, so the time limit includes the preparation as well as the
        // passes.
        const auto started = std::chrono::steady_clock::now();
        const UnitCheck unit = checkUnitKind(link_, UnitKind::Controller);
        const int version = unit.ok ? link_.versionNumber() : 0;
        if (!unit.answered) {
            finish(stopping() ? End::Stopped : End::NoUnit,
                   stopping() ? QString() : QStringLiteral("Is unit connected?"));
        } else if (!unit.ok) {
            // A display's byte writes are permanent: nothing is sent to it.
            finish(stopping() ? End::Stopped : End::WrongUnit, stopping() ? QString() : unit.message);
        } else {
            // Put back at the end as read: a corrupted reply must not become
            // the controller's setting.
            const UnitByteResult reg3 = readUnitByteConfirmed(link_, registerReadCommand(3), 3);
            // Register 4 is not asked for once register 3 has failed; the alert below then
            // describes the read that failed.
            const UnitByteResult reg4 =
                reg3.ok ? readUnitByteConfirmed(link_, registerReadCommand(4), 4) : UnitByteResult{};
            if (!reg3.ok || !reg4.ok) {
                // Nothing changed yet: leave the registers as they are.
                finish(stopping() ? End::Stopped : End::Unanswered,
                       stopping() ? QString()
                                  : QStringLiteral("Registers 3 and 4 could not be read (") +
                                        describeFailure(reg3.ok ? reg4 : reg3) +
                                        QStringLiteral("): calibration not started, nothing was changed"));
            } else {
                // The values are stored before the flag, and all of them before the first write to
                // registers 3 and 4, so whoever sees saved_ set finds the original values.
                saved3_.store(reg3.value);
                saved4_.store(reg4.value);
                saved_.store(true);
                outcome.registersRead = true;
                link_.exchange(QStringLiteral("tf"));
                link_.setRegister(3, 0x82);
                link_.setRegister(4, 0x01);

                QString alert;
                End end = End::Stopped;
                const std::optional<CalibrationPass> first = measure(1);
                const bool byFirmware = version <= kOldFirmware;
                // Decided once per run, so ticking the box later does not affect a run under way.
                // Version 0x48 ignores the heater by rule, 0x49 only if the box is ticked.
                const bool ignored = byFirmware || ignoreHeater.load();
                if (ignored)
                    ignoreHeater.store(true);
                // Said on every pass, so that nobody takes the result for one
                // made with a ready heater.
                QString heaterNote;
                if (first && ignored && first->line.statusWord != kHeaterReady)
                    heaterNote = byFirmware ? heaterIgnoredByFirmwareText(first->line.statusWord, version)
                                            : heaterIgnoredByUserText(first->line.statusWord);
                if (!first) {
                    end = stopping() ? End::Stopped : End::Unanswered;
                    if (end == End::Unanswered)
                        alert = QStringLiteral("The controller stopped answering: calibration stopped");
                } else if (first->line.statusWord != kHeaterReady && !ignored) {
                    end = End::HeaterNotReady;
                    alert = QStringLiteral("Heater status ($") + hex4(first->line.statusWord) +
                            QStringLiteral(") indicates 'not ready'!");
                    // The handler still gets this reading although the run ends here, before the
                    // Cal. Value is read or changed.
                    CalibrationPass shown = *first;
                    if (onPass_)
                        onPass_(shown);
                } else if (const std::optional<int> read = readCalValue(); !read) {
                    end = stopping() ? End::Stopped : End::Unanswered;
                    if (end == End::Unanswered)
                        alert = QStringLiteral("The Cal. Value (registers 3B/3C) could not be read: calibration "
                                               "stopped, the Cal. Value was not changed");
                } else {
                    calAtStart_ = *read;
                    calValue.store(calAtStart_);
                    report_.status(2, QString::number(calAtStart_));
                    int lastSent = calAtStart_;
                    int settled = 0;
                    CalibrationPass shown = *first;
                    shown.calAtStart = calAtStart_;
                    shown.calValue = calAtStart_;
                    shown.heaterIgnored = ignored;
                    shown.heaterNote = heaterNote;
                    if (onPass_)
                        onPass_(shown);
                    while (!stopping()) {
                        // Looked at between passes only, so a run can exceed its limit by the
                        // length of a pass.
                        if (timeLimit_.count() > 0 && std::chrono::steady_clock::now() - started >= timeLimit_) {
                            end = End::TimeUp;
                            break;
                        }
                        std::optional<CalibrationPass> pass = measure(kSamplesPerPass);
                        if (!pass) {
                            // A stop with the port still open matches neither branch and leaves
                            // end at its initial Stopped, without an alert.
                            if (!stopping() && link_.port().isOpen()) {
                                end = End::Unanswered;
                                alert = QStringLiteral("The controller stopped answering: calibration stopped");
                            } else if (!link_.port().isOpen()) {
                                end = End::PortLost;
                            }
                            break;
                        }
                        if (!manualAdjust.load()) {
                            lastSent = calValue.load();
                            // Half the error is added: 5000 with an Ipx of 8092 becomes 5050.
                            // Integer division turns an error of 1 or -1 into 0, so the value
                            // rests there and no register write follows. The clamp keeps large
                            // corrections within the permitted range.
                            calValue.store(std::clamp(lastSent + pass->ipxError / 2, kCalValueMin, kCalValueMax));
                        }
                        const int now = calValue.load();
                        if (now != lastSent)
                            link_.setRegister16(kCalRegister, now);
                        ++outcome.passes;
                        outcome.ipx = pass->ipx;
                        pass->pass = outcome.passes;
                        pass->calValue = now;
                        pass->heaterIgnored = ignored;
                        pass->heaterNote = heaterNote;
                        if (onPass_)
                            onPass_(*pass);
                        // One pass outside the tolerance starts the count again: errors 1, 0, 5,
                        // 0, 1 give counts 1, 2, 0, 1, 2. The converged text is cleared by the
                        // same miss, so the closing message speaks only for the last pass.
                        settled = std::abs(pass->ipxError) <= kIpxTolerance ? settled + 1 : 0;
                        converged = settled > 0 ? convergedText(pass->ipx, now) : QString();
                        if (!converged.isEmpty())
                            report_.status(0, converged);
                        // Manual mode never ends the run here, though its passes are counted and
                        // still stand if automatic mode is switched on.
                        if (settlePasses_ > 0 && !manualAdjust.load() && settled >= settlePasses_) {
                            end = End::Settled;
                            break;
                        }
                    }
                }
                // Back out of calibration mode, whatever ended the run. A
                // shut-down's abort ends these exchanges quickly.
                outcome.registersRestored = link_.port().isOpen() && restoreRegisters();
                // Said also when the line is gone: the controller stays in
                // calibration mode until it is switched off.
                if (!outcome.registersRestored && !link_.port().abortRequested()) {
                    const QString restore =
                        QStringLiteral("Registers 3 and 4 could not be restored: switch the controller OFF and ON");
                    alert = alert.isEmpty() ? restore : alert + QStringLiteral("; ") + restore;
                }
                // Comes after the restore, since the published copy must already hold
                // registersRestored and the extended alert.
                finish(end, alert);
            }
        }
        link_.setReplyWait(true);
    }
    // An alert stays: it says why the run ended, which "Calibrate stopped"
    // would hide.
    if (outcome.alert.isEmpty()) {
        report_.status(0, kCalibrateStopped);
        // The value found is still to be kept: say so last.
        if (!converged.isEmpty())
            report_.status(0, kCalibrateStopped + QStringLiteral(". ") + converged);
    }
    // Reported after the block has released the lease, so whoever reacts to it does not find the
    // link still held by this run.
    report_.running(false);
}

std::optional<int> Calibration::readCalValue()
{
    const UnitByteResult low = readUnitByteConfirmed(link_, registerReadCommand(kCalRegister), kCalRegister);
    if (!low.ok)
        return std::nullopt;
    const UnitByteResult high =
        readUnitByteConfirmed(link_, registerReadCommand(kCalRegister + 1), kCalRegister + 1);
    if (!high.ok)
        return std::nullopt;
    // Low byte first: 0x88 and 0x13 give 136 + 256 * 19 = 5000.
    return low.value + 256 * high.value;
}

// The order matters: the Cal. Value goes out first, then registers 3 and 4 leave calibration mode,
// and the permanent write comes last.
void Calibration::update()
{
    // No running() reports: UPDATE is not a run (the start button stays up).
    bool ok = false;
    {
        const auto lease = link_.acquire(kCalibrationProcedure);
        if (!lease) {
            report_.status(0, link_.inUseText(), true);
        } else {
            link_.setRegister16(kCalRegister, calValue.load());
            ok = !link_.timedOut();
            if (ok && saved_.load())
                ok = restoreRegisters();
            // Reached with ok still true only if no step above reported a time-out; otherwise the
            // permanent write is skipped.
            if (ok) {
                link_.writePermanent();
                ok = !link_.timedOut();
            }
            if (!ok)
                report_.status(0, QStringLiteral("The Cal. Value was not written: the controller did not answer"),
                               true);
            else
                report_.status(0, QStringLiteral("UPDATE done: the controller keeps Cal. Value ") +
                                      QString::number(calValue.load()) + QStringLiteral(" (written permanently)"));
        }
    }
    // Also false when the link was in use and nothing was sent.
    updateOk_.store(ok);
}

}  // namespace sondeck
