// Units and flash devices looked up in a data file: models by hardware code,
// redirected "roms", devices that cannot be used, and the texts shown.
#include <gtest/gtest.h>

#include "flash/flash_device.h"
#include "flash/flash_programmer.h"
#include "link/unit_kind.h"
#include "settings/ini_document.h"

namespace sondeck {
namespace {

// Builds a small data file in memory, so the tests depend on no installed file. In the models'
// sections the first "roms" field is a device and the following ones are hardware codes. In
// [FLASH] the fields are flash size, application pages, page size, EE size, RAM size and reboot
// word, with "$" marking hex. BIGPAGE is chosen with care: 240 times 2^28 is 15 times 2^32, so a
// product cut to 32 bits would be 0 and would seem to fit the flash.
FlashCatalog catalog()
{
    FlashCatalog c;
    c.dataFile = IniDocument::fromText(QStringLiteral(
        "[General]\n"
        "Controller_List = A1|B2|C3|\n"
        "Display_List = D4|\n"
        "[A1]\n"
        "roms = ZERO|3C|\n"          // a device without a flash size: the search goes on
        "[B2]\n"
        "roms = C32A|3C|4d|\n"
        "[C3]\n"
        "roms = >B2\n"               // the same roms as B2
        "[D4]\n"
        "roms = D16A|52|\n"
        "[FLASH]\n"
        "C32A = $8000|240|128|$400|$800|$A55A\n"
        "D16A = 16384|240|64|512|1024|$A5A5\n"
        "ZERO = 0|0|0|0|0|0\n"
        "HUGE = $10000|300|128|$400|$800|$A55A\n"
        "LOWBOOT = $8000|240|128|$400|$800|$005A\n"
        // 240 pages of 2^28 bytes: the product does not fit an int.
        "BIGPAGE = $8000|240|$10000000|$400|$800|$A55A\n"));
    c.dataFileName = QStringLiteral("WBdata.ini");
    // The lists are read back out of the parsed text, so a model added to [General] above reaches
    // the lookups without a second edit here.
    c.controllerList = c.dataFile.value(QStringLiteral("General"), QStringLiteral("Controller_List"));
    c.displayList = c.dataFile.value(QStringLiteral("General"), QStringLiteral("Display_List"));
    return c;
}

TEST(FlashDevices, LookupAndItsTexts)
{
    // The figures follow from the C32A line: 240 pages of 128 bytes are 30720 application bytes,
    // and $8000 / 128 = 256 pages in all leaves 16 boot pages. The status text pads hex to four
    // digits, so $400 is shown as $0400.
    const FlashDeviceLookup good = lookupFlashDevice(catalog(), QStringLiteral("C32A"));
    ASSERT_TRUE(good.device.known());
    EXPECT_EQ(good.device.applicationBytes(), 30720);
    EXPECT_EQ(good.device.bootPages(), 16);
    EXPECT_EQ(good.device.rebootWord, 0xA55A);
    EXPECT_EQ(good.statusText, QStringLiteral("Flash size = $8000 (240 pages + 16 boot pages), EE size = $0400, "
                                              "Ram size = $0800"));
    EXPECT_EQ(good.statusField1, QStringLiteral("Good  >C32A"));
    EXPECT_TRUE(good.information.isEmpty());

    // Each row breaks one rule only. HUGE has 300 pages of 128 bytes, 38400 in all, which would
    // fit its $10000 flash, so the page limit alone rejects it. The id "c32a" shows that device
    // names are matched with their case, unlike the hex codes in "roms".
    const struct {
        const char* id;
        const char* why;  // in the information text; empty: only "not found"
    } unusable[] = {{"NONE", ""}, {"c32a", ""}, {"ZERO", "sizes missing"},
                    {"HUGE", "more than 256 application pages"}, {"LOWBOOT", "high byte is 0"},
                    {"BIGPAGE", "application pages beyond the flash"}};
    for (const auto& u : unusable) {
        SCOPED_TRACE(u.id);
        const FlashDeviceLookup bad = lookupFlashDevice(catalog(), QString::fromLatin1(u.id));
        EXPECT_FALSE(bad.device.known());
        EXPECT_TRUE(bad.information.startsWith(QStringLiteral("\r\nCould Not find device ID '") +
                                               QString::fromLatin1(u.id) +
                                               QStringLiteral("' in the [FLASH]\r\nsection of required .ini file "
                                                              "WBdata.ini")));
        EXPECT_TRUE(bad.information.contains(QString::fromLatin1(u.why)));
        EXPECT_EQ(bad.statusField1, QStringLiteral("Bad!  >") + QString::fromLatin1(u.id));
    }
}

TEST(FlashDevices, ModelsByHardwareCode)
{
    // Kind 0 searches the controller list and kind 1 the display list, in list order. C3 also
    // covers 3C and 4D through its redirection, but B2 stands before it and is the answer.
    const struct {
        int kind;
        int code;
        const char* result;
        const char* device;
    } cases[] = {
        {0, 0x3C, "= B2", "C32A"},   // A1 lists it first, but its device has no size
        {0, 0x4D, "= B2", "C32A"},   // lower-case digits in the list
        {1, 0x52, "= D4", "D16A"},
        {0, 0x52, "Type=??", ""},    // a display's code among the controllers
        {0, 0x99, "Type=??", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        const RomTypeMatch m = lookupRomType(catalog(), c.kind, c.code);
        EXPECT_EQ(m.result, QString::fromLatin1(c.result));
        EXPECT_EQ(m.device.device.id, QString::fromLatin1(c.device));
    }
    EXPECT_EQ(modelDeviceId(catalog(), QStringLiteral("C3")), QStringLiteral("C32A"));  // through ">"
    EXPECT_EQ(modelDeviceId(catalog(), QStringLiteral("nothing")), QString());
}

TEST(UnitKinds, TheHardwareCodeNamesTheKindThroughTheModelsRoms)
{
    const FlashCatalog c = catalog();
    // The two lists are given by position, controllers first; exchanged, they would turn every
    // kind expected below around.
    const UnitCatalog units{c.dataFile, c.controllerList, c.displayList};
    EXPECT_EQ(unitKindOfCode(units, 0x3C), UnitKind::Controller);
    EXPECT_EQ(unitKindOfCode(units, 0x4D), UnitKind::Controller);  // lower-case digits in the list
    EXPECT_EQ(unitKindOfCode(units, 0x52), UnitKind::Display);
    EXPECT_EQ(unitKindOfCode(units, 0x3A), UnitKind::Unknown);     // asked with "i01" instead
    EXPECT_EQ(unitKindPhrase(UnitKind::Display), QStringLiteral("a display unit"));
    EXPECT_EQ(unitKindPhrase(UnitKind::Controller), QStringLiteral("a controller"));
}

TEST(FlashDevices, FilesWithNothingToProgram)
{
    // The byte counts alone decide here: the test sets them without filling in any code or EE
    // bytes.
    HxfImage image;
    FlashOptions normal;
    FlashOptions dataOnly;
    dataOnly.dataOnly = true;
    EXPECT_TRUE(flashFileProblem(image, normal).contains(QStringLiteral("no code and no EE data")));
    image.eeByteCount = 16;
    EXPECT_TRUE(flashFileProblem(image, normal).contains(QStringLiteral("holds no code")));
    EXPECT_TRUE(flashFileProblem(image, dataOnly).isEmpty());
    // Starting from an empty image again drops the EE count set above, so the next two checks see
    // a file with code only.
    image = HxfImage{};
    image.flashByteCount = 16;
    EXPECT_TRUE(flashFileProblem(image, normal).isEmpty());
    EXPECT_TRUE(flashFileProblem(image, dataOnly).contains(QStringLiteral("holds no EE data")));
}

TEST(FlashTexts, AdvancedOptionsTextIsTheSumOfItsParts)
{
    EXPECT_TRUE(advancedOptionsText(false, false, false).isEmpty());
    // With two of the three flags set, both paragraphs must appear with one blank line between
    // them and nothing from the flag left out.
    const QString all = advancedOptionsText(true, false, true);
    EXPECT_TRUE(all.startsWith(QStringLiteral("\r\nNote that when updating device firmware, it is normal\r\n")));
    EXPECT_TRUE(all.contains(QStringLiteral("ADVISED against!\r\n\r\nOnly EE memory (ie. data) will be updated.")));
    EXPECT_TRUE(rescueWarningText().startsWith(QStringLiteral("\r\nUsing Rescue re-flash mode is ONLY advised if\r\n")));
    EXPECT_TRUE(rescueWarningText().contains(QStringLiteral("re-flashed.\r\n\r\nMake sure")));
}

}  // namespace
}  // namespace sondeck
