// sondeck-cli replay: a recording's bytes into a port with their recorded
// spacing, to drive a display unit or a gauge with a real drive.
#include <QFileInfo>

#include <chrono>

#include "cli/cli_session.h"
#include "cli/cli_verb.h"
#include "frames/recording.h"

namespace sondeck::cli {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct ReplayArguments {
    QString file;
    QString port;
    double speed = 1;
    bool loop = false;
};

int parseArguments(CliSession& session, const QStringList& arguments, ReplayArguments& a)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (arg == QLatin1String("--port")) {
            if (!hasValue) {
                session.err(QStringLiteral("--port needs a port, as in: --port COM9"));
                return kBadInput;
            }
            a.port = arguments[++i];
        } else if (arg == QLatin1String("--speed")) {
            bool ok = false;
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

// Waits until `due`; false at once on Ctrl+C.
bool waitUntil(SerialPort& port, Clock::time_point due)
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= due)
            return !port.abortRequested();
        const auto left = std::chrono::floor<std::chrono::milliseconds>(due - now);
        if (!port.pause(std::max(left, 1ms)))
            return false;
    }
}

// One pass over the recording; kDone at its end.
int playOnce(CliSession& session, const Recording& recording, double speed, long long* sent)
{
    SerialPort& port = session.port();
    const Clock::time_point start = Clock::now();
    Clock::time_point nextProgress = start + 1s;
    const double total = double(recording.durationMicros()) / 1e6 / speed;
    for (const Recording::Record& r : recording.records) {
        if (r.marker)
            continue;
        const auto offset = std::chrono::duration<double, std::micro>(double(r.micros) / speed);
        if (!waitUntil(port, start + std::chrono::duration_cast<Clock::duration>(offset)))
            return kAborted;
        port.sendBytes(recording.payload(r).toByteArray());
        *sent += r.size;
        port.takeWaiting(4096);  // what the unit says is not kept
        if (!port.isOpen())
            return kUnitFailed;  // the port went away (said so already)
        if (const Clock::time_point now = Clock::now(); now >= nextProgress) {
            session.out(QStringLiteral("%1 s of %2 s, %3 bytes sent")
                            .arg(std::chrono::duration_cast<std::chrono::seconds>(now - start).count())
                            .arg(total, 0, 'f', 0)
                            .arg(*sent));
            nextProgress += 1s;
        }
    }
    return kDone;
}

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
    if (!recording->stoppedEarly.isEmpty())
        session.err(QStringLiteral("Note: %1 %2").arg(name, recording->stoppedEarly));
    if (recording->bytes == 0) {
        session.err(QStringLiteral("%1 holds no bytes to send").arg(name));
        return kBadInput;
    }
    if (!a.port.isEmpty())
        session.setPortName(a.port);
    if (const int status = session.openPort(); status != kDone)
        return status;
    SerialPort& port = session.port();
    session.onInterrupt([&port] { port.requestAbort(); });
    session.out(QStringLiteral("Playing %1 (%2 bytes, %3 s, recorded on %4 from unit %5) at %6 x")
                    .arg(name)
                    .arg(recording->bytes)
                    .arg(double(recording->durationMicros()) / 1e6, 0, 'f', 1)
                    .arg(recording->header.value(QStringLiteral("started")),
                         recording->header.value(QStringLiteral("unit")))
                    .arg(a.speed));
    long long sent = 0;
    int passes = 0;
    int status = kDone;
    do {
        status = playOnce(session, *recording, a.speed, &sent);
        ++passes;
    } while (a.loop && status == kDone);
    session.out(QStringLiteral("%1 bytes sent in %2 pass%3").arg(sent).arg(passes).arg(passes == 1 ? "" : "es"));
    if (status == kAborted || session.interrupted())
        return kAborted;
    return status;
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
