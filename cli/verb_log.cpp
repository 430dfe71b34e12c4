// sondeck-cli log: the controller's data frames (and the ETAS meter's
// readings) into a log file, as the data viewer's "Log" does.
#include <QDir>
#include <QFileInfo>

#include <chrono>

#include "cli/cli_session.h"
#include "cli/cli_verb.h"
#include "cli/frame_stream.h"
#include "frames/live_data_session.h"
#include "frames/recording_playback.h"
#include "settings/text_lists.h"

namespace sondeck::cli {

namespace {

using Clock = DataLogger::Clock;

// What the command line gave. Zero, an empty string or an unset optional stands for "not given",
// and the later steps then use the settings or skip the feature.
struct LogArguments {
    int seconds = 0;  // 0: until Ctrl+C
    // Goes into the plan even when unset; the file's extension then decides, as the help text
    // says.
    std::optional<LogFormat> format;
    // Kept as text here and looked up in makePlan, after the whole command line has been read.
    QString items;
    QString etasPort;
    int rate = 0;     // logs per second; 0: as the settings say
    QString from;     // a recording to export instead of the line
    QString file;
};

// "Lambda-16,Ipx,13": names of the frame-item list (any case) or numbers.
std::optional<std::vector<int>> parseItems(const QString& text, QString* error)
{
    std::vector<int> items;
    // Empty parts are dropped, so "Ipx,,13" gives two items and "," gives none, which the check
    // after the loop refuses.
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        bool isNumber = false;
        int item = name.toInt(&isNumber);
        // A number is tried first and taken as an index into the list. Only text that is not a
        // whole number is compared with the names.
        if (!isNumber) {
            item = -1;
            for (int i = 0; i < kFrameItemCount; ++i) {
                if (listField(kFrameItemList, i).compare(name, Qt::CaseInsensitive) == 0)
                    item = i;
            }
        }
        // One test refuses both kinds of bad input: a name that was not found left -1, and a
        // number such as -3 or 99 is out of range. makePlan uses the results as indexes without
        // checking them again.
        if (item < 0 || item >= kFrameItemCount) {
            *error = QStringLiteral("%1 is not a frame item: use a number 0 to 16 or one of: %2")
                         .arg(name, kFrameItemList.split(u'|').join(QStringLiteral(", ")));
            return std::nullopt;
        }
        // Order and duplicates are kept here but have no effect later, because makePlan only sets
        // a flag for each item: "13,13" logs item 13 once.
        items.push_back(item);
    }
    if (items.empty()) {
        *error = QStringLiteral("--items needs at least one item");
        return std::nullopt;
    }
    return items;
}

// Fills a from the command line and returns kDone, or prints the message itself and returns
// kBadInput. When an option is repeated, the last one counts. Whether the options go together is
// not judged here: logRecording refuses the ones that make no sense with --from.
int parseArguments(CliSession& session, const QStringList& arguments, LogArguments& a)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Takes the argument after the option and moves i past it, so that the loop does not read
        // the value again as FILE. When the option is the last argument it returns false and
        // leaves out unchanged.
        auto value = [&](QString& out) {
            if (i + 1 >= arguments.size())
                return false;
            out = arguments[++i];
            return true;
        };
        QString v;
        if (arg == QLatin1String("--seconds") || arg == QLatin1String("--rate")) {
            // value() has to come first, as it fills v for parseSeconds. The same parser serves
            // --rate, since both need a whole number of 1 or more; that keeps 0 free to mean "not
            // given" in both fields.
            if (!value(v) || !parseSeconds(v, arg == QLatin1String("--seconds") ? &a.seconds : &a.rate)) {
                session.err(arg + QStringLiteral(" needs a whole number of 1 or more"));
                return kBadInput;
            }
        } else if (arg == QLatin1String("--format")) {
            // The comparison is exact, so "CSV" is refused, while item names are taken in any
            // case.
            if (!value(v) || (v != QLatin1String("csv") && v != QLatin1String("msl"))) {
                session.err(QStringLiteral("--format is csv or msl"));
                return kBadInput;
            }
            a.format = v == QLatin1String("csv") ? LogFormat::Csv : LogFormat::Msl;
        } else if (arg == QLatin1String("--items")) {
            if (!value(a.items)) {
                session.err(QStringLiteral("--items needs a list, as in: --items Lambda-16,Ipx"));
                return kBadInput;
            }
        } else if (arg == QLatin1String("--etas-port")) {
            if (!value(a.etasPort)) {
                session.err(QStringLiteral("--etas-port needs a port, as in: --etas-port COM11"));
                return kBadInput;
            }
        } else if (arg == QLatin1String("--from")) {
            if (!value(a.from)) {
                session.err(QStringLiteral("--from needs a recording, as in: --from drive.sdrec"));
                return kBadInput;
            }
        } else if (arg.startsWith(u'-') || !a.file.isEmpty()) {
            // Catches unknown options and a second file name alike. A lone "-" also starts with a
            // dash, so it is refused and cannot name a file.
            session.err(QStringLiteral("log takes one FILE and the options --seconds, --format, --items, "
                                       "--etas-port, --rate and --from"));
            return kBadInput;
        } else {
            a.file = arg;
        }
    }
    return kDone;
}

// The plan: the window's settings, changed by what was given here.
int makePlan(CliSession& session, const LogArguments& a, LogPlan& plan)
{
    const DataSettings& data = session.settings().data();
    // The settings fill the whole plan first; the lines after this overwrite only what the command
    // line or the mode rule changes, so this has to stay the first step.
    plan = logPlanFrom(data);
    // Per second is the default here, whatever the settings say. Seconds per log is used only when
    // the settings choose it and no --rate was given: "--rate 5" gives five records a second even
    // if Sondeck.ini asks for one every few seconds.
    plan.mode = LogMode::PerSecond;
    if (a.rate > 0)
        plan.logsPerSec = a.rate;
    else if (data.logMode == int(LogMode::SecondsPerLog))
        plan.mode = LogMode::SecondsPerLog;
    plan.format = a.format;
    // A name given here is taken from the folder the tool was started in;
    // the one of the settings from the working folder, as the window takes it.
    if (a.file.isEmpty()) {
        const QString workdir = session.options().workdir;
        // An absolute file name in the settings stays as it is, because QDir::absoluteFilePath
        // puts the folder only before relative names.
        plan.path = QDir(workdir.isEmpty() ? QDir::currentPath() : workdir).absoluteFilePath(data.logFilename);
    } else {
        plan.path = QFileInfo(a.file).absoluteFilePath();
    }
    if (!a.items.isEmpty()) {
        QString error;
        const auto items = parseItems(a.items, &error);
        if (!items) {
            session.err(error);
            return kBadInput;
        }
        // The list given replaces the selection of the settings and does not add to it, so all
        // flags are cleared first. Only logged changes; the other preferences of each item stay as
        // loaded.
        for (LogItemPrefs& p : plan.items)
            p.logged = false;
        for (int i : *items)
            plan.items[std::size_t(i)].logged = true;
    }
    return kDone;
}

// Used by both the live log and the log of a recording, so that the same bytes are converted and
// checked in the same way. It has to run before the first bytes are fed.
void prepareSession(CliSession& session, LiveDataSession& live)
{
    live.setConversions(session.settings().main().oxygenGrid, double(session.settings().emul().pulsesPerRev));
    live.setIgnoreCrc(session.settings().options().isOn(Option::IgnoreCrc));
}

QString summary(LiveDataSession& live)
{
    // The rows are filled in first, then path and counters together in one arg() call. That call
    // replaces both places in a single pass, so a "%3" inside the path is not taken for a place to
    // fill.
    return QStringLiteral("%1 rows logged to %2; %3")
        .arg(live.logger().rows())
        .arg(live.logger().path(), frameCountersText(live.counters()));
}

// The log of a recording: its bytes through the same session as the line's.
int logRecording(CliSession& session, const LogArguments& a, const LogPlan& plan)
{
    // These options are refused and not ignored, so that nobody expects a shortened log. --rate,
    // --format and --items are already in the plan and apply to a recording as well.
    if (a.seconds > 0 || !a.etasPort.isEmpty()) {
        session.err(QStringLiteral("--from takes the whole recording: --seconds and --etas-port are for the line"));
        return kBadInput;
    }
    QString error;
    const std::optional<Recording> recording = readRecording(QFileInfo(a.from).absoluteFilePath(), &error);
    if (!recording) {
        session.err(error);
        return kBadInput;
    }
    // A recording that ends early is still logged as far as it was read; the user gets a note and
    // the exit status is not changed by it.
    if (!recording->stoppedEarly.isEmpty())
        session.err(QStringLiteral("Note: %1 %2").arg(QFileInfo(a.from).fileName(), recording->stoppedEarly));
    LiveDataSession live;
    prepareSession(session, live);
    DataLogger& logger = live.logger();
    // Time 0 of the recording is the log's start, on the same clock the
    // live log would have used.
    const Clock::time_point start{};
    // Started before the playback, so that a file that cannot be made ends the verb before any
    // byte is played.
    if (!logger.start(plan, start)) {
        session.err(logger.error());
        return kBadInput;
    }
    session.out(QStringLiteral("Logging %1 to %2").arg(QFileInfo(a.from).fileName(), logger.path()));
    RecordingPlayback playback(*recording, live, start);
    const bool played = playback.playAll();
    // stop() is called only when the playback succeeded. Either failure is explained by the
    // logger's own error text.
    if (!played || !logger.stop()) {
        session.err(logger.error());
        return kUnitFailed;
    }
    session.out(summary(live));
    // Checked after the log is closed and summed up. Here the recording is at fault, so this is
    // bad input; logLine treats the same count as a failure of the unit.
    if (live.counters().good == 0) {
        session.err(QStringLiteral("The recording holds no data frames"));
        return kBadInput;
    }
    return kDone;
}

// Logs from the open line until the time is up, Ctrl+C or an error. The ports are opened before
// the logger starts, so a port that cannot be used leaves no log file behind.
int logLine(CliSession& session, const LogArguments& a, const LogPlan& plan)
{
    if (const int status = session.openPort(); status != kDone)
        return status;
    SerialPort& port = session.port();
    MeterLink meter;
    if (!a.etasPort.isEmpty()) {
        // Comes after openPort(), because the choice also takes the index and device path of the
        // port the controller is on.
        const MeterPortChoice choice = chooseMeterPort(a.etasPort, session.settings().portMap(),
                                                       port.linkPortIndex(), port.linkDevicePath());
        if (!choice.error.isEmpty()) {
            session.err(choice.error);
            return kBadInput;
        }
        if (!meter.open(choice.path, choice.comName)) {
            session.err(meter.error());
            return kUnitFailed;
        }
    }

    LiveDataSession live;
    prepareSession(session, live);
    DataLogger& logger = live.logger();
    FrameStream stream;
    // The log starts at stream.start, the same instant from which --seconds is counted, so rows
    // and end time share one origin.
    if (!logger.start(plan, stream.start)) {
        session.err(logger.error());
        return kBadInput;
    }
    session.out(QStringLiteral("Logging to %1").arg(logger.path()));
    // With "--seconds 60" the end is 60 seconds after stream.start, not after the first frame.
    // Without the option the end is left as FrameStream sets it.
    if (a.seconds > 0)
        stream.end = stream.start + std::chrono::seconds(a.seconds);
    // Lets the stream wake when the next row is due, so that rows keep their rate even while no
    // bytes arrive.
    stream.nextWake = [&logger] { return logger.nextDue(); };
    // The order matters: new bytes and the meter's reading go in first, then poll() writes the
    // rows that are due, so a row written now holds the values that have just come in. On a failed
    // write the message is printed here and false tells the stream to give up.
    stream.onBytes = [&](QByteArrayView bytes, Clock::time_point now) {
        live.feed(bytes);
        if (meter.isOpen())
            live.takeMeter(meter.takeSnapshot());
        if (logger.poll(now))
            return true;
        session.err(logger.error());
        return false;
    };
    stream.progress = [&] {
        return QStringLiteral("%1, %2 rows").arg(frameCountersText(live.counters())).arg(logger.rows());
    };
    int status = stream.run(session);
    meter.close();
    // stop() stands first in the condition so that it runs however the stream ended. Its error is
    // shown only if nothing failed before, which keeps the first cause as the message and the
    // status.
    if (!logger.stop() && status == kDone) {
        session.err(logger.error());
        status = kBadInput;
    }
    session.out(summary(live));
    // Has to come before the frame count: Ctrl+C before the first frame is an abort, not a dead
    // line. A log without --seconds that is ended by Ctrl+C therefore also returns kAborted.
    if (session.interrupted())
        return kAborted;
    // Only a run without an earlier error is judged by its frames, so a lost port keeps its own
    // status.
    if (status == kDone && live.counters().good == 0) {
        session.err(QStringLiteral("No data frames came from the unit: is it a controller, and is the line good?"));
        return kUnitFailed;
    }
    return status;
}

// Arguments and item names are checked in full before a port or a recording is opened, so a typing
// error costs nothing. --from then decides where the bytes come from; the plan is the same for
// both ways.
int logFrames(CliSession& session, const QStringList& arguments)
{
    LogArguments a;
    if (const int status = parseArguments(session, arguments, a); status != kDone)
        return status;
    LogPlan plan;
    if (const int status = makePlan(session, a, plan); status != kDone)
        return status;
    return a.from.isEmpty() ? logLine(session, a, plan) : logRecording(session, a, plan);
}

const VerbRegistration registration{Verb{
    QStringLiteral("log"),
    QStringLiteral("[--seconds N] [--format csv|msl] [--items LIST] [--etas-port COMn] [--rate N] "
                   "[--from RECORDING] [FILE]"),
    QStringLiteral("log the controller's data frames (and an ETAS meter) to a file"),
    QStringLiteral(
        "Starts the controller's data frames (s03e1, t1) and writes the logged items\n"
        "to FILE (default: Log_Filename of Sondeck.ini) until N seconds have passed or\n"
        "Ctrl+C. An existing file is never overwritten: the log goes to the next free\n"
        "name (name-1.ext, ...), printed at the start.\n"
        "\n"
        "  --seconds N     stop after N seconds\n"
        "  --format F      csv (a header row, a units row, \",\"-separated) or msl (the\n"
        "                  tab-separated log that tuning log viewers read); default by\n"
        "                  the extension: .csv is CSV, anything else msl\n"
        "  --items LIST    items to log, by name or number, as in Lambda-16,Ipx,13;\n"
        "                  default: the items logged in Sondeck.ini\n"
        "  --etas-port P   also read an ETAS meter on port P (items 13 to 16)\n"
        "  --rate N        N records a second (default: Logs_Per_Sec, or one every\n"
        "                  Secs_Per_Log seconds when that mode is chosen)\n"
        "  --from R        log a recording made with \"record\" instead of the line:\n"
        "                  the rows are those a live log of the same bytes would\n"
        "                  have had, with the items chosen now (no port is used)\n"
        "\n"
        "Filters, multipliers and formats of each item come from Sondeck.ini. A\n"
        "progress line (frames, bad checksums, bytes skipped to resync, rows) is\n"
        "printed once a second.\n"
        "\n"
        "Exit status: 0 done; 1 no frames came or the port was lost; 2 bad usage, the\n"
        "file could not be made or written (what was written before is kept), or the\n"
        "recording cannot be read or holds no frames; 3 aborted.\n"
        "\n"
        "Example: sondeck-cli --port COM9 log --seconds 60 --format msl drive.msl\n"),
    /*needsPort=*/false,  // opened here unless --from names a recording
    logFrames,
}};

}  // namespace

}  // namespace sondeck::cli
