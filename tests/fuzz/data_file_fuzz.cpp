// The data file ("WBdata.ini") as the tables and the re-flash read it: any
// file gives each controller model its output pins and each unit model its
// flash device without a crash, a hang in ">" redirections or undefined
// behaviour; a pin that is taken has a usable full scale, and a flash
// device that is taken fits the program's images.
#include "flash/flash_device.h"
#include "settings/ini_document.h"
#include "settings/text_lists.h"
#include "tables/pin_definition.h"

#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sondeck;

namespace {

void checkDevice(const FlashDevice& device)
{
    if (!device.known())
        return;
    if (device.pageSize <= 0 || device.applicationPages > 256 || device.applicationBytes() > 32768 ||
        device.eeSize > 4096)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IniDocument doc;
    if (doc.parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), /*allowLatin1=*/true) !=
        IniDocument::ParseStatus::Ok)
        return 0;
    FlashCatalog catalog;
    catalog.dataFile = doc;
    catalog.dataFileName = QStringLiteral("WBdata.ini");
    catalog.controllerList = doc.value(QStringLiteral("General"), QStringLiteral("Controller_List"));
    catalog.displayList = doc.value(QStringLiteral("General"), QStringLiteral("Display_List"));
    const QString strings = buildStringTable(doc);

    // A few models of each kind are enough to reach every rule.
    for (int kind = 0; kind < 2; ++kind) {
        const QString list = kind == 0 ? catalog.controllerList : catalog.displayList;
        for (int i = 0; i < 4; ++i) {
            const QString model = listField(list, i);
            if (model.isEmpty())
                break;
            const QString id = modelDeviceId(catalog, model);
            if (!id.isEmpty())
                checkDevice(lookupFlashDevice(catalog, id).device);
            if (kind == 0) {
                const PinList pins = readOutputPins(doc, model);
                if (int(pins.pins.size()) > kMaxPinNames)
                    abort();
                for (const PinListEntry& entry : pins.pins) {
                    const PinParseResult pin = parsePinEntry(entry.entry());
                    if (pin.ok && (!(pin.pin.fullScaleVolts > 0) || !std::isfinite(pin.pin.fullScaleVolts) ||
                                   pin.pin.fullScaleCount <= 0))
                        abort();
                    pinStatusText(pin.pin);
                    pinDisplayText(pin.pin, strings);
                }
            }
        }
    }
    for (int code : {0, 1, 0x31, 0xFF, 0x1234}) {
        const RomTypeMatch match = lookupRomType(catalog, code & 1, code);
        if (match.matched())
            checkDevice(match.device.device);
    }
    return 0;
}
