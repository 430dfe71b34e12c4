#pragma once
// Writing a file so that a crash or a full disk never leaves it truncated:
// the bytes go to a temporary file in the same folder, are flushed, and the
// temporary file then replaces the target in one rename.
#include <QByteArray>
#include <QString>

class QIODevice;

namespace sondeck {

// Writes all `size` bytes to `out`, an unbuffered device. A short write only
// says how far it got: the rest is written again, so that a failure leaves
// the system's reason (no space left, file too large) in errorString().
bool writeAll(QIODevice& out, const char* data, qint64 size);

// Writes `bytes` to `path` atomically. On failure the target is left as it
// was and `error` (when given) receives a message naming the file.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

}  // namespace sondeck
