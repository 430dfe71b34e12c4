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
        session.out(entry.name + QLatin1Char('\t') + entry.path + QLatin1Char('\t') + entry.description);
    return kDone;
}

const VerbRegistration registration{Verb{
    QStringLiteral("ports"),
    QString(),
    QStringLiteral("list the serial ports: COM name, device path, description"),
    QStringLiteral("One line per port, its fields separated by tabs. COM names come from the\n"
                   "[Ports] group of Sondeck.ini; a device it does not name yet is shown with\n"
                   "the name the window would give it.\n"),
    /*needsPort=*/false,
    listPorts,
}};

}  // namespace

}  // namespace sondeck::cli
