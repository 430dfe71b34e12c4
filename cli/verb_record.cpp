// sondeck-cli record: the bytes the controller sends, with their arrival
// times, into a recording that "log --from", "replay" and the data viewer
// read again.
#include <QFileInfo>

#include "cli/cli_session.h"
#include "cli/cli_verb.h"
#include "cli/frame_stream.h"
#include "flash/flash_device.h"
#include "frames/frame_parser.h"
#include "frames/log_writer.h"
#include "frames/recording.h"
#include "link/unit_kind.h"
#include "platform/input_file.h"

namespace sondeck::cli {

namespace {

using Clock = FrameStream::Clock;

// The unit's version and model, when it answers "v" before its frames
// start; its kind, Unknown when it did not answer.
RecordingHeader headerFor(CliSession& session, UnitKind* kind)
{
    ControllerLink& link = session.link();
    SerialPort& port = session.port();
    QString unit;
    QString model;
    *kind = UnitKind::Unknown;
    // The answer is not returned but kept in the link, so the version and the hardware code may be
    // read only after this call.
    link.queryVersion();
    if (!link.firmwareVersion().contains(u'?')) {  // "????" when it did not answer
        unit = link.firmwareVersion();
        const int code = link.hardwareCode();
        *kind = unitKindOfCode(*link.unitCatalog(), code);
        // Needs both the kind and the code. If no model matches, the version is still recorded and
        // only the model stays empty.
        const RomTypeMatch rom = lookupRomType(flashCatalogFrom(session.settings()), int(*kind), code);
        if (rom.matched())
            model = rom.model;
    }
    // A port without a name is recorded under its device path, so the header still says where the
    // bytes came from.
    const QString name = port.linkPortName().isEmpty() ? port.linkDevicePath() : port.linkPortName();
    return newRecordingHeader(name, session.linkBaud(), unit, model);
}

// Checks the arguments, picks a free file name, opens the port, asks the unit who it is, and only
// then makes the file and starts the stream. A wrong argument, a port that does not open or a
// display unit therefore leaves no file behind.
int record(CliSession& session, const QStringList& arguments)
{
    int seconds = 0;
    QString file;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--seconds")) {
            // The bounds test must stay to the left of ++i: it keeps the index inside the list
            // when --seconds is the last argument.
            if (i + 1 >= arguments.size() || !parseSeconds(arguments[++i], &seconds)) {
                session.err(QStringLiteral("--seconds needs a whole number of 1 or more"));
                return kBadInput;
            }
        } else if (arg.startsWith(u'-') || !file.isEmpty()) {
            session.err(QStringLiteral("record takes one FILE and the option --seconds"));
            return kBadInput;
        } else {
            file = arg;
        }
    }
    if (file.isEmpty()) {
        session.err(QStringLiteral("record needs a FILE, as in: record --seconds 600 drive.sdrec"));
        return kBadInput;
    }
    // Never over an existing file: the next free name, said at the start.
    const QString path = freeLogPath(withDefaultSuffix(QFileInfo(file).absoluteFilePath(), u'.' + kRecordingSuffix));
    if (const int status = session.openPort(); status != kDone)
        return status;
    SerialPort& port = session.port();
    session.onInterrupt([&port] { port.requestAbort(); });  // also while the unit is asked

    // Stays Unknown when the unit gives no version. That does not stop the recording: only a unit
    // known to be a display is turned away below.
    UnitKind kind = UnitKind::Unknown;
    const RecordingHeader header = headerFor(session, &kind);
    // Checked before the kind, because an interrupted query can leave the kind Unknown, and the
    // code below would then go on to record.
    if (session.interrupted())
        return kAborted;
    // The frames are started with a register write: never on a display unit.
    if (kind == UnitKind::Display) {
        session.err(QStringLiteral("The unit on the port is %1, not a controller: nothing was recorded and nothing "
                                   "was sent to it")
                        .arg(unitKindPhrase(kind)));
        return kUnitFailed;
    }
    RecordingWriter writer;
    FrameStream stream;
    // stream.start is given to the writer as the start of the recording, and the end time below is
    // counted from it too.
    if (!writer.open(path, header, stream.start)) {
        session.err(writer.error());
        return kBadInput;
    }
    session.out(QStringLiteral("Recording to %1 (unit %2)").arg(path, header.value(QStringLiteral("unit"))));
    if (seconds > 0)
        stream.end = stream.start + std::chrono::seconds(seconds);
    // Frames are counted as the viewer would see them, to tell a dead line.
    FrameParser parser;
    // Affects only the counters shown to the user. The bytes go to the file whatever the parser
    // makes of them, so bad frames are recorded as well.
    parser.setIgnoreCrc(session.settings().options().isOn(Option::IgnoreCrc));
    // Also handles calls without bytes, which only give the writer a chance to flush. Either write
    // error is printed here, and false then tells the stream to give up.
    stream.onBytes = [&](QByteArrayView bytes, Clock::time_point now) {
        if (!bytes.isEmpty()) {
            // The frames themselves are dropped by the empty callback; feeding the parser serves
            // to move its counters.
            parser.feed(byteSpan(bytes), [](const DataFrame&) {});
            if (!writer.addBytes(now, bytes.data(), std::size_t(bytes.size()), now)) {
                session.err(writer.error());
                return false;
            }
        }
        // Stands outside the test for bytes, so that data received just before a silence is still
        // written out on time.
        if (writer.flushIfDue(now))
            return true;
        session.err(writer.error());
        return false;
    };
    // Each time it is asked, it gives a moment one flush interval ahead. Without it, a silent line
    // would give flushIfDue() no turn.
    stream.nextWake = [&] { return Clock::now() + AppendFile::kFlushInterval; };
    stream.progress = [&] {
        return QStringLiteral("%1, %2 bytes").arg(frameCountersText(parser.counters())).arg(writer.bytes());
    };
    int status = stream.run(session);
    // close() runs first in the condition, so the file is closed after a failed run too. Its error
    // counts only when the run itself reported none, so the first cause is kept.
    if (!writer.close() && status == kDone) {
        session.err(writer.error());
        status = kBadInput;
    }
    session.out(QStringLiteral("%1 bytes recorded to %2; %3")
                    .arg(writer.bytes())
                    .arg(path, frameCountersText(parser.counters())));
    // Asked after the file is closed and the summary printed, so an aborted recording is still
    // finished and its size reported.
    if (session.interrupted())
        return kAborted;
    // Good frames are counted here, not bytes: a line that carries only noise can record thousands
    // of bytes and still have no frame. The file is kept in that case, but the status tells
    // scripts that it is of no use as a log.
    if (status == kDone && parser.counters().good == 0) {
        session.err(QStringLiteral("No data frames came from the unit: is it a controller, and is the line good?"));
        return kUnitFailed;
    }
    return status;
}

const VerbRegistration registration{Verb{
    QStringLiteral("record"),
    QStringLiteral("[--seconds N] FILE"),
    QStringLiteral("record the controller's stream to replay or log it later"),
    QStringLiteral(
        "Asks the unit for its version, starts the controller's data frames (s03e1,\n"
        "t1) and keeps every byte it sends with its arrival time in FILE (.sdrec\n"
        "when no extension is given) until N seconds have passed or Ctrl+C. An\n"
        "existing file is never overwritten: the recording goes to the next free\n"
        "name (name-1.sdrec, ...), printed at the start. The file is written out\n"
        "every second; after a crash it reads up to its last whole record.\n"
        "\n"
        "  --seconds N     stop after N seconds\n"
        "\n"
        "Afterwards: \"log --from FILE\" makes a log with any items, \"replay FILE\"\n"
        "plays it into a port, and the data viewer's \"Open recording...\" shows it.\n"
        "\n"
        "Exit status: 0 done; 1 no frames came or the port was lost; 2 bad usage, or\n"
        "the file could not be made or written (what was recorded before is kept);\n"
        "3 aborted.\n"
        "\n"
        "Example: sondeck-cli --port COM9 record --seconds 600 drive.sdrec\n"),
    /*needsPort=*/false,  // opened once the file name is known to be good
    record,
}};

}  // namespace

}  // namespace sondeck::cli
