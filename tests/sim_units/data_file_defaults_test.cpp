// The virtual units' identities must be ones the shipped data file knows:
// the hardware code a unit reports to "v" names a model whose firmware
// identity points at the flash device the unit's bootloader announces.
#include <gtest/gtest.h>

#include "settings/ini_document.h"
#include "settings/text_lists.h"
#include "sim/bootloader.h"
#include "sim/display_unit.h"
#include "tests/support/test_support.h"

using namespace sondeck;

namespace {

// The device ID of the first model in `listKey` whose "roms" lists `code`.
QString deviceIdForCode(const IniDocument& doc, const QString& listKey, const QString& code)
{
    const QString models = doc.value("General", listKey);
    for (int i = 0; i < listCount(models); ++i) {
        const QString roms = lookupRedirectable(doc, listField(models, i), "roms", QString()).value;
        for (int f = 1; f < listCount(roms); ++f)
            if (listField(roms, f).compare(code, Qt::CaseInsensitive) == 0)
                return listField(roms, 0);
    }
    return {};
}

}  // namespace

TEST(DataFileDefaults, UnitsMatchTheirFlashDevices)
{
    IniDocument doc;
    QString error;
    ASSERT_TRUE(doc.readFile(test::dataDir() + "/WBdata.ini", &error)) << error.toStdString();

    const struct {
        const char* name;
        const char* listKey;
        QString hardwareCode;
        sim::FlashDevice device;
    } cases[] = {
        {"controller", "Controller_List", "3C", sim::controllerFlashDevice()},
        {"display", "Display_List", QString::fromStdString(sim::DisplayOptions{}.version.substr(0, 2)),
         sim::DisplayOptions{}.device},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = deviceIdForCode(doc, c.listKey, c.hardwareCode);
        EXPECT_EQ(id.toStdString(), c.device.id);
        const QString flash = doc.value("FLASH", id);
        ASSERT_FALSE(flash.isEmpty());
        EXPECT_EQ(listInt(flash, 0), static_cast<int>(c.device.flashSize));
        EXPECT_EQ(listInt(flash, 1), static_cast<int>(c.device.applicationPages));
        EXPECT_EQ(listInt(flash, 2), static_cast<int>(c.device.pageSize));
        EXPECT_EQ(listInt(flash, 3), static_cast<int>(c.device.eeSize));
        EXPECT_EQ(listInt(flash, 4), static_cast<int>(c.device.ramSize));
        EXPECT_EQ(listInt(flash, 5), c.device.rebootWord);
        EXPECT_LE(c.device.applicationBytes(), c.device.flashSize);
        EXPECT_NE(c.device.rebootWord >> 8, 0) << "a zero high byte would start a page";
    }
    EXPECT_EQ(sim::DisplayOptions{}.device.eeSize, sim::DisplayUnit::kEeSize);
}
