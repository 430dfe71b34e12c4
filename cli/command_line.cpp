/*
 * Turns the argument list into one CommandLine value by consuming it from the front. Leading words
 * that start with a dash are global options; the first other word is looked up as the verb, and
 * what follows goes to the verb unchanged. An error, or a help or version request among the
 * options, ends the parse at once.
 */
#include "cli/command_line.h"

#include "cli/cli_verb.h"

namespace sondeck::cli {

namespace {

CommandLine refused(const QString& error)
{
    // A fresh value: options parsed before the error are dropped with the rest.
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.error = error;
    return line;
}

}  // namespace

CommandLine parseCommandLine(QStringList args)
{
    CommandLine line;
    GlobalOptions& options = line.options;
    while (!args.isEmpty() && args.first().startsWith(QLatin1Char('-'))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("-h") || option == QLatin1String("--help")) {
            // Returns on sight, so "--help --bogus" is help, while "--bogus --help" is refused at
            // its first word.
            line.action = CommandLine::Action::ProgramHelp;
            return line;
        }
        if (option == QLatin1String("--version")) {
            line.action = CommandLine::Action::Version;
            return line;
        }
        QString value;
        QString name = option;
        // Splits at the first equals sign only: "--port=a=b" gives the name "--port" and the value
        // "a=b".
        if (const qsizetype eq = option.indexOf(QLatin1Char('=')); eq > 0) {
            name = option.left(eq);
            value = option.mid(eq + 1);
        } else if (option == QLatin1String("--port") || option == QLatin1String("--baud") ||
                   option == QLatin1String("--workdir")) {
            if (args.isEmpty())
                return refused(option + QStringLiteral(" needs a value"));
            value = args.takeFirst();
        }
        if (name == QLatin1String("--port")) {
            options.port = value;
        } else if (name == QLatin1String("--workdir")) {
            options.workdir = value;
        } else if (name == QLatin1String("--baud")) {
            // Compared as text, so "01200" is refused and the conversion below cannot fail.
            if (value != QLatin1String("1200") && value != QLatin1String("19200"))
                return refused(QStringLiteral("--baud is 1200 or 19200, not \"%1\"").arg(value));
            options.baud = value.toInt();
        } else {
            return refused(QStringLiteral("unknown option \"%1\"").arg(option));
        }
    }
    if (args.isEmpty())
        return refused(QStringLiteral("no verb given"));
    line.verb = findVerb(args.first());
    if (!line.verb)
        return refused(QStringLiteral("unknown verb \"%1\"").arg(args.first()));
    args.removeFirst();
    line.verbArguments = args;
    // Help wins wherever it stands among the verb's arguments.
    line.action = args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))
                      ? CommandLine::Action::VerbHelp
                      : CommandLine::Action::Run;
    return line;
}

}  // namespace sondeck::cli
