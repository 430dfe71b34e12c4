// sondeck-cli calibrate: free-air calibration, as the Calibrate tab runs it.
#include "cli/cli_session.h"
#include "cli/cli_verb.h"
#include "cli/console_report.h"
#include "link/calibration.h"
#include "settings/text_lists.h"

namespace sondeck::cli {

namespace {

// Automatic runs end once this many passes in a row are on target.
constexpr int kSettledPasses = 3;
constexpr int kDefaultSeconds = 30;
constexpr int kMaxSeconds = 3600;

// Two worker runs in turn: start() and wait() measure, then the outcome picks the exit status. The
// second pair, startUpdate() and wait(), is reached with --write alone, and after every reason to
// stop has been ruled out.
int calibrate(CliSession& session, const QStringList& arguments)
{
    bool automatic = false;
    bool write = false;
    int seconds = kDefaultSeconds;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--auto")) {
            automatic = true;
        } else if (a == QLatin1String("--write")) {
            write = true;
        } else if (a == QLatin1String("--seconds") && i + 1 < arguments.size()) {
            bool ok = false;
            // The ++i consumes the number so that the loop does not take it for an option. toInt()
            // clears ok on text such as "30s", so that is refused along with 0 and 3601. A
            // --seconds with nothing after it misses this branch and ends in the usage message
            // below.
            seconds = arguments.at(++i).toInt(&ok);
            if (!ok || seconds < 1 || seconds > kMaxSeconds) {
                session.err(QStringLiteral("--seconds takes a whole number from 1 to %1").arg(kMaxSeconds));
                return kBadInput;
            }
        } else {
            session.err(QStringLiteral("calibrate takes the options --auto, --write and --seconds N"));
            return kBadInput;
        }
    }

    ConsoleReport report(session, BoxPolicy{}, [] {});
    Calibration cal(session.link(), report);
    cal.manualAdjust = !automatic;
    // Entry 1 of the saved option list is the heater choice; any value but 0 means ignore.
    cal.ignoreHeater = listInt(session.settings().cal().chkOptions, 1) != 0;
    cal.setTimeLimit(std::chrono::seconds(seconds));
    // With 0 no settling count is asked for, so a manual run is left to the time limit or Ctrl+C.
    cal.setSettlePasses(automatic ? kSettledPasses : 0);
    cal.setPassHandler([&session](const CalibrationPass& p) {
        // Pass 0 carries the heater state and the starting value, not a measurement. It goes to
        // standard error, which keeps the pass lines on standard output free of it.
        if (p.pass == 0) {
            session.err(QStringLiteral("Heater: ") + p.heaterState + QStringLiteral(", Cal. Value at start: ") +
                        QString::number(p.calAtStart));
            if (!p.heaterNote.isEmpty())
                session.err(p.heaterNote);
        }
        else
            session.out(QStringLiteral("pass %1: Ipx %2, Cal. Value %3").arg(p.pass).arg(p.ipx).arg(p.calValue));
    });
    // Ctrl+C stops the run; registers 3 and 4 are put back before it ends.
    session.onInterrupt([&cal] { cal.requestStop(); });
    cal.start();
    cal.wait();

    using End = CalibrationOutcome::End;
    const CalibrationOutcome o = cal.lastOutcome();
    // Tested before the interrupt: if registers 3 and 4 could not be put back, the status is 1
    // even when Ctrl+C ended the run, because the unit was left changed.
    if (o.end == End::NoUnit || o.end == End::WrongUnit || o.end == End::HeaterNotReady || o.end == End::Unanswered || o.end == End::LinkBusy ||
        o.end == End::PortLost || !o.registersRestored)
        return kUnitFailed;
    if (session.interrupted())
        return kAborted;
    if (!write)
        return kDone;
    // A manual run has no settling to wait for, so its value is written as it stands. An automatic
    // one that ran out of time holds a value still being tuned, and that must not become
    // permanent.
    if (automatic && o.end != End::Settled) {
        session.err(QStringLiteral("Ipx did not settle at %1 within %2 s: nothing written").arg(kIpxTarget).arg(seconds));
        return kUnitFailed;
    }
    cal.startUpdate();
    cal.wait();
    if (!cal.lastUpdateOk())
        return kUnitFailed;
    // calValue is read after the second wait(), so the number printed is the one held once the
    // update has ended.
    session.out(QStringLiteral("Cal. Value %1 written").arg(cal.calValue.load()));
    return kDone;
}

const VerbRegistration registration{Verb{
    QStringLiteral("calibrate"),
    QStringLiteral("[--auto] [--write] [--seconds N]"),
    QStringLiteral("free-air calibration: watch or tune Ipx to 8192, and write the Cal. Value"),
    QStringLiteral(
        "With the sensor in free air, puts the controller in calibration mode and\n"
        "measures Ipx pass after pass (5 samples each), printing each pass's Ipx\n"
        "and Cal. Value on standard output. Registers 3 and 4 are put back when\n"
        "the run ends, Ctrl+C included.\n"
        "\n"
        "  --auto       adjust the Cal. Value by half the Ipx error each pass; the\n"
        "               run ends once Ipx stays within 1 of 8192 for 3 passes\n"
        "  --write      then write the Cal. Value permanently (\"UPDATE\"); with\n"
        "               --auto only when Ipx settled\n"
        "  --seconds N  end the run after N seconds (default 30)\n"
        "\n"
        "\"Ignore Heater status?\" is read from Sondeck.ini (group Cal).\n"
        "\n"
        "Exit status: 0 done; 1 no unit, heater not ready, no answer, or Ipx did\n"
        "not settle with --auto --write; 2 bad usage; 3 aborted.\n"),
    /*needsPort=*/true,
    calibrate,
}};

}  // namespace

}  // namespace sondeck::cli
