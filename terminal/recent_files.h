#pragma once
// The command processor's list of recently run files, kept in the settings
// as "Recent_Files": file names, most recent first, each followed by "|".
#include <QString>
#include <QStringList>

namespace sondeck {

// At most this many of the list's entries are offered in the menu.
inline constexpr int kRecentFilesShown = 25;

// The entries of a stored list, most recent first (empty entries skipped).
QStringList recentFileEntries(const QString& list);
// The list with `fileName` at its head: an entry for the same file (compared
// without regard to case, whole entries only) is removed first.
QString withRecentFile(const QString& list, const QString& fileName);
// The menu text of entry `index` (from 0): "1.  " and the file, without its
// folders when `namesOnly` is on.
QString recentFileLabel(int index, const QString& fileName, bool namesOnly);

// A chosen file name without a "." in its last part gets ".ccf".
QString withCommandFileSuffix(const QString& fileName);

}  // namespace sondeck
