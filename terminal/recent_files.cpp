/*
 * Stateless helpers over the bar-separated string: each call works only from its arguments, and
 * the caller must store the list it gets back.
 */
#include "terminal/recent_files.h"

#include <QFileInfo>

#include "platform/input_file.h"

namespace sondeck {

QStringList recentFileEntries(const QString& list)
{
    return list.split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

QString withRecentFile(const QString& list, const QString& fileName)
{
    QStringList entries = recentFileEntries(list);
    entries.removeIf([&](const QString& e) { return e.compare(fileName, Qt::CaseInsensitive) == 0; });
    entries.prepend(fileName);
    // "B.ccf|a.ccf|" with "b.ccf" gives "b.ccf|a.ccf|".
    return entries.join(QLatin1Char('|')) + QLatin1Char('|');
}

QString recentFileLabel(int index, const QString& fileName, bool namesOnly)
{
    const QString shown = namesOnly ? QFileInfo(fileName).fileName() : fileName;
    // The file name goes in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("%1.  %2").arg(index + 1).arg(shown);
}

QString withCommandFileSuffix(const QString& fileName)
{
    return withDefaultSuffix(fileName, QStringLiteral(".ccf"));
}

}  // namespace sondeck
