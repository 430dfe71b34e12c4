/*
 * Turns what a unit reports about itself into a flash description from the data file.
 * lookupRomType goes from a hardware code to a model, takes the device ID from the first field of
 * that model's "roms", and passes it to lookupFlashDevice, which parses and checks the "FLASH"
 * entry. Failures are returned as texts and a flash size of -1, so callers test the result before
 * using any sizes.
 */
#include "flash/flash_device.h"

#include "link/hxf_file.h"
#include "settings/settings_store.h"
#include "settings/text_lists.h"

#include <QFileInfo>

namespace sondeck {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int kMaxModels = 101;
constexpr int kMaxRoms = 100;
constexpr int kMaxPages = 256;

QString romsOf(const FlashCatalog& catalog, const QString& model)
{
    return lookupRedirectable(catalog.dataFile, model, QStringLiteral("roms"), QString()).value;
}

// Why a description cannot be used by the programmer; empty when it can.
QString unusable(const FlashDevice& d)
{
    // Comes first so that the limits below compare positive sizes only.
    if (d.flashSize <= 0 || d.pageSize <= 0 || d.applicationPages <= 0)
        return QStringLiteral("sizes missing");
    if (d.applicationPages > kMaxPages)
        return QStringLiteral("more than 256 application pages");
    // Both limits apply: 240 pages of 128 bytes make 30720 and pass with a flash size of 32768,
    // while 256 pages of 256 bytes make 65536 and are refused.
    if (d.applicationBytes() > kHxfFlashSize || d.applicationBytes() > d.flashSize)
        return QStringLiteral("application pages beyond the flash");
    if (d.eeSize < 0 || d.eeSize > kHxfEeSize)
        return QStringLiteral("EE size beyond 4096 bytes");
    if ((d.rebootWord >> 8) == 0)
        return QStringLiteral("a reboot word whose high byte is 0");
    return QString();
}

}  // namespace

FlashCatalog flashCatalogFrom(const SettingsStore& store)
{
    FlashCatalog catalog;
    catalog.dataFile = store.dataFile();
    catalog.dataFileName = QFileInfo(store.dataFilePath()).fileName();
    catalog.controllerList = store.lists().controllerList;
    catalog.displayList = store.lists().displayList;
    return catalog;
}

FlashDeviceLookup lookupFlashDevice(const FlashCatalog& catalog, const QString& id)
{
    FlashDeviceLookup r;
    r.device.id = id;
    const QString group = QStringLiteral("FLASH");
    // The ID the bootloader sends must match a key exactly (the INI reader's
    // keys are not case-sensitive).
    const bool found = !id.isEmpty() && catalog.dataFile.keys(group).contains(id, Qt::CaseSensitive);
    QString why;
    if (found) {
        const QString text = catalog.dataFile.value(group, id);
        FlashDevice& d = r.device;
        d.flashSize = listInt(text, 0);
        d.applicationPages = listInt(text, 1);
        d.pageSize = listInt(text, 2);
        d.eeSize = listInt(text, 3);
        d.ramSize = listInt(text, 4);
        // Only the low 16 bits are kept, and the check runs on the result: 65536 becomes 0 and is
        // refused for its high byte.
        d.rebootWord = uint16_t(listInt(text, 5) & 0xFFFF);
        why = unusable(d);
    }
    // A missing ID and an unusable entry share this message; the second also gets its reason
    // appended.
    if (!found || !why.isEmpty()) {
        r.information = kCrLf + QStringLiteral("Could Not find device ID '") + id +
                        QStringLiteral("' in the [FLASH]") + kCrLf + QStringLiteral("section of required .ini file ") +
                        catalog.dataFileName;
        if (!why.isEmpty())
            r.information += kCrLf + QStringLiteral("(its description is unusable: ") + why + QLatin1Char(')');
        // Marks the device as unknown even if its entry parsed. The other fields keep what was
        // read, so known() has to be tested before they are used.
        r.device.flashSize = -1;
        r.statusField1 = QStringLiteral("Bad!  >") + id;
        return r;
    }
    const FlashDevice& d = r.device;
    // The boot pages are what the application leaves over: $8000 bytes in pages of 128 are 256
    // pages, less 240 gives 16.
    r.statusText = QStringLiteral("Flash size = $") + hex4(d.flashSize) + QStringLiteral(" (") +
                   QString::number(d.applicationPages) + QStringLiteral(" pages + ") + QString::number(d.bootPages()) +
                   QStringLiteral(" boot pages), EE size = $") + hex4(d.eeSize) + QStringLiteral(", Ram size = $") +
                   hex4(d.ramSize);
    r.statusField1 = QStringLiteral("Good  >") + id;
    return r;
}

RomTypeMatch lookupRomType(const FlashCatalog& catalog, int unitKind, int hardwareCode)
{
    RomTypeMatch match;
    match.result = QStringLiteral("Type=??");
    // Any kind other than 1 searches the controller list.
    const QString& models = unitKind == 1 ? catalog.displayList : catalog.controllerList;
    const QString code = hex2(hardwareCode);
    ListFields names(models);
    for (int i = 0; i < kMaxModels && !names.atEnd(); ++i) {
        const QString model = names.next().trimmed().toString();
        // An empty name ends the search, even if more names follow it.
        if (model.isEmpty())
            break;
        const QString roms = romsOf(catalog, model);
        ListFields fields(roms);
        // Taking the device ID first moves the reader past it, so it is not compared with the
        // hardware code in the loop below.
        const QString id = fields.next().trimmed().toString();
        bool listed = false;
        for (int k = 0; k < kMaxRoms && !fields.atEnd(); ++k) {
            if (fields.next().trimmed().compare(code, Qt::CaseInsensitive) == 0) {
                listed = true;
                break;
            }
        }
        if (!listed)
            continue;
        // Recorded before the device is checked. If the device is unusable, the search goes on and
        // a later match replaces this one; without a later match this model stays, so matched()
        // can be true while the device is unknown.
        match.model = model;
        match.result = QStringLiteral("= ") + model;
        match.device = lookupFlashDevice(catalog, id);
        if (match.device.device.flashSize > 0)
            break;
    }
    return match;
}

QString modelDeviceId(const FlashCatalog& catalog, const QString& model)
{
    // A blank model gives an empty ID without searching the data file. An ID that is returned has
    // not been checked against "FLASH".
    if (model.trimmed().isEmpty())
        return QString();
    return listField(romsOf(catalog, model.trimmed()), 0).trimmed();
}

}  // namespace sondeck
