/*
 * Turns the stored text of the three axis triples into numbers and back. Each triple is judged as
 * a whole, so one bad field sends all three of its numbers to the defaults and leaves the other
 * axes alone.
 */
#include "settings/graph_limits.h"

#include <QStringList>

#include <cmath>

namespace sondeck {

bool usableLimits(const AxisLimits& l)
{
    if (!std::isfinite(l.minimum) || !std::isfinite(l.step) || !std::isfinite(l.maximum))
        return false;
    if (!(l.minimum < l.maximum) || !(l.step > 0.0))
        return false;
    // The default 8|2|24 asks for (24 - 8) / 2 = 8 lines; a step of 0.05 over that span asks for
    // 320 and is refused.
    return (l.maximum - l.minimum) / l.step <= kMaxGraphGridLines;
}

std::array<AxisLimits, 3> parseGraphLimits(const QString& text)
{
    const QStringList defaults = kDefaultGraphLimits.split(QLatin1Char('|'));
    const QStringList fields = text.split(QLatin1Char('|'));
    std::array<AxisLimits, 3> result;
    for (int a = 0; a < 3; ++a) {
        const auto number = [&](const QStringList& list, int i, bool* ok) {
            // A field past the end of a short text counts as not a number, so an empty text gives
            // the three default triples.
            return i < list.size() ? list.at(i).trimmed().toDouble(ok) : (*ok = false, 0.0);
        };
        bool ok1 = false, ok2 = false, ok3 = false;
        AxisLimits l{number(fields, 3 * a, &ok1), number(fields, 3 * a + 1, &ok2), number(fields, 3 * a + 2, &ok3)};
        if (!(ok1 && ok2 && ok3) || !usableLimits(l)) {
            bool d = false;
            l = AxisLimits{number(defaults, 3 * a, &d), number(defaults, 3 * a + 1, &d),
                           number(defaults, 3 * a + 2, &d)};
        }
        result[size_t(a)] = l;
    }
    return result;
}

QString formatGraphLimits(const std::array<AxisLimits, 3>& limits)
{
    QString text;
    for (const AxisLimits& l : limits)
        for (double v : {l.minimum, l.step, l.maximum})
            text += QString::number(v, 'f', 3) + QLatin1Char('|');
    return text;
}

}  // namespace sondeck
