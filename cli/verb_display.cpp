// sondeck-cli display: a display unit's EE read into a saved configuration
// file, or a file's configuration written to the unit or tried on it, with
// the transfer procedure of the "Display Config" tab.
#include <QDateTime>
#include <QFileInfo>

#include "cli/cli_session.h"
#include "cli/cli_verb.h"
#include "cli/console_report.h"
#include "display/display_ee_file.h"
#include "display/display_transfer.h"
#include "link/controller_link.h"

namespace sondeck::cli {

namespace {

// The console face, with the progress on standard error every tenth of the way.
class DisplayConsoleReport : public ConsoleReport {
public:
    DisplayConsoleReport(CliSession& session, QString what, std::function<void()> stop)
        : ConsoleReport(session, BoxPolicy{}, std::move(stop)), session_(session), what_(std::move(what))
    {
    }
    void progress(int done, int total) override
    {
        // Without a total there is no share to work out, and the division below would be by zero.
        if (total <= 0)
            return;
        // Integer division gives steps from 0 to 10. With a total of 512, 51 bytes give 510 / 512
        // = 0 and 52 give 520 / 512 = 1, so a new line appears at byte 52, the next at 103, and
        // the last at 512.
        const int tenth = done * 10 / total;
        // A call with done at 0 prints nothing and leaves lastTenth_ alone, so the first byte that
        // arrives still gets its line.
        if (tenth == lastTenth_ || done == 0)
            return;
        lastTenth_ = tenth;
        session_.err(QStringLiteral("%1: %2 of %3 bytes").arg(what_).arg(done).arg(total));
    }

private:
    CliSession& session_;
    QString what_;
    // Starts at -1, which no real step equals; with 0 here the first tenth would pass without a
    // line.
    int lastTenth_ = -1;
};

// An interrupt outranks the worker's own outcome: a transfer that failed because Ctrl+C cut it
// short counts as aborted, not as a failure of the unit.
int exitStatus(const DisplayTransferResult& r, const CliSession& session)
{
    if (session.interrupted() || r.outcome == DisplayTransferResult::Outcome::Aborted)
        return kAborted;
    return r.ok() ? kDone : kUnitFailed;
}

// Runs `job` in the transfer worker; Ctrl+C aborts it.
DisplayTransferResult runTransfer(CliSession& session, const QString& what, DisplayTransferWorker::Job job)
{
    // The report and the worker need each other: the worker is built with the report, and the
    // report's stop function must reach the worker. The pointer closes that circle. It is null
    // until the worker exists, hence the test in the lambda.
    DisplayTransferWorker* running = nullptr;
    DisplayConsoleReport report(session, what, [&running] {
        if (running)
            running->requestAbort();
    });
    // Declared after the report so that it is destroyed first; the worker holds on to nothing that
    // has already gone.
    DisplayTransferWorker worker(session.link(), report);
    running = &worker;
    // Set before start() so that a Ctrl+C in the first moments of the transfer already finds its
    // handler.
    session.onInterrupt([&worker] { worker.requestAbort(); });
    worker.start(std::move(job));
    // lastResult() is asked for after the worker has ended, when the result is final.
    worker.wait();
    return worker.lastResult();
}

int readToFile(CliSession& session, const QString& fileName)
{
    const DisplayTransferResult r =
        runTransfer(session, QStringLiteral("read"), [](DisplayEeTransfer& t) { return t.read(); });
    if (!r.ok() || !r.bytes)
        return exitStatus(r, session);
    QString error;
    // The file is touched only now, with the whole EE in memory, so a read that fails or is
    // aborted leaves an older file of that name as it was.
    if (!saveDisplayEeFile(fileName, *r.bytes, QDateTime::currentDateTime(), &error)) {
        session.err(error);
        session.err(QStringLiteral("The display's EE was read, but nothing was saved."));
        // The unit did its part; a file that cannot be saved counts as bad input, status 2, not as
        // a unit failure.
        return kBadInput;
    }
    session.err(QStringLiteral("Wrote ") + fileName);
    return kDone;
}

// Shared by write and test. The file is read and checked in full before the link is used, so a bad
// file never puts the display in CONFIG mode.
int writeFromFile(CliSession& session, const QString& fileName, bool changedOnly, bool test)
{
    const DisplayEeFileRead file = readDisplayEeFile(fileName);
    if (!file.ok()) {
        session.err(file.error);
        return kBadInput;
    }
    // A note is a remark on a file that was still accepted; it is passed on and the write
    // continues.
    if (!file.note.isEmpty())
        session.err(file.note);
    // A copy of its own, which the job below captures by value, so the job does not lean on this
    // function's variables while it runs in the worker.
    const DisplayEeBytes image = *file.bytes;
    const DisplayTransferResult r =
        runTransfer(session, test ? QStringLiteral("test") : QStringLiteral("write"),
                    [image, changedOnly, test](DisplayEeTransfer& t) {
                        // A test sends just the bytes that differ, whether or not changedOnly is
                        // set; a plain write sends all the configuration addresses unless
                        // --changed-only was given.
                        DisplayTransferResult w =
                            t.write(image, DisplayEeTransfer::configAddresses(), changedOnly || test);
                        return w;
                    });
    // The exit status is worked out here for failures alone. A write that went through is not
    // turned into an abort by a late Ctrl+C, and a test still goes on to bring the display back.
    if (!r.ok())
        return exitStatus(r, session);
    session.err(r.message);
    if (test) {
        // Back to display mode, showing the data on the line with the new settings.
        const QString reply = session.link().exchange(QStringLiteral("xaa"));
        if (session.link().timedOut()) {
            session.err(QStringLiteral("The display did not go back to showing data (xaa: no reply)"));
            // The configuration bytes are already in the unit at this point; status 1 tells that
            // the display may still be in CONFIG mode.
            return kUnitFailed;
        }
        session.err(QStringLiteral("The display shows data again: ") + reply);
    }
    return kDone;
}

int displayVerb(CliSession& session, const QStringList& arguments)
{
    QString action;
    QString fileName;
    bool changedOnly = false;
    // Options may stand anywhere: "write conf.sav.hxf --changed-only" works as well as the other
    // order. The first plain word is the action, the second the file, and a third is refused. A
    // file name that begins with a dash has to be given with a folder, as in ./-conf.sav.hxf.
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--changed-only")) {
            changedOnly = true;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            session.err(QStringLiteral("display: unknown option ") + argument);
            return kBadInput;
        } else if (action.isEmpty()) {
            action = argument;
        } else if (fileName.isEmpty()) {
            fileName = argument;
        } else {
            session.err(QStringLiteral("display takes one action and one FILE"));
            return kBadInput;
        }
    }
    const bool known = action == QLatin1String("read") || action == QLatin1String("write") ||
                       action == QLatin1String("test");
    if (!known || fileName.isEmpty()) {
        session.err(QStringLiteral("display needs read, write or test and a file, as in: display read conf.sav.hxf"));
        return kBadInput;
    }
    // Refused with test too, since a test already sends nothing but the differences.
    if (changedOnly && action != QLatin1String("write")) {
        session.err(QStringLiteral("--changed-only goes with display write only"));
        return kBadInput;
    }
    // A relative name is taken from the folder the tool was started in.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    if (action == QLatin1String("read"))
        return readToFile(session, path);
    // The action was checked above and read has returned, so what is left is write or test.
    return writeFromFile(session, path, changedOnly, action == QLatin1String("test"));
}

const VerbRegistration registration{Verb{
    QStringLiteral("display"),
    QStringLiteral("read OUT.sav.hxf | write [--changed-only] IN.sav.hxf | test IN.sav.hxf"),
    QStringLiteral("read a display unit's EE into a file, or write a file's configuration to it"),
    QStringLiteral(
        "read   reads the display's whole 512-byte EE and saves it as a .sav.hxf file\n"
        "       (the file is written only when every byte was read).\n"
        "write  writes the configuration bytes 00-FB of the file (what \"Write EE\" on\n"
        "       the Display Config tab writes), each read back to verify it.\n"
        "       --changed-only reads each byte first and sends only those that differ.\n"
        "test   writes the configuration bytes that differ from the unit, then puts\n"
        "       the display back to showing the data on the line (xaa).\n"
        "\n"
        "The display is put in CONFIG mode first. Progress goes to standard error.\n"
        "A write that fails names the byte and says how many went in before it.\n"
        "\n"
        "Exit status: 0 done; 1 the display did not answer, a byte failed or the port\n"
        "was lost; 2 bad usage, or a file that is not a display's EE image or cannot be\n"
        "written; 3 aborted (Ctrl+C).\n"),
    /*needsPort=*/true,
    displayVerb,
}};

}  // namespace

}  // namespace sondeck::cli
