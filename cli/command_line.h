#pragma once
// The command line of sondeck-cli taken apart before anything runs: the
// global options, the verb and its arguments, or why the line is refused.
// No files, no port: the same text always gives the same result.
#include <QString>
#include <QStringList>

#include "cli/cli_session.h"

namespace sondeck::cli {

struct Verb;

struct CommandLine {
    enum class Action {
        Run,          // run `verb` with `verbArguments`
        ProgramHelp,  // "-h" or "--help" before the verb
        Version,      // "--version" before the verb
        VerbHelp,     // "-h" or "--help" among the verb's arguments
        UsageError,   // `error` says what is wrong (exit status 2)
    };
    Action action = Action::UsageError;
    GlobalOptions options;
    const Verb* verb = nullptr;  // set for Run and VerbHelp
    QStringList verbArguments;
    QString error;
};

// Parses the arguments after the program's name.
CommandLine parseCommandLine(QStringList args);

}  // namespace sondeck::cli
