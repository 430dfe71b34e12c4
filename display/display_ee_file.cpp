/*
 * Turns HXF text into a display's EE bytes and back. Both readers parse into a newly made HxfImage
 * and pass it to takeDisplayEe, which alone decides whether the image is accepted, so a path and a
 * byte array are judged by the same rules. A refusal leaves the bytes unset and fills in the
 * error. Saving goes the other way and gives header and data to the HXF writer.
 */
#include "display/display_ee_file.h"

#include <QBuffer>
#include <QFileInfo>

#include <algorithm>
#include <memory>

#include "link/hxf_file.h"
#include "platform/input_file.h"

namespace sondeck {

namespace {

// What `read` of the file `name` gives: its 512 EE bytes or why not.
DisplayEeFileRead takeDisplayEe(const HxfReadResult& read, const HxfImage& image, const QString& name)
{
    DisplayEeFileRead out;
    if (!read.ok()) {
        out.error = name + QStringLiteral(" is not a usable HXF file: ") + read.error;
        return out;
    }
    // Either sign is enough to refuse: an eeEnd above 512, or one nonzero byte above 0x1FF. The
    // scan stops at the first such byte and is skipped when eeEnd has already decided.
    bool beyond = image.eeEnd > eemap::kSize;
    for (int a = eemap::kSize; a < kHxfEeSize && !beyond; ++a)
        beyond = image.ee[size_t(a)] != 0;
    if (beyond || image.eeByteCount > eemap::kSize) {
        out.error = name + QStringLiteral(" holds EE data beyond address 1FF: it is the EE of another device, "
                                          "not a display's 512 bytes; nothing loaded");
        return out;
    }
    // Larger counts were refused above, so exactly 512 bytes pass, and they must also cover 512
    // different addresses. With a byte count of 512 but only 496 addresses covered, the file is
    // refused and the message gives the smaller number, 496.
    if (image.eeByteCount < eemap::kSize || int(image.eeCovered.count()) < eemap::kSize) {
        out.error = name + QStringLiteral(" holds %1 of the display's 512 EE bytes: too short, nothing loaded")
                               .arg(std::min<qint64>(image.eeByteCount, qint64(image.eeCovered.count())));
        return out;
    }
    // A display firmware file carries the default configuration as its EE
    // records: that is what is taken.
    if (image.flashByteCount > 0)
        out.note = name + QStringLiteral(" is a firmware file: its %1 bytes of code were ignored, its 512 EE bytes "
                                         "taken")
                              .arg(image.flashByteCount);
    DisplayEeBytes bytes{};
    for (int a = 0; a < eemap::kSize; ++a)
        bytes[size_t(a)] = image.ee[size_t(a)];
    out.bytes = bytes;
    return out;
}

}  // namespace

DisplayEeFileRead readDisplayEeFile(const QString& path)
{
    // A fresh buffer: bytes the file does not set must not come from an
    // earlier file.
    auto image = std::make_unique<HxfImage>();
    const HxfReadResult read = readHxfFile(path, *image);
    return takeDisplayEe(read, *image, QFileInfo(path).fileName());
}

DisplayEeFileRead readDisplayEeText(const QByteArray& text, const QString& fileName)
{
    auto image = std::make_unique<HxfImage>();
    QBuffer buffer;
    buffer.setData(text);
    if (!buffer.open(QIODevice::ReadOnly))
        return {std::nullopt, fileName + QStringLiteral(" could not be read"), {}};
    const HxfReadResult read = readHxfDevice(buffer, fileName, QDateTime(), *image);
    return takeDisplayEe(read, *image, fileName);
}

bool saveDisplayEeFile(const QString& path, const DisplayEeBytes& bytes, const QDateTime& when, QString* error)
{
    if (path.trimmed().isEmpty()) {
        if (error)
            *error = QStringLiteral("No file name: choose a file with \"... File\" first");
        return false;
    }
    // The view copies nothing; it points into `bytes`, which the caller keeps alive until the
    // write returns.
    const QByteArrayView view(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return writeEeHxfFile(path, hxfSavedHeader(when), view, error);
}

QString withHxfSuffix(const QString& path)
{
    return withDefaultSuffix(path, QStringLiteral(".hxf"));
}

}  // namespace sondeck
