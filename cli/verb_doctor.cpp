// sondeck-cli doctor [PORT]: what stands in a serial port's way, the same
// checks as the window's "Port help".
#include "cli/cli_session.h"
#include "cli/cli_verb.h"

#include "link/port_list.h"
#include "platform/port_help.h"
#include "settings/port_map.h"

namespace sondeck::cli {

namespace {

int doctor(CliSession& session, const QStringList& arguments)
{
    if (arguments.size() > 1) {
        session.err(QStringLiteral("doctor takes at most one port"));
        return kBadInput;
    }
    SettingsStore& store = session.settings();
    QString name = !arguments.isEmpty() ? arguments.first()
                   : !session.options().port.isEmpty() ? session.options().port
                                                       : store.main().comPort;
    QString path;
    if (name.contains(QLatin1Char('/'))) {
        // A device path: known under its COM name when it has one.
        path = name;
        const QString known = store.portMap().nameFor(path);
        name = known.isEmpty() ? path : known;
    } else if (!name.isEmpty()) {
        if (comIndexFromName(name) < 0) {
            session.err(QStringLiteral("%1 is not a port name: use COMn (see \"sondeck-cli ports\"), a device "
                                       "path or a network address (tcp://HOST:PORT, rfc2217://HOST:PORT)")
                            .arg(name));
            return kBadInput;
        }
        name = name.toUpper();
        // Devices the settings have no name for yet get theirs as the window
        // would give them.
        if (store.portMap().pathFor(name).isEmpty())
            listPorts(store.portMap(), store.main().maxComPort, systemSerialDevices());
        path = store.portMap().pathFor(name);
    }
    const PortFacts facts = gatherPortFacts(name, path, /*trialOpen=*/!path.isEmpty());
    const QList<PortFinding> findings = checkPort(facts);
    session.out(portHelpText(facts, findings));
    return hasProblem(findings) ? kUnitFailed : kDone;
}

const VerbRegistration registration{Verb{
    QStringLiteral("doctor"),
    QStringLiteral("[PORT]"),
    QStringLiteral("say what stands in a serial port's way, and how to clear it"),
    QStringLiteral("Checks the port (a COM name, a device path, or by default the one named by\n"
                   "--port or last used) and the system: is the device there, may you open it\n"
                   "(your groups, and whether a new login is needed), which programs hold it,\n"
                   "and services known to take serial adapters (ModemManager, brltty). The port\n"
                   "is opened once and closed again to be sure. Exit status 0 when nothing is in\n"
                   "the way, 1 when a problem was found.\n"),
    /*needsPort=*/false,
    doctor,
}};

}  // namespace

}  // namespace sondeck::cli
