/*
 * Translates between COM names and zero-based indexes, and keeps the device paths in a map under
 * those indexes. Names are converted on entry and exit, so "com3" and "COM3" reach the same path.
 */
#include "settings/port_map.h"

namespace sondeck {

int comIndexFromName(const QString& name)
{
    if (!name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return -1;
    // The one or two characters after "COM", as far as they are digits.
    const QString digits = name.mid(3, 2);
    // "COM12" runs 0, 1, 12 and returns 11. "COM0" returns -1, the same as a name without digits.
    int value = 0;
    int count = 0;
    for (QChar c : digits) {
        if (!c.isDigit())
            break;
        value = value * 10 + c.digitValue();
        ++count;
    }
    return count == 0 ? -1 : value - 1;
}

QString comNameFromIndex(int index)
{
    return QStringLiteral("COM%1").arg(index + 1);
}

void PortMap::set(const QString& comName, const QString& path)
{
    const int index = comIndexFromName(comName);
    if (index < 0)
        return;
    if (path.isEmpty())
        byIndex_.remove(index);
    else
        byIndex_[index] = path;
}

QString PortMap::pathFor(const QString& comName) const
{
    // A bad name looks up -1, which set() and assign() do not store, so the path comes back empty.
    return byIndex_.value(comIndexFromName(comName));
}

QString PortMap::nameFor(const QString& path) const
{
    for (auto it = byIndex_.cbegin(); it != byIndex_.cend(); ++it)
        if (it.value() == path)
            return comNameFromIndex(it.key());
    return {};
}

QString PortMap::assign(const QString& path)
{
    const QString known = nameFor(path);
    if (!known.isEmpty())
        return known;
    // Gaps are filled first: with COM1 and COM3 taken, the new path becomes COM2.
    int index = 0;
    while (byIndex_.contains(index))
        ++index;
    byIndex_[index] = path;
    return comNameFromIndex(index);
}

void PortMap::remove(const QString& comName)
{
    byIndex_.remove(comIndexFromName(comName));
}

}  // namespace sondeck
