// The display session string from the settings file: any text decodes into
// the 512-byte image without a crash, and what the encoder writes decodes
// back to the same bytes.
#include "display/display_ee_image.h"
#include "display/display_session.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sondeck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    DisplayEeImage image;
    decodeSession(text, image);
    if (image.working() != image.reference())
        abort();
    if (decodeSessionBytes(text) != image.working())
        abort();

    const QString encoded = encodeSession(image);
    if (encoded.size() != 512 * 3)
        abort();
    DisplayEeImage again;
    decodeSession(encoded, again);
    if (again.working() != image.working())
        abort();
    return 0;
}
