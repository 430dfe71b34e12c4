// sondeck-cli run: a command file, as the command processor window runs it.
#include <QFileInfo>

#include <unistd.h>

#include "cli/cli_session.h"
#include "cli/cli_verb.h"
#include "cli/console_report.h"
#include "terminal/command_file_worker.h"

namespace sondeck::cli {

namespace {

// Runs one command file to its end and turns the result into an exit status. The port must be open
// already, as needsPort below asks. The worker does the work, the report prints its lines and
// handles its boxes, and this function starts the worker, waits and reads the summary.
int runFile(CliSession& session, const QStringList& arguments)
{
    BoxPolicy policy;
    // Standard input is tested, not output, since a box waits for Enter there. With input from a
    // pipe or a file the run is not interactive, even if its output goes to a terminal.
    policy.interactive = ::isatty(STDIN_FILENO) == 1;
    QString fileName;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--yes") || argument == QLatin1String("-y")) {
            policy.yes = true;
        } else if (argument == QLatin1String("--keep-going")) {
            policy.keepGoing = true;
        } else if (argument.startsWith(QLatin1Char('-')) || !fileName.isEmpty()) {
            session.err(QStringLiteral("run takes one FILE and the options --yes and --keep-going"));
            return kBadInput;
        } else {
            fileName = argument;
        }
    }
    if (fileName.isEmpty()) {
        session.err(QStringLiteral("run needs a command file, as in: run setup.ccf"));
        return kBadInput;
    }

    // The report has to be able to stop the worker, but the worker needs the report to be built.
    // This pointer breaks the circle: the callback holds it by reference and finds the worker once
    // it is set below.
    CommandFileWorker* running = nullptr;
    ConsoleReport report(session, policy, [&running] {
        // The pointer is null until the worker exists, so a stop asked for before that does
        // nothing.
        if (running)
            running->requestAbort();
    });
    CommandFileWorker worker(session.link(), report);
    running = &worker;
    session.onInterrupt([&worker] { worker.requestAbort(); });

    const OptionTable& options = session.settings().options();
    CommandFileOptions run;
    run.showSource = options.isOn(Option::ShowSourceInOutput);
    run.showLineNumbers = options.isOn(Option::ShowSourceLineNumbers);
    // A relative name is taken from the folder the tool was started in.
    worker.start(QFileInfo(fileName).absoluteFilePath(), run);
    // The worker uses the report and other locals of this function, so it must have finished
    // before the function returns; the summary is read only after that.
    worker.wait();

    // The order of the checks sets the status. The report stops the run through the same
    // requestAbort() as Ctrl+C, so its own two reasons are asked for before the verdict, which
    // could not tell them apart from an abort.
    const CommandFileSummary summary = worker.lastSummary();
    if (session.interrupted())
        return kAborted;
    if (report.stoppedUnanswered())
        return kBadInput;
    if (report.stoppedAtWarning())
        return kUnitFailed;
    switch (summary.verdict()) {
    case CommandFileSummary::Verdict::Done:
        return kDone;
    case CommandFileSummary::Verdict::UnitFailed:
        // The counts are printed only when they explain the failure. After a lost port they would
        // mislead, and with both at zero, as when a check failed, there is nothing to count.
        if (!summary.portLost && (summary.timeouts > 0 || summary.refusals > 0))
            session.err(QStringLiteral("%1 command(s) not answered in time, %2 refused by the unit")
                            .arg(summary.timeouts)
                            .arg(summary.refusals));
        return kUnitFailed;
    case CommandFileSummary::Verdict::BadInput:
        return kBadInput;
    case CommandFileSummary::Verdict::Aborted:
        return kAborted;
    }
    return kUnitFailed;
}

const VerbRegistration registration{Verb{
    QStringLiteral("run"),
    QStringLiteral("[--yes] [--keep-going] FILE"),
    QStringLiteral("run a command file (.ccf) as the Command Processor window does"),
    QStringLiteral(
        "The output pane's lines go to standard output as they come; error\n"
        "messages and the texts of boxes go to standard error. The options of the\n"
        "Command Processor window (\"[ commands ] in output\", source lines, line\n"
        "numbers) are read from Sondeck.ini.\n"
        "\n"
        "  --yes         #alert boxes and questions go on at once (Yes)\n"
        "  --keep-going  go on past a warning (a failed #vers check, no CONFIG mode)\n"
        "\n"
        "On a terminal, a box waits for Enter; Ctrl+C stops the run before its next\n"
        "line. Without a terminal, a box without --yes stops the run (status 2), and\n"
        "a warning stops it (status 1) unless --keep-going is given.\n"
        "\n"
        "Exit status: 0 every line done; 1 a command timed out or was refused, a\n"
        "check failed or the port was lost; 2 the file could not be read or holds\n"
        "bad lines; 3 aborted.\n"),
    /*needsPort=*/true,
    runFile,
}};

}  // namespace

}  // namespace sondeck::cli
