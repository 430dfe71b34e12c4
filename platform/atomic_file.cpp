#include "platform/atomic_file.h"

#include <QSaveFile>

namespace sondeck {

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    // QSaveFile writes to a temporary file beside the target and renames it
    // over the target on commit(); on any failure the target is untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Could not write '%1': %2").arg(path, file.errorString());
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = QStringLiteral("Could not write '%1': %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    // A short write (full disk, file size limit) only shows when the buffer
    // is flushed, and commit() does not notice it: it would put a truncated
    // file in place. Flush first and give up on failure.
    if (!file.flush()) {
        if (error)
            *error = QStringLiteral("Could not write '%1': %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("Could not save '%1': %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace sondeck
