/*
 * Judges and completes paths without opening anything: one function words a refusal for what is
 * not a regular file, the other adds a missing suffix.
 */
#include "platform/input_file.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace sondeck {

QString notAPlainFile(const QString& path)
{
    struct stat st {};
    // An empty result means no objection, not that the file exists: a failed stat gives it too.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    const mode_t type = st.st_mode & S_IFMT;
    if (type == S_IFREG)
        return QString();
    QString what;
    switch (type) {
    case S_IFDIR:
        what = QStringLiteral("a folder");
        break;
    case S_IFIFO:
        what = QStringLiteral("a named pipe (FIFO)");
        break;
    case S_IFCHR:
    case S_IFBLK:
        what = QStringLiteral("a device");
        break;
    case S_IFSOCK:
        what = QStringLiteral("a socket");
        break;
    default:
        what = QStringLiteral("not a plain file");
        break;
    }
    return path + QStringLiteral(" is ") + what + QStringLiteral(", not a file: nothing was read from it");
}

QString withDefaultSuffix(const QString& path, const QString& suffix)
{
    // A dot anywhere in the file name counts as a suffix, one in a folder does not: with ".csv",
    // "a.d/run" becomes "a.d/run.csv".
    if (path.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.')))
        return path;
    return path + suffix;
}

}  // namespace sondeck
