/*
 * Keeps one table of verbs keyed by name: registration objects fill it during static
 * initialisation, and the lookups and help text read from it afterwards.
 */
#include "cli/cli_verb.h"

#include <algorithm>
#include <map>

namespace sondeck::cli {

namespace {

// Filled by the verbs' registrations during static initialisation.
std::map<QString, Verb>& registry()
{
    // Built on first use, so a registration in another source file works whichever static is
    // initialised first.
    static std::map<QString, Verb> verbs;
    return verbs;
}

}  // namespace

VerbRegistration::VerbRegistration(Verb verb)
{
    const QString name = verb.name;
    // The first registration of a name stays: emplace changes nothing when the key is already
    // there.
    registry().emplace(name, std::move(verb));
}

std::vector<Verb> registeredVerbs()
{
    std::vector<Verb> verbs;
    for (const auto& [name, verb] : registry())
        verbs.push_back(verb);
    return verbs;
}

const Verb* findVerb(const QString& name)
{
    const auto it = registry().find(name);
    // Points into the map, whose entries do not move when others are added.
    return it == registry().end() ? nullptr : &it->second;
}

QString verbHelp(const Verb& verb)
{
    QString text = QStringLiteral("Usage: sondeck-cli [--port COMn|PATH] [--baud 1200|19200] [--workdir DIR] ") +
                   verb.name;
    if (!verb.arguments.isEmpty())
        text += QLatin1Char(' ') + verb.arguments;
    text += QStringLiteral("\n\n") + verb.summary + QLatin1Char('\n');
    if (!verb.help.isEmpty())
        text += QLatin1Char('\n') + verb.help;
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return text;
}

}  // namespace sondeck::cli
