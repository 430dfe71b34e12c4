// sondeck-cli replay: a recording's bytes into a port with their recorded
// spacing, to drive a display unit or a gauge with a real drive.
#include <QFileInfo>

#include <chrono>

#include "cli/cli_session.h"
#include "cli/cli_verb.h"
#include "frames/recording_sender.h"

namespace sondeck::cli {

namespace {

// Holds the command line of replay, with defaults that play the recording once at its own speed.
struct ReplayArguments {
    QString file;
    // Empty means that the session keeps the port it already has.
    QString port;
    double speed = 1;
    bool loop = false;
};

// Reads the options in any order around the one FILE, prints its own messages and returns kDone
// only when a file was named. Unlike log, replay cannot do without one.
int parseArguments(CliSession& session, const QStringList& arguments, ReplayArguments& a)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Worked out before any ++i, so it speaks of the argument after the option. Both options
        // with a value test it before they step on.
        const bool hasValue = i + 1 < arguments.size();
        if (arg == QLatin1String("--port")) {
            if (!hasValue) {
                session.err(QStringLiteral("--port needs a port, as in: --port COM9"));
                return kBadInput;
            }
            a.port = arguments[++i];
        } else if (arg == QLatin1String("--speed")) {
            bool ok = false;
            // With no value after --speed, ok stays false and the check below reports it, so a
            // missing number and a bad one share one message.
            a.speed = hasValue ? arguments[++i].toDouble(&ok) : 0;
            if (!ok || !(a.speed >= 0.1 && a.speed <= 100)) {
                session.err(QStringLiteral("--speed needs a number from 0.1 to 100, as in: --speed 2"));
                return kBadInput;
            }
        } else if (arg == QLatin1String("--loop")) {
            a.loop = true;
        } else if (arg.startsWith(u'-') || !a.file.isEmpty()) {
            session.err(QStringLiteral("replay takes one FILE and the options --port, --speed and --loop"));
            return kBadInput;
        } else {
            a.file = arg;
        }
    }
    if (a.file.isEmpty()) {
        session.err(QStringLiteral("replay needs a recording, as in: replay drive.sdrec --port COM9"));
        return kBadInput;
    }
    return kDone;
}

// Reads and checks the recording before it touches the port, so a wrong file name is reported
// without opening anything. Then it sends the bytes, and blocks in sender.run() until the end, a
// stop or a lost port.
int replay(CliSession& session, const QStringList& arguments)
{
    ReplayArguments a;
    if (const int status = parseArguments(session, arguments, a); status != kDone)
        return status;
    QString error;
    const std::optional<Recording> recording = readRecording(QFileInfo(a.file).absoluteFilePath(), &error);
    if (!recording) {
        session.err(error);
        return kBadInput;
    }
    const QString name = QFileInfo(a.file).fileName();
    // Only a note: what could be read before the break is still played.
    if (!recording->stoppedEarly.isEmpty())
        session.err(QStringLiteral("Note: %1 %2").arg(name, recording->stoppedEarly));
    // A recording can be readable and yet hold nothing to send. It is refused here, while the port
    // is still closed.
    if (recording->bytes == 0) {
        session.err(QStringLiteral("%1 holds no bytes to send").arg(name));
        return kBadInput;
    }
    // Has to come before openPort(), which would otherwise open the port the session had before.
    if (!a.port.isEmpty())
        session.setPortName(a.port);
    if (const int status = session.openPort(); status != kDone)
        return status;
    SerialPort& port = session.port();
    // The abort goes to the port, which the sender writes to. It is set before sender.run(),
    // because this thread is inside that call while the recording plays.
    session.onInterrupt([&port] { port.requestAbort(); });
    // The length is turned from microseconds into seconds with one decimal: 12345678 gives "12.3".
    // It is the recorded length, so at speed 2 the playing takes about half of it.
    session.out(QStringLiteral("Playing %1 (%2 bytes, %3 s, recorded on %4 from unit %5) at %6 x")
                    .arg(name)
                    .arg(recording->bytes)
                    .arg(double(recording->durationMicros()) / 1e6, 0, 'f', 1)
                    .arg(recording->header.value(QStringLiteral("started")),
                         recording->header.value(QStringLiteral("unit")))
                    .arg(a.speed));
    RecordingSender sender(*recording, port);
    // Not divided by the speed: a recording of 600 s shows "of 600 s" at any speed. The progress
    // callback uses it by reference, so it must live until run() returns.
    const double total = double(recording->durationMicros()) / 1e6;
    sender.onProgress = [&](double seconds, long long bytes, int pass) {
        session.out(QStringLiteral("Pass %1: %2 s of %3 s, %4 bytes sent")
                        .arg(pass)
                        .arg(seconds, 0, 'f', 0)
                        .arg(total, 0, 'f', 0)
                        .arg(bytes));
    };
    const RecordingSender::Outcome outcome = sender.run({a.speed, a.loop});
    session.out(recordingOutcomeText(outcome, sender));
    // Turns the outcome into an exit status. Done is checked against the interrupt once more, so
    // Ctrl+C that arrives just as the last bytes go out still counts as an abort.
    switch (outcome) {
    case RecordingSender::Outcome::Done:
        return session.interrupted() ? kAborted : kDone;
    case RecordingSender::Outcome::Stopped:
        return kAborted;
    case RecordingSender::Outcome::PortLost:
        return kUnitFailed;
    }
    // Reached only if the outcome is none of the values above; such a case counts as a failure.
    return kUnitFailed;
}

const VerbRegistration registration{Verb{
    QStringLiteral("replay"),
    QStringLiteral("FILE [--port P] [--speed X] [--loop]"),
    QStringLiteral("send a recording's bytes to a port with their recorded spacing"),
    QStringLiteral(
        "Sends the bytes of a recording made with \"record\" (or the data viewer's\n"
        "\"Record\") out of the port, each run at its recorded time, so a display\n"
        "unit or a gauge on the bench sees the drive as the controller sent it.\n"
        "Ctrl+C stops at once.\n"
        "\n"
        "  --port P        the port to play into (default: as for every verb)\n"
        "  --speed X       X times as fast (0.1 to 100; default 1)\n"
        "  --loop          start again at the end, until Ctrl+C\n"
        "\n"
        "Exit status: 0 played to the end; 1 the port could not be used or was\n"
        "lost; 2 bad usage, or the recording cannot be read; 3 aborted (Ctrl+C,\n"
        "also the way a --loop ends).\n"
        "\n"
        "Example: sondeck-cli replay drive.sdrec --port COM9 --loop\n"),
    /*needsPort=*/false,  // the recording is read first
    replay,
}};

}  // namespace

}  // namespace sondeck::cli
