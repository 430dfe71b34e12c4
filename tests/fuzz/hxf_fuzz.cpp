// The HXF reader on any file contents: no crash, no write outside the flash
// and EE images, no hang; a file it accepts reads the same way twice, and an
// EE image written by our writer reads back unchanged.
#include "link/hxf_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace sondeck;

namespace {

HxfReadResult readBytes(const QByteArray& bytes, HxfImage& image)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readHxfDevice(buffer, QStringLiteral("fuzz.hxf"), QDateTime::fromSecsSinceEpoch(0), image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto first = std::make_unique<HxfImage>();
    const HxfReadResult result = readBytes(bytes, *first);
    if (result.ok() != first->fileOk || result.ok() != result.error.isEmpty())
        abort();
    if (first->eeSize > kHxfEeSize)
        abort();
    // The EE addresses covered (what a re-flash programs) lie below eeEnd,
    // the highest of them is eeEnd - 1, and no more than the bytes read.
    if (first->eeEnd > kHxfEeSize || qint64(first->eeCovered.count()) > first->eeByteCount)
        abort();
    if (first->eeEnd > 0 && !first->eeCovered.test(size_t(first->eeEnd - 1)))
        abort();
    for (int a = first->eeEnd; a < kHxfEeSize; ++a)
        if (first->eeCovered.test(size_t(a)))
            abort();

    if (result.ok()) {
        // Reading the same file into a fresh image gives the same images.
        auto second = std::make_unique<HxfImage>();
        readBytes(bytes, *second);
        if (second->flash != first->flash || second->ee != first->ee)
            abort();

        // Its EE bytes written by our writer and read back are unchanged.
        const QByteArrayView ee(reinterpret_cast<const char*>(first->ee.data()), 512);
        const QByteArray written = buildEeHxfText(hxfSavedHeader(QDateTime::fromSecsSinceEpoch(0)), ee);
        auto back = std::make_unique<HxfImage>();
        if (!readBytes(written, *back).ok())
            abort();
        if (!std::equal(back->ee.begin(), back->ee.begin() + 512, first->ee.begin()))
            abort();
    }
    return 0;
}
