#pragma once
// Units and their flash devices as the data file describes them: each model
// group's "roms" (the device ID, then the hardware codes its units report)
// and the group "FLASH" (one description per 4-character device ID).
#include <QString>

#include <cstdint>

#include "settings/ini_document.h"

namespace sondeck {

// Names of the unit kinds, by kind (0 controller, 1 display unit).
inline const QString kUnitKindNames = QStringLiteral("Vexa Unit|Display");

// One "FLASH" entry: flash size|application pages|page size|EE size|RAM
// size|reboot word.
struct FlashDevice {
    QString id;
    int flashSize = -1;  // -1: unknown
    int applicationPages = 0;
    int pageSize = 0;
    int eeSize = 0;
    int ramSize = 0;
    uint16_t rebootWord = 0;

    bool known() const { return flashSize > 0; }
    // 64-bit: a data file may give sizes whose product does not fit an int.
    qint64 applicationBytes() const { return qint64(applicationPages) * pageSize; }
    int bootPages() const { return pageSize > 0 ? flashSize / pageSize - applicationPages : 0; }
};

// What the data file tells the re-flash about units: a copy, so that a
// worker may read it while the window changes its own.
struct FlashCatalog {
    IniDocument dataFile;
    QString dataFileName;    // for messages
    QString controllerList;  // Controller_List
    QString displayList;     // Display_List
};

class SettingsStore;
// The catalog as the settings loaded it.
FlashCatalog flashCatalogFrom(const SettingsStore& store);

// The result of looking a device ID up in "FLASH".
struct FlashDeviceLookup {
    FlashDevice device;      // known() false when not found or unusable
    QString information;     // for the information box; empty when found
    QString statusText;      // "Flash size = $8000 (240 pages + 16 boot pages), ..."
    QString statusField1;    // "Good  >C32A" or "Bad!  >XXXX"
};

// Finds `id` (exact match) in group "FLASH". A description that does not
// fit the program's images (application code beyond 32768 bytes, more
// than 256 pages, EE beyond 4096 bytes, no page size) counts as unknown,
// with the reason in the information text.
FlashDeviceLookup lookupFlashDevice(const FlashCatalog& catalog, const QString& id);

// The model of a unit by its hardware code, and its device.
struct RomTypeMatch {
    QString result;  // "= T6B", or "Type=??"
    QString model;   // empty when no model matched
    FlashDeviceLookup device;
    bool matched() const { return !model.isEmpty(); }
};

// Searches the models of kind `unitKind` (0 Controller_List, 1
// Display_List) for one whose "roms" lists `hardwareCode`; a model whose
// device has no flash size lets the search go on.
RomTypeMatch lookupRomType(const FlashCatalog& catalog, int unitKind, int hardwareCode);

// The device ID of `model` (first field of its "roms"); empty when none.
QString modelDeviceId(const FlashCatalog& catalog, const QString& model);

}  // namespace sondeck
