#pragma once
// Files Sondeck reads must be plain files: opening a named pipe (FIFO)
// blocks until another program writes to it, and a device or a socket
// never ends. Each reader asks here first and refuses anything else with a
// message that says what the name is.
#include <QString>

namespace sondeck {

// Empty when `path` names a regular file (a link to one counts), or nothing
// at all (the opener then says it could not open it, as for any missing
// file). Otherwise why it is refused, naming it: "f.ipx is a named pipe
// (FIFO), not a file".
QString notAPlainFile(const QString& path);

// The file dialogs' rule for a name typed without its extension: `path`
// with `suffix` (".ipx") added when its file part has no dot; an empty
// path stays empty.
QString withDefaultSuffix(const QString& path, const QString& suffix);

}  // namespace sondeck
