// sondeck-cli flash: re-flash a unit from an HXF file, as "FLASH" does.
#include <QFileInfo>

#include <unistd.h>

#include "cli/cli_session.h"
#include "cli/cli_verb.h"
#include "cli/flash_console.h"
#include "flash/flash_worker.h"

namespace sondeck::cli {

namespace {

// Works in three stages: the options are read and checked against each other, then the file is
// read and checked, and only then does a worker start talking to the unit. All errors in the first
// two stages return status 2 with the unit untouched.
int flash(CliSession& session, const QStringList& arguments)
{
    BoxPolicy policy;
    // Questions can be put to someone only when standard input is a terminal; in a script or a
    // pipe this is false.
    policy.interactive = ::isatty(STDIN_FILENO) == 1;
    FlashOptions options;
    options.noPrompt = false;
    // Both the controller and the display from the settings are candidates, since a unit in rescue
    // cannot be asked which of the two it is.
    options.rescueModels = {session.settings().main().controllerUsed, session.settings().main().display};
    QString fileName;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--rescue")) {
            options.rescue = true;
        } else if (a == QLatin1String("--code-only")) {
            options.codeOnly = true;
        } else if (a == QLatin1String("--data-only")) {
            options.dataOnly = true;
        } else if (a == QLatin1String("--ignore-errors")) {
            options.ignoreErrors = true;
        } else if (a == QLatin1String("--yes") || a == QLatin1String("-y")) {
            policy.yes = true;
        } else if (a == QLatin1String("--model") && i + 1 < arguments.size()) {
            // Replaces both models from the settings instead of adding a third. Without a name
            // after it, --model falls through to the next branch and is refused as an unknown
            // option.
            options.rescueModels = {arguments.at(++i)};
        } else if (a.startsWith(QLatin1Char('-')) || !fileName.isEmpty()) {
            session.err(QStringLiteral("flash takes one FILE and the options shown by flash --help"));
            return kBadInput;
        } else {
            fileName = a;
        }
    }
    if (fileName.isEmpty()) {
        session.err(QStringLiteral("flash needs an HXF file, as in: flash fw.hxf"));
        return kBadInput;
    }
    // Tested after the loop, so the order in which the options were given makes no difference.
    if (options.codeOnly && options.dataOnly) {
        session.err(QStringLiteral("--code-only and --data-only cannot both be given"));
        return kBadInput;
    }
    // A rescue is there to replace broken firmware, which writing the EE alone would not do.
    if (options.dataOnly && options.rescue) {
        session.err(QStringLiteral("--rescue programs the code: it cannot go with --data-only"));
        return kBadInput;
    }

    // Nothing goes to the unit unless the file reads cleanly.
    HxfImage image;
    // The name is made absolute from the folder the tool was started in.
    const HxfReadResult read = readHxfFile(QFileInfo(fileName).absoluteFilePath(), image);
    if (!read.ok()) {
        session.err(consoleText(read.error));
        session.err(QStringLiteral("No flash file found"));
        return kBadInput;
    }
    // The options are passed along because the verdict depends on them: a file without code is
    // refused for a normal flash but accepted with --data-only.
    if (const QString problem = flashFileProblem(image, options); !problem.isEmpty()) {
        session.err(problem);
        return kBadInput;
    }
    // Must be set before startFlash(), which is given the options; the EE is saved to this folder
    // before it is overwritten.
    options.backupFolder = session.settings().workingDir().path();

    // Null until the worker exists. The report is built first because the worker needs it, yet its
    // stop function has to reach the worker.
    FlashWorker* running = nullptr;
    FlashConsoleReport report(session, policy, [&running] {
        if (running)
            running->requestAbort();
    });
    FlashWorker worker(session.link(), report);
    running = &worker;
    session.onInterrupt([&worker] { worker.requestAbort(); });
    // Filled by the callback when the run ends, so it means something only after wait(). It is
    // declared after the worker but read before either goes out of scope.
    FlashOutcome outcome;
    worker.startFlash(sessionCatalog(session), image, options, [&outcome](const FlashOutcome& o) { outcome = o; });
    worker.wait();

    using End = FlashOutcome::End;
    // Comes before the outcome is looked at: a run that stopped on a question nobody answered is
    // bad usage, status 2, whatever end the worker gives for it.
    if (report.stoppedUnanswered())
        return kBadInput;
    switch (outcome.end) {
    case End::Complete:
        // A run can reach its end with EE bytes that failed; it is complete, but the status is
        // still 1 so that a script notices.
        return outcome.eeErrors > 0 ? kUnitFailed : kDone;
    case End::Aborted:
    case End::Declined:
        // Answering No counts the same as Ctrl+C: the user chose not to go on. Unlike the other
        // verbs, the status rests on the worker's outcome and not on session.interrupted(), so a
        // flash that finished despite a late Ctrl+C is reported as finished.
        return kAborted;
    case End::Refused:
        // A refusal can have two causes: the file does not suit the unit, status 2, or the unit
        // itself is at fault, status 1.
        return outcome.refusedFile ? kBadInput : kUnitFailed;
    default:
        // Any other end counts as a failure of the unit, so an end added later does not pass for
        // success.
        return kUnitFailed;
    }
}

const VerbRegistration registration{Verb{
    QStringLiteral("flash"),
    QStringLiteral("[--rescue [--model M]] [--code-only|--data-only] [--ignore-errors] [--yes] FILE"),
    QStringLiteral("re-flash the unit's code and EE from an HXF file (\"FLASH\")"),
    QStringLiteral(
        "Programs the code pages through the unit's bootloader, then its EE, as\n"
        "the Re-Flash tab's FLASH button does. Progress (pages, per cent, seconds\n"
        "left) goes to standard error. Before the EE is overwritten the unit's EE\n"
        "is saved as EE-backup-<version>-<date>.hxf in the working folder.\n"
        "\n"
        "Nothing is programmed when the file does not read cleanly, holds no code\n"
        "(use --data-only for an EE file), holds code beyond the unit's\n"
        "application pages, or when the bootloader announces another device than\n"
        "the unit's. --ignore-errors does not override these checks.\n"
        "\n"
        "  --rescue         the unit's firmware is broken: power it up with the\n"
        "                   rescue jumper when asked; its bootloader must announce\n"
        "                   the device of the controller or display chosen on the\n"
        "                   General tab, or of --model M\n"
        "  --code-only      program the code pages only\n"
        "  --data-only      program the EE only\n"
        "  --ignore-errors  go on without an answer to the version query\n"
        "  --yes            answer the rescue question with Yes\n"
        "\n"
        "Exit status: 0 done; 1 the unit failed or refused (EE errors included);\n"
        "2 bad usage or a file that cannot be programmed; 3 aborted.\n"),
    /*needsPort=*/true,
    flash,
}};

}  // namespace

}  // namespace sondeck::cli
