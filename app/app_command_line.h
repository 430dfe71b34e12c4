#pragma once
// Sondeck's own command line: --workdir DIR, --version and --help. Qt's
// options (-platform, -style, ...) are taken out by QApplication first.
#include <QString>
#include <QStringList>

namespace sondeck {

struct AppCommandLine {
    enum class Action {
        Run,         // start, in `workdir` when it is not empty
        Help,        // "-h" or "--help" anywhere
        Version,     // "--version" anywhere
        UsageError,  // `error` says what is wrong (exit status 2)
    };
    Action action = Action::Run;
    QString workdir;
    bool advanced = false;  // "--advanced": advanced mode on from this start
    QString error;
};

// Parses the arguments after the program's name. Help and version are
// recognised anywhere, so they can be answered before QApplication (and a
// display) exists.
AppCommandLine parseAppCommandLine(QStringList args);

// The text of "sondeck --help".
QString appHelp();

}  // namespace sondeck
