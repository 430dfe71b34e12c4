// sondeck-cli identify: what "ROM?" finds out about the unit.
#include "cli/cli_session.h"
#include "cli/cli_verb.h"
#include "cli/flash_console.h"
#include "flash/flash_worker.h"
#include "settings/text_lists.h"

namespace sondeck::cli {

namespace {

// Runs the "ROM?" query through a FlashWorker and prints what came back. The port must be open on
// entry, as the function calls session.link() without openPort(); needsPort in the registration
// below asks for that.
int identify(CliSession& session, const QStringList& arguments)
{
    if (!arguments.isEmpty()) {
        session.err(QStringLiteral("identify takes no arguments"));
        return kBadInput;
    }
    // Declared before the worker, which is given a reference to it, so it is destroyed after the
    // worker. Its callback does nothing: in this verb an abort is requested by the interrupt
    // handler below.
    FlashConsoleReport report(session, BoxPolicy{}, [] {});
    FlashWorker worker(session.link(), report);
    session.onInterrupt([&worker] { worker.requestAbort(); });
    const UnitIdentity identity = identifyWith(worker, session);
    // Checked before answered(), so that Ctrl+C during the query is not reported as a unit that
    // does not answer.
    if (session.interrupted())
        return kAborted;
    if (!identity.answered()) {
        session.err(consoleText(noCommsText()));
        return kUnitFailed;
    }
    session.out(QStringLiteral("Firmware: ") + identity.version);
    session.out(QStringLiteral("Unit: ") + listField(kUnitKindNames, identity.unitKind) + QStringLiteral(" (") +
                hex2(identity.hardwareCode) + QLatin1Char(')'));
    session.out(QStringLiteral("Model: ") + (identity.rom.matched() ? identity.rom.model : QStringLiteral("??")));
    const FlashDeviceLookup& device = identity.rom.device;
    // A matched model gives a device line, with the status text only when the device is known.
    // Without a match there is no device line.
    if (identity.rom.matched() && device.device.known())
        session.out(QStringLiteral("Flash device: ") + device.device.id + QStringLiteral(", ") + device.statusText);
    else if (identity.rom.matched())
        session.out(QStringLiteral("Flash device: ") + device.device.id + QStringLiteral(" (not in [FLASH])"));
    // A unit that answered but matches no model still has its version and kind printed, yet the
    // verb fails.
    return identity.rom.matched() ? kDone : kUnitFailed;
}

const VerbRegistration registration{Verb{
    QStringLiteral("identify"),
    QString(),
    QStringLiteral("name the unit, its model and its flash device (\"ROM?\")"),
    QStringLiteral("Asks the unit for its version and kind, then finds its model and flash\n"
                   "device in the data file, as the Re-Flash tab's \"ROM?\" button does.\n"
                   "\n"
                   "Exit status: 0 identified; 1 no answer, or no model lists its hardware code.\n"),
    /*needsPort=*/true,
    identify,
}};

}  // namespace

}  // namespace sondeck::cli
