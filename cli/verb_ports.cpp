// sondeck-cli ports: the serial ports, as the General tab's chooser lists them.
#include "cli/cli_session.h"
#include "cli/cli_verb.h"

namespace sondeck::cli {

namespace {

int listPorts(CliSession& session, const QStringList& arguments)
{
    if (!arguments.isEmpty()) {
        session.err(QStringLiteral("ports takes no arguments"));
        return kBadInput;
    }
    SettingsStore& store = session.settings();
    for (const PortEntry& entry : session.port().enumeratePorts(store.portMap(), store.main().maxComPort))
    {
        // The device as it is named today first; a name mapped through a
        // link (the adapter's by-id name) follows as a fourth field.
        QString line = entry.name + QLatin1Char('\t') + (entry.device.isEmpty() ? entry.path : entry.device)
                       + QLatin1Char('\t') + entry.description;
        if (!entry.device.isEmpty())
            line += QLatin1Char('\t') + entry.path;
        session.out(line);
    }
    return kDone;
}

const VerbRegistration registration{Verb{
    QStringLiteral("ports"),
    QString(),
    QStringLiteral("list the serial ports: COM name, device path, description"),
    QStringLiteral("One line per port, its fields separated by tabs. COM names come from the\n"
                   "[Ports] group of Sondeck.ini; a device it does not name yet is shown with\n"
                   "the name the window would give it, mapped by the adapter's link in\n"
                   "/dev/serial/by-id where it has one, so that the name follows the adapter.\n"
                   "A port mapped through a link has the link as a fourth field.\n"),
    /*needsPort=*/false,
    listPorts,
}};

}  // namespace

}  // namespace sondeck::cli
