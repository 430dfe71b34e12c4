// sondeck-cli display-settings: a display unit's views, RPM divisor, update
// rates and Stoich AFR read from its registers, or changed and written
// back, with the procedure of the General tab's display "Read" and "write".
#include "cli/cli_session.h"
#include "cli/cli_verb.h"
#include "cli/console_report.h"
#include "display/display_registers.h"
#include "settings/settings_store.h"

namespace sondeck::cli {

namespace {

// The interrupt is asked about first, so a run cut short by Ctrl+C gives 3 even when the worker
// reports it as a failure.
int exitStatus(const DisplayRegisterResult& r, const CliSession& session)
{
    if (session.interrupted() || r.outcome == DisplayRegisterResult::Outcome::Aborted)
        return kAborted;
    return r.ok() ? kDone : kUnitFailed;
}

// Runs a read or a write in the worker; Ctrl+C aborts it.
DisplayRegisterResult runRegisters(CliSession& session, const std::optional<DisplayGeneralValues>& write,
                                   const std::optional<std::array<uint8_t, 256>>& unitHolds = std::nullopt)
{
    // Lets the report's stop function reach a worker that is built after it and needs it as an
    // argument; null until then.
    DisplayRegisterWorker* running = nullptr;
    ConsoleReport report(session, BoxPolicy{}, [&running] {
        if (running)
            running->requestAbort();
    });
    DisplayRegisterWorker worker(session.link(), report);
    running = &worker;
    session.onInterrupt([&worker] { worker.requestAbort(); });
    DisplayRegisterResult result;
    // The worker hands its result over through this callback, which fills the local variable;
    // wait() below must come before the return, or an empty result would be copied out.
    const auto done = [&result](const DisplayRegisterResult& r) { result = r; };
    // Values given mean a write, none mean a read. unitHolds matters to the write alone and
    // carries the registers of an earlier read.
    write ? worker.startWrite(*write, done, unitHolds) : worker.startRead(done);
    worker.wait();
    return result;
}

// Prints to standard output, both for values just read and for values just written, so scripts see
// the same six lines in either case.
void show(CliSession& session, const DisplayGeneralValues& v)
{
    session.out(QStringLiteral("Stoich AFR: ") + QString::number(v.stoichAfr, 'f', 2));
    // A divisor can go up to 4294967295, more than a 32-bit int holds, hence the 64-bit type.
    session.out(QStringLiteral("RPM divisor: ") + QString::number(qint64(v.divisor)));
    session.out(QStringLiteral("Max views: %1").arg(v.maxViews));
    session.out(QStringLiteral("Default view: %1").arg(v.defaultView));
    session.out(QStringLiteral("Digits rate: %1 (%2 ms)").arg(v.digitsRate).arg(digitsMilliseconds(v.digitsRate)));
    session.out(QStringLiteral("Bars rate: %1 (%2 ms)").arg(v.barsRate).arg(barsMilliseconds(v.barsRate)));
}

// A whole number within its limits, or nothing.
std::optional<int> whole(const QString& text, int low, int high)
{
    bool ok = false;
    // Text that is not wholly a number, such as "3x" or an empty value, clears ok and gives
    // nothing, just as a number outside the limits does. Both limits are allowed values.
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

int displaySettings(CliSession& session, const QStringList& arguments)
{
    // Every option is checked before the unit is spoken to.
    std::optional<QString> afr;
    std::optional<QString> divisor;
    std::optional<int> views, defaultView, digits, bars;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        // Every option takes a value, so a last word standing alone is an error whatever it is.
        // This comes before the name is looked at: an unknown option at the end is told that it
        // needs a value.
        if (i + 1 >= arguments.size()) {
            session.err(QStringLiteral("display-settings: ") + option + QStringLiteral(" needs a value"));
            return kBadInput;
        }
        const QString value = arguments[++i];
        // Points at the variable that a whole-number option fills, with low and high as its
        // limits. It stays null for --afr and --divisor, whose text is checked after the loop. An
        // option given twice keeps its last value.
        std::optional<int>* number = nullptr;
        int low = 0;
        int high = 0;
        if (option == QLatin1String("--afr")) {
            afr = value;
        } else if (option == QLatin1String("--divisor")) {
            divisor = value;
        } else if (option == QLatin1String("--views")) {
            number = &views, low = 1, high = GeneralModel::kMaxViews;
        } else if (option == QLatin1String("--default-view")) {
            // Views count from 0, so with 4 views at most the highest is 3. This is the widest
            // limit; whether the view exists with the unit's own number of views can be told only
            // after the read.
            number = &defaultView, low = 0, high = GeneralModel::kMaxViews - 1;
        } else if (option == QLatin1String("--digits")) {
            number = &digits, low = 0, high = GeneralModel::kMaxDigitsRate;
        } else if (option == QLatin1String("--bars")) {
            number = &bars, low = GeneralModel::kMinBarsRate, high = GeneralModel::kMaxBarsRate;
        } else {
            session.err(QStringLiteral("display-settings: unknown option ") + option);
            return kBadInput;
        }
        // Assigns and tests at once: whole() puts its number into the chosen variable, or empties
        // it and leads to the message. "--views 5" gives nothing, because 5 is above 4, and the
        // message names the option, both limits and the text.
        if (number && !(*number = whole(value, low, high))) {
            session.err(QStringLiteral("display-settings: %1 takes a whole number from %2 to %3, not \"%4\"")
                            .arg(option)
                            .arg(low)
                            .arg(high)
                            .arg(value));
            return kBadInput;
        }
    }

    // AFR and divisor checked by the same rules before anything is sent.
    if (afr || divisor) {
        // A copy, so that trying out the values does not touch the session's own settings.
        MainSettings scratch = session.settings().main();
        // When only the divisor was given, 14.7 stands in as a valid AFR, so any problem found
        // belongs to the divisor. The figure is used for this check and is never sent.
        GeneralModel check(session.settings().lists(), scratch, afr.value_or(QStringLiteral("14.7")));
        if (divisor)
            check.setDivisorText(*divisor);
        QString problem;
        if (!check.displayValues(&problem)) {
            session.err(problem);
            return kBadInput;
        }
    }

    // The values as the unit holds them; with no option that is all.
    const DisplayRegisterResult read = runRegisters(session, std::nullopt);
    // Without a full set of values from the unit there is nothing to base the changes on, so no
    // write is tried.
    if (!read.ok() || !read.values)
        return exitStatus(read, session);
    if (arguments.isEmpty()) {
        show(session, *read.values);
        return kDone;
    }

    // The changes, by the General tab's rules.
    MainSettings main = session.settings().main();
    // The model starts from what the unit holds, not from the saved settings, so each setting
    // without an option goes in with the unit's own value.
    GeneralModel model(session.settings().lists(), main, QString::number(read.values->stoichAfr, 'f', 2));
    // Must come before the options are applied; done later, it would put the unit's old values
    // back over them.
    model.applyDisplayValues(*read.values);
    if (afr)
        model.setAfrText(*afr);
    if (divisor)
        model.setDivisorText(*divisor);
    // Set before the default view, which is checked against the new number of views. On a unit
    // with 2 views, "--views 4 --default-view 3" passes, while "--default-view 3" alone is
    // refused.
    if (views)
        model.setMaxViews(*views);
    if (defaultView) {
        if (*defaultView > model.maxViewIndex()) {
            session.err(QStringLiteral("display-settings: the default view must be below the number of views (%1)")
                            .arg(model.maxViews()));
            // The unit has been read by now but not written, so bad usage still means that nothing
            // changed.
            return kBadInput;
        }
        model.setDefaultView(*defaultView);
    }
    if (digits)
        model.setDigitsRate(*digits);
    if (bars)
        model.setBarsRate(*bars);
    QString problem;
    // The combined values are checked again here, since the earlier check saw just the AFR and the
    // divisor and not what the unit holds.
    const std::optional<DisplayGeneralValues> values = model.displayValues(&problem);
    if (!values) {
        session.err(problem);
        return kBadInput;
    }
    // The registers from the first read go along as what the unit holds now, so the write can tell
    // which ones change.
    const DisplayRegisterResult written = runRegisters(session, values, read.registers);
    if (!written.ok())
        return exitStatus(written, session);
    // These are the values asked for, shown only after the write has succeeded; the unit is not
    // read a second time for them.
    show(session, *values);
    session.err(written.message);
    return kDone;
}

const VerbRegistration registration{Verb{
    QStringLiteral("display-settings"),
    QStringLiteral("[--afr AFR] [--divisor N] [--views N] [--default-view N] [--digits N] [--bars N]"),
    QStringLiteral("read or change a display unit's views, RPM divisor, update rates and Stoich AFR"),
    QStringLiteral("Without options, reads the display's settings from its registers and prints\n"
                   "them, as the General tab's display \"Read\" does. With options, reads them,\n"
                   "changes what the options give and writes the registers that change, each\n"
                   "read back, then makes them permanent, as \"write\" does. Every register is\n"
                   "read twice and must agree before it is used; nothing else is written.\n"
                   "  --afr AFR         stoichiometric AFR (stored as AFR x 512)\n"
                   "  --divisor N       RPM divisor, 1 to 4294967295\n"
                   "  --views N         number of views, 1 to 4\n"
                   "  --default-view N  view shown at power-up, 0 to views - 1\n"
                   "  --digits N        digits update every 100 + 50 N ms, N 0 to 9\n"
                   "  --bars N          bars update every 10 N ms, N 1 to 24\n"
                   "\n"
                   "Exit status: 0 done; 1 the display did not answer or a register failed;\n"
                   "2 a bad option or value (nothing is written); 3 aborted.\n"),
    /*needsPort=*/true,
    displaySettings,
}};

}  // namespace

}  // namespace sondeck::cli
