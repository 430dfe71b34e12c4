// sondeck-cli get-ee: the unit's EE saved as an HXF file, as "Get EE" does.
#include <QFileInfo>

#include "cli/cli_session.h"
#include "cli/cli_verb.h"
#include "cli/flash_console.h"
#include "flash/flash_worker.h"

namespace sondeck::cli {

namespace {

// The window shows each record as it is read; here the file holds them and
// the summary says where: the records are not printed.
class GetEeReport : public FlashConsoleReport {
public:
    using FlashConsoleReport::FlashConsoleReport;
    void output(const QString&) override {}
};

int getEe(CliSession& session, const QStringList& arguments)
{
    if (arguments.size() > 1 || (!arguments.isEmpty() && arguments.first().startsWith(QLatin1Char('-')))) {
        session.err(QStringLiteral("get-ee takes at most one file name"));
        return kBadInput;
    }
    const QFileInfo out(arguments.isEmpty() ? kUnitEeFileName : arguments.first());
    GetEeReport report(session, BoxPolicy{}, [] {});
    FlashWorker worker(session.link(), report);
    session.onInterrupt([&worker] { worker.requestAbort(); });

    // The unit's kind decides which models its hardware code is looked up in.
    const UnitIdentity identity = identifyWith(worker, session);
    if (session.interrupted())
        return kAborted;
    SaveEeOutcome saved;
    worker.startGetEe(sessionCatalog(session), out.absoluteFilePath(), identity.unitKind,
                      [&saved](const SaveEeOutcome& o) { saved = o; });
    worker.wait();
    if (saved.aborted || session.interrupted())
        return kAborted;
    if (!saved.ok)
        return saved.fileFailed ? kBadInput : kUnitFailed;
    session.out(QStringLiteral("Wrote %1 bytes of EE to %2").arg(saved.bytes).arg(saved.path));
    return kDone;
}

const VerbRegistration registration{Verb{
    QStringLiteral("get-ee"),
    QStringLiteral("[OUT]"),
    QStringLiteral("save the unit's EE to an HXF file (\"Get EE\"; default ~EE.hxf)"),
    QStringLiteral("Reads the unit's whole EE, each byte checked, and writes it as an HXF\n"
                   "file of \"E\" records (OUT, or ~EE.hxf in the current folder), then says\n"
                   "how many bytes it wrote and where. A byte that cannot be read stops\n"
                   "the transfer and no file is written (an old one is kept).\n"
                   "\n"
                   "Exit status: 0 written; 1 the unit failed; 2 the file could not be written (an\n"
                   "older file of that name is left as it was); 3 aborted.\n"),
    /*needsPort=*/true,
    getEe,
}};

}  // namespace

}  // namespace sondeck::cli
