// sondeck-cli: Sondeck without a window. The same settings files and COM
// names as the window; one verb per run.
#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <thread>

#include "cli/cli_session.h"
#include "cli/cli_verb.h"
#include "cli/command_line.h"
#include "platform/build_info.h"
#include "platform/serial_device.h"
#include "platform/termination_signals.h"
#include "settings/work_folder.h"

using namespace sondeck;
using namespace sondeck::cli;

namespace {

// How long a termination request waits for the verb to end by itself.
constexpr std::chrono::milliseconds kAbortGrace{1200};

QString programHelp()
{
    QString text = QStringLiteral(
        "Usage: sondeck-cli [--port COMn|PATH] [--baud 1200|19200] [--workdir DIR] VERB [ARGS...]\n"
        "\n"
        "Talks to a controller or display unit without a window, with Sondeck's\n"
        "settings: \"Sondeck.ini\" in the working folder and its [Ports] names.\n"
        "\n"
        "Options:\n"
        "  --port COMn|PATH   the unit's port: a COM name (see \"ports\"), a device\n"
        "                     path, or a serial server on the network\n"
        "                     (tcp://HOST:PORT raw, rfc2217://HOST:PORT telnet);\n"
        "                     by default the port Sondeck used last\n"
        "  --baud 1200|19200  line speed; by default as the settings say (19200)\n"
        "  --workdir DIR      the working folder (see below)\n"
        "  --version          print the version and end\n"
        "  -h, --help         this text; \"sondeck-cli VERB --help\" for a verb's\n"
        "\n"
        "Verbs:\n");
    qsizetype width = 0;
    for (const Verb& verb : registeredVerbs())
        width = std::max(width, verb.name.size());
    for (const Verb& verb : registeredVerbs())
        text += QStringLiteral("  %1  %2\n").arg(verb.name.leftJustified(width, QLatin1Char(' ')), verb.summary);
    text += QLatin1Char('\n') + workFolderHelp();
    text += QStringLiteral(
        "\n"
        "Exit status:\n"
        "  0  done\n"
        "  1  the unit failed or did not answer\n"
        "  2  bad usage, unreadable input or a file that could not be written\n"
        "  3  aborted (Ctrl+C; a second Ctrl+C ends at once)\n");
    return text;
}

void print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

int usageError(const QString& message)
{
    print(stderr, QStringLiteral("sondeck-cli: ") + message + QStringLiteral("\n(see sondeck-cli --help)\n"));
    return kBadInput;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sondeck-cli"));
    // Advice on a port fault ends with what to do from a shell.
    setFaultRetryWords(QStringLiteral("run the command again"));
    QStringList args = QCoreApplication::arguments().mid(1);

    const CommandLine line = parseCommandLine(args);
    switch (line.action) {
    case CommandLine::Action::ProgramHelp:
        print(stdout, programHelp());
        return kDone;
    case CommandLine::Action::Version:
        print(stdout, QStringLiteral("sondeck-cli %1\n").arg(sondeckVersion()));
        return kDone;
    case CommandLine::Action::UsageError:
        return usageError(line.error);
    case CommandLine::Action::VerbHelp:
        print(stdout, verbHelp(*line.verb));
        return kDone;
    case CommandLine::Action::Run:
        break;
    }
    const Verb* verb = line.verb;
    args = line.verbArguments;

    CliSession session(line.options);
    if (!session.loadSettings())
        return kBadInput;

    // Ctrl+C, SIGTERM and SIGHUP stop the verb as ABORT would; the event
    // loop delivers them while the verb runs in a thread of its own.
    TerminationSignals termination;
    // A verb that cannot honour the request (stuck in a system call that
    // no abort wakes) is ended a moment later all the same.
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &app, [&session, &app] {
        session.interrupt();
        QTimer::singleShot(kAbortGrace, &app, [&session] {
            session.err(QStringLiteral("Stopped: the work did not end within a second of the request"));
            session.flushOutput();
            std::_Exit(kAborted);
        });
    });

    int status = kDone;
    std::thread work([&] {
        if (verb->needsPort)
            status = session.openPort();
        if (status == kDone)
            status = verb->run(session, args);
        if (status == kDone && session.interrupted())
            status = kAborted;
        // By name, not with a functor: the call then carries nothing made
        // on this thread, and the thread checker sees no hand-over to miss.
        QMetaObject::invokeMethod(&app, "quit", Qt::QueuedConnection);
    });
    app.exec();
    work.join();
    return status;
}
