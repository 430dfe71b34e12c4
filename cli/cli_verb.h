#pragma once
// The verbs of `sondeck-cli`: each lives in a small file of its own and
// registers itself here with its name, its one-line summary, its help text
// and its body. Adding a verb is one file (and its name in CMakeLists.txt).
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace sondeck::cli {

class CliSession;

// Exit statuses of every verb.
enum ExitStatus : int {
    kDone = 0,        // done
    kUnitFailed = 1,  // the unit failed, refused or did not answer; the port could not be used
    kBadInput = 2,    // bad usage, unreadable input or a file that could not be written
    kAborted = 3,     // aborted (Ctrl+C)
};

struct Verb {
    QString name;
    QString arguments;  // what follows the verb in the usage line
    QString summary;    // one line for the list of verbs
    QString help;       // the verb's --help text after its usage line
    bool needsPort = true;
    // Runs the verb with the arguments after its name; returns the exit status.
    std::function<int(CliSession& session, const QStringList& arguments)> run;
};

// Registers a verb at start-up: `static const VerbRegistration r{Verb{...}};`
struct VerbRegistration {
    explicit VerbRegistration(Verb verb);
};

// Every registered verb, in name order.
std::vector<Verb> registeredVerbs();
const Verb* findVerb(const QString& name);

// The usage line and help of one verb.
QString verbHelp(const Verb& verb);

}  // namespace sondeck::cli
