#pragma once
// A display's EE image in a file: loaded from an HXF file (a unit's EE file
// or a saved configuration, ".sav.hxf") and saved as one.
//
// A file is taken only when it is a whole display EE image: the HXF reader
// accepts it (line format, checksums) and its EE records cover exactly the
// 512 bytes 0x000-0x1FF. A display firmware file ("C" records too) is
// taken for its EE records, which hold the default configuration; its code
// is ignored and the note says so. Anything else is refused with a message
// that says why, and nothing is taken from it.
#include <QDateTime>
#include <QString>

#include <optional>

#include "display/display_ee_image.h"

namespace sondeck {

struct DisplayEeFileRead {
    std::optional<DisplayEeBytes> bytes;  // set when the file is a display EE image
    QString error;                        // why not, naming the file
    QString note;                         // what was left out of a file taken (a firmware's code)
    bool ok() const { return bytes.has_value(); }
};

// Reads `path` as described above.
DisplayEeFileRead readDisplayEeFile(const QString& path);
// The same from the file's bytes, `fileName` naming it in the messages.
DisplayEeFileRead readDisplayEeText(const QByteArray& text, const QString& fileName);

// Writes the working image to `path` atomically: "!Saved " + the date of
// `when`, "!", 32 records of 16 bytes and the end record, lines ended by
// CR LF (35 lines). False with `error` set when it could not be written;
// an old file of that name is then kept as it was.
bool saveDisplayEeFile(const QString& path, const DisplayEeBytes& bytes, const QDateTime& when,
                       QString* error = nullptr);

// A chosen file name whose file part has no "." gets ".hxf".
QString withHxfSuffix(const QString& path);

}  // namespace sondeck
