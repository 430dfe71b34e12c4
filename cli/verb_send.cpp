// sondeck-cli send: one exchange per command, the unit's reply printed.
#include "cli/cli_session.h"
#include "cli/cli_verb.h"
#include "link/smart_memory_command.h"

namespace sondeck::cli {

namespace {

// Sends in the order typed and carries on after a timeout or a refusal. Once kUnitFailed is set
// nothing turns it back into kDone, so one failed command decides the status of the whole run.
int sendCommands(CliSession& session, const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        session.err(QStringLiteral("send needs at least one command, as in: send v"));
        return kBadInput;
    }
    ControllerLink& link = session.link();
    int status = kDone;
    for (const QString& typed : arguments) {
        // A smart memory command stands for its register commands, as typed
        // on the Terminal tab.
        const QStringList commands = isSmartMemoryCommand(typed, link.smartCommands())
                                         ? expandSmartMemoryCommand(typed)
                                         : QStringList{typed};
        for (const QString& command : commands) {
            // Tested before every exchange, also between the register commands of one expanded
            // command; those already sent stand.
            if (session.interrupted())
                return kAborted;
            const QString reply = link.exchange(command);
            // A timeout with the port closed ends the run, while one with the port still open
            // costs only this command.
            if (!session.port().isOpen() && link.timedOut())
                return kUnitFailed;  // the port went away (said so already)
            if (link.timedOut()) {
                session.err(command + QStringLiteral(": TIMEOUT"));
                status = kUnitFailed;
                continue;
            }
            session.out(reply);
            // The reply has already been printed like any other; the refusal is reported in
            // addition. The match is case sensitive.
            if (reply.startsWith(QLatin1String("Er"))) {
                session.err(command + QStringLiteral(": refused by the unit"));
                status = kUnitFailed;
            }
        }
    }
    return status;
}

// A namespace-scope object: its constructor runs during static initialisation, so no call in this
// code is needed to hand the verb over.
const VerbRegistration registration{Verb{
    QStringLiteral("send"),
    QStringLiteral("CMD..."),
    QStringLiteral("send commands, one exchange each, and print the replies"),
    QStringLiteral("Each CMD is one command line (quote it when it has blanks). The unit's reply\n"
                   "is printed on standard output, one line per command; a command the unit\n"
                   "does not answer in time is named on standard error. With \"Interpret\n"
                   "commands intelligently\" on (as by default), b, w and q commands stand for\n"
                   "their g and s register commands, as on the Terminal tab.\n"
                   "\n"
                   "Example: sondeck-cli --port COM9 send v g3B\n"),
    /*needsPort=*/true,
    sendCommands,
}};

}  // namespace

}  // namespace sondeck::cli
