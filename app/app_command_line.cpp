/*
 * Turns the arguments into an action with its options, and supplies the help text. Parsing runs in
 * two passes: a search of the whole list for help and version, then a walk from the front that
 * consumes one option at a time and stops at the first fault. Nothing is printed here; the outcome
 * comes back as a value, and `error` is filled only for a usage error.
 */
#include "app/app_command_line.h"

#include "settings/work_folder.h"

namespace sondeck {

AppCommandLine parseAppCommandLine(QStringList args)
{
    AppCommandLine line;
    // Help is looked for first, so it wins over version and over faults elsewhere: "--bogus
    // --version --help" gives Help.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        line.action = AppCommandLine::Action::Help;
        return line;
    }
    if (args.contains(QLatin1String("--version"))) {
        line.action = AppCommandLine::Action::Version;
        return line;
    }
    // Options read before the fault stay in the returned copy; `action` marks the whole line as
    // refused.
    auto refuse = [&line](const QString& error) {
        line.action = AppCommandLine::Action::UsageError;
        line.error = error;
        return line;
    };
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--workdir")) {
            if (args.isEmpty())
                return refuse(QStringLiteral("--workdir needs a folder"));
            line.workdir = args.takeFirst();
        } else if (arg.startsWith(QLatin1String("--workdir="))) {
            // "--workdir=" is 10 characters, so "--workdir=/tmp/a" leaves "/tmp/a". A repeated
            // option replaces the earlier folder.
            line.workdir = arg.mid(10);
        } else if (arg == QLatin1String("--advanced")) {
            line.advanced = true;
            // Skips the folder check below, which would refuse a plain "--advanced" because
            // `workdir` is still empty.
            continue;
        } else {
            return refuse(QStringLiteral("unknown argument \"%1\"").arg(arg));
        }
        // Either spelling can give an empty folder, as "--workdir=" does. Refusing it keeps an
        // empty `workdir` meaning that none was given.
        if (line.workdir.isEmpty())
            return refuse(QStringLiteral("--workdir needs a folder"));
    }
    return line;
}

QString appHelp()
{
    return QStringLiteral(
               "Usage: sondeck [--workdir DIR] [--advanced] [Qt options]\n"
               "\n"
               "Sondeck talks to a wideband lambda controller and the display units on\n"
               "its serial data stream: a terminal to the unit, command files, live data,\n"
               "the controller's analog-output tables, free-air calibration, firmware\n"
               "re-flashing, display EE configuration and a controller emulator.\n"
               "\n"
               "Options:\n"
               "  --workdir DIR  work in DIR (see below)\n"
               "  --advanced     turn advanced mode on (the data viewer, the meter and\n"
               "                 the advanced options; kept in Sondeck.ini like the\n"
               "                 option \"Enable advanced mode\")\n"
               "  --version      print Sondeck's version and end\n"
               "  -h, --help     this text\n"
               "  -platform P    Qt's platform plugin, e.g. offscreen; Qt's other\n"
               "                 options (-style, -reverse, ...) work as well\n"
               "\n") +
           workFolderHelp() +
           QStringLiteral(
               "\n"
               "Serial ports:\n"
               "  The unit's port is chosen by its COM name on the General tab; the\n"
               "  [Ports] group of Sondeck.ini maps each COM name to a device such as\n"
               "  /dev/ttyUSB0 or a link in /dev/serial/by-id. Opening a port needs\n"
               "  membership of its group (dialout on Debian and Ubuntu); Help > Port\n"
               "  help and \"sondeck-cli doctor\" say what stands in the way.\n"
               "\n"
               "Exit status:\n"
               "  0  Sondeck was closed\n"
               "  1  it could not start (no working folder, dConf.ini missing)\n"
               "  2  bad usage\n");
}

}  // namespace sondeck
