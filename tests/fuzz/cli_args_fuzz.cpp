// sondeck-cli's command line: any words (the input split at NUL bytes) are
// taken apart without a crash; a line that names a verb gives that verb with
// the words after it, a speed of 1200 or 19200 or none; and the options and
// verb written back as a command line parse to the same result.
#include "cli/cli_verb.h"
#include "cli/command_line.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sondeck::cli;

namespace {

// Stand-ins for the verbs: the parser only looks their names up.
const VerbRegistration send{Verb{QStringLiteral("send"), QStringLiteral("TEXT"), QStringLiteral("send a line"),
                                 QString(), true, [](CliSession&, const QStringList&) { return 0; }}};
const VerbRegistration ports{Verb{QStringLiteral("ports"), QString(), QStringLiteral("list ports"), QString(), false,
                                  [](CliSession&, const QStringList&) { return 0; }}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList words;
    for (const QByteArray& w : bytes.split('\0'))
        words << QString::fromUtf8(w);

    const CommandLine line = parseCommandLine(words);
    using Action = CommandLine::Action;
    if (line.action == Action::UsageError) {
        if (line.error.isEmpty() || line.verb)
            abort();
        return 0;
    }
    if (line.action == Action::ProgramHelp)
        return 0;
    if (!line.verb || findVerb(line.verb->name) != line.verb)
        abort();
    const int baud = line.options.baud;
    if (baud != 0 && baud != 1200 && baud != 19200)
        abort();
    const bool helpAsked = line.verbArguments.contains(QStringLiteral("-h")) ||
                           line.verbArguments.contains(QStringLiteral("--help"));
    if (helpAsked != (line.action == Action::VerbHelp))
        abort();
    // The verb's words are the input's last words, as they were.
    if (words.mid(words.size() - line.verbArguments.size()) != line.verbArguments)
        abort();

    QStringList written;
    if (!line.options.port.isEmpty())
        written << QStringLiteral("--port=") + line.options.port;
    if (baud)
        written << QStringLiteral("--baud") << QString::number(baud);
    if (!line.options.workdir.isEmpty())
        written << QStringLiteral("--workdir=") + line.options.workdir;
    written << line.verb->name << line.verbArguments;
    const CommandLine again = parseCommandLine(written);
    if (again.action != line.action || again.verb != line.verb || again.verbArguments != line.verbArguments ||
        again.options.port != line.options.port || again.options.baud != baud ||
        again.options.workdir != line.options.workdir)
        abort();
    return 0;
}
