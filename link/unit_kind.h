#pragma once
// Which kind of unit answers on the line. A procedure meant for one kind
// (calibration and table transfer for a controller; display EE transfers
// and settings for a display unit) asks first and refuses the other kind,
// or a silent line, before it sends anything that reads or changes memory.
//
// The kind comes from the version reply's hardware code, looked up in the
// data file's models ("roms" of each model of Controller_List and
// Display_List). A code no model lists is decided by "i01", which a display
// unit answers with an error.
#include <QString>

#include "settings/ini_document.h"

namespace sondeck {

class ControllerLink;
class SettingsStore;

enum class UnitKind { Unknown = -1, Controller = 0, Display = 1 };

// What the data file says about units' hardware codes.
struct UnitCatalog {
    IniDocument dataFile;
    QString controllerList;  // Controller_List
    QString displayList;     // Display_List
};
UnitCatalog unitCatalogFrom(const SettingsStore& store);

// The kind whose models list `hardwareCode` in their "roms"; Unknown when
// none does.
UnitKind unitKindOfCode(const UnitCatalog& catalog, int hardwareCode);

// "a controller", "a display unit".
QString unitKindPhrase(UnitKind kind);

struct UnitCheck {
    bool ok = false;        // the unit answered and is of the kind asked
    bool answered = false;  // a version came, confirmed by a second one
    UnitKind kind = UnitKind::Unknown;
    int hardwareCode = 0;
    QString version;        // four characters, "????" when none came
    QString message;        // why not ok; ends "nothing was read or written"
};

// Asks the unit its version until two replies agree (a corrupted reply
// must not pass for another unit), then its kind. `queried`: the caller has
// just asked once (entering CONFIG mode does); that reply is the first.
// The caller holds the link.
UnitCheck checkUnitKind(ControllerLink& link, UnitKind expected, bool queried = false);

}  // namespace sondeck
