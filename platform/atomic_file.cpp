#include "platform/atomic_file.h"

#include <QIODevice>
#include <QSaveFile>

namespace sondeck {

bool writeAll(QIODevice& out, const char* data, qint64 size)
{
    qint64 written = out.write(data, size);
    while (written >= 0 && written < size) {
        const qint64 more = out.write(data + written, size - written);
        written = more > 0 ? written + more : -1;
    }
    return written == size;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    // QSaveFile writes to a temporary file beside the target and renames it
    // over the target on commit(); on any failure the target is untouched.
    // Unbuffered, so that a short write (full disk, file size limit) shows at
    // once with its reason: commit() would not notice it in a buffer, and
    // would put a truncated file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = QStringLiteral("Could not write '%1': %2").arg(path, file.errorString());
        return false;
    }
    if (!writeAll(file, bytes.constData(), bytes.size())) {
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
