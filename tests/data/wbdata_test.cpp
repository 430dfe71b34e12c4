// The shipped data file WBdata.ini: everything the program looks up in it
// must be there and parse, read the way the program reads it.
#include "settings/ini_document.h"
#include "settings/settings_store.h"
#include "settings/text_lists.h"
#include "tests/data/data_file_checks.h"
#include "tests/data/shipped_ini_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace sondeck {
namespace {

using test::strictDecimal;
using test::strictListInt;

// Bytes per output table in a controller's EE: 65 entries of 2 bytes.
constexpr int kTableBytes = 65 * 2;

// Limits of the HXF images the re-flash reads into.
constexpr long long kFlashImageBytes = 32768;
constexpr long long kEeImageBytes = 4096;
// A display unit's EE is always this size.
constexpr long long kDisplayEeBytes = 512;

// Splits a "|" list through listCount and listField, so the tests see the names that the program's
// own list functions reach. Callers compare the result's size with the number of "|" to notice
// names that were not reached.
QStringList fields(const QString& list)
{
    QStringList out;
    for (int i = 0, n = listCount(list); i < n; ++i)
        out << listField(list, i);
    return out;
}

// One "FLASH" entry. The members stand in the order of the entry's six fields and are filled by
// position, so reordering them here would swap numbers without a compile error. The sizes are in
// bytes; appPages counts pages of pageSize bytes.
struct FlashDevice {
    long long flashSize = 0;
    long long appPages = 0;
    long long pageSize = 0;
    long long eeSize = 0;
    long long ramSize = 0;
    long long rebootWord = 0;
};

// The lookups the tests share. They chain together: a list in "General" gives model names, a
// model's "roms" gives a device ID followed by hardware codes, and the device ID is the key into
// "FLASH". All of them read the document the base class parsed, so they work only while the suite
// is set up.
class WbDataFile : public test::ShippedIniFile<WbDataFile> {
public:
    // The base class reads this through Derived, so it has to stay public.
    static constexpr const char* kFileName = "WBdata.ini";

protected:
    static QStringList models(const char* listKey)
    {
        return fields(doc().value(QStringLiteral("General"), QLatin1String(listKey)));
    }
    static QStringList controllers() { return models("Controller_List"); }
    static QStringList displays() { return models("Display_List"); }

    // The model's "roms" fields after following ">" redirections.
    static QStringList roms(const QString& model)
    {
        // The default is empty, so a model without "roms" gives a list with no device ID, and
        // callers must check the size or use value(0). A cycle is recorded as a failure but does
        // not stop the calling test.
        const RedirectedValue found = lookupRedirectable(doc(), model, QStringLiteral("roms"), QString());
        EXPECT_FALSE(found.cycle) << model.toStdString();
        return fields(found.value);
    }

    // The "FLASH" entry of `id`, matched exactly as the bootloader sends it;
    // every field read strictly.
    static std::optional<FlashDevice> flashDevice(const QString& id)
    {
        // The case-sensitive comparison is made on the key list, before value() is asked, so that
        // an ID differing only in case counts as not found whatever value() accepts.
        if (!doc().keys(QStringLiteral("FLASH")).contains(id, Qt::CaseSensitive))
            return std::nullopt;
        const QString text = doc().value(QStringLiteral("FLASH"), id);
        // Exactly five separators make six fields. A trailing "|" would be a sixth one and is
        // refused.
        if (text.count(QLatin1Char('|')) != 5)
            return std::nullopt;
        long long numbers[6];
        // One field that is not a strict integer discards the entry, so a returned device has no
        // half-read numbers.
        for (int i = 0; i < 6; ++i) {
            const auto n = strictListInt(listField(text, i));
            if (!n)
                return std::nullopt;
            numbers[i] = *n;
        }
        return FlashDevice{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
    }

    // The model a unit reporting `code` is identified as: the first model of
    // the list whose "roms" names the code and whose device has flash.
    static QString identify(const QStringList& list, const QString& code)
    {
        for (const QString& model : list) {
            const QStringList r = roms(model);
            // Field 0 is the device ID; mid(1) skips it so that it cannot be taken for a hardware
            // code.
            if (r.mid(1).contains(code)) {
                const auto device = flashDevice(r.value(0));
                // A model that names the code but has no usable device is passed over, and the
                // search goes on with the next model.
                if (device && device->flashSize > 0)
                    return model;
            }
        }
        // No model matched. The callers compare the result with a model name, so an empty string
        // shows up as a failure there.
        return QString();
    }
};

// --- the file as text --------------------------------------------------------

TEST_F(WbDataFile, IsCrLfTextThatSurvivesBeingRewritten)
{
    EXPECT_TRUE(test::allLinesEndWithCrLf(bytes()));
    EXPECT_FALSE(doc().hasBom());
    // Adding a fuel rewrites the whole file: nothing may change on the way.
    EXPECT_EQ(doc().toBytes(), bytes());
}

TEST_F(WbDataFile, EveryLineIsAGroupAKeyACommentOrBlank)
{
    // The text ends with CR LF, so the last item of the split is empty and passes as a blank line.
    const QStringList lines = QString::fromUtf8(bytes()).split(QStringLiteral("\r\n"));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + line.toStdString());
        // The "=" must come after at least one character: "k = 1" has it at index 2, while "= 1"
        // has it at 0 and fails.
        const bool ok = line.isEmpty() || line.startsWith(QLatin1Char(';'))
                        || (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
                        || line.indexOf(QLatin1Char('=')) > 0;
        EXPECT_TRUE(ok);
    }
    // A group opened twice would be half ignored.
    QSet<QString> seen;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1Char('[')))
            continue;
        // Removes both brackets, then blanks and case, so "[Strings]" and "[ strings ]" count as
        // the same group.
        const QString name = line.mid(1, line.size() - 2).trimmed().toLower();
        EXPECT_FALSE(seen.contains(name)) << name.toStdString();
        seen.insert(name);
    }
    // The names found in the text and the groups found by the parser must agree in number, which
    // also shows a group the parser dropped.
    EXPECT_EQ(seen.size(), doc().groups().size());
}

// --- start-up -----------------------------------------------------------------

TEST_F(WbDataFile, StartUpTakesEverythingFromTheShippedFiles)
{
    // The store loads from a temporary folder that holds copies of just these two files. No
    // settings file can influence the result, and the shipped folder is not the one handed to the
    // store.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"WBdata.ini", "dConf.ini"})
        ASSERT_TRUE(QFile::copy(test::dataDir() + QLatin1Char('/') + QLatin1String(name),
                                dir.filePath(QLatin1String(name))));
    SettingsStore store;
    const LoadResult result = store.load(QDir(dir.path()));
    // Checked with ASSERT because the lists compared below mean nothing after a failed load.
    ASSERT_TRUE(result.ok()) << result.fatal.toStdString();
    EXPECT_TRUE(result.dataFileFound);
    EXPECT_TRUE(result.warnings.isEmpty()) << result.warnings.join(QLatin1Char('\n')).toStdString();

    const DataFileLists& lists = store.lists();
    EXPECT_EQ(fields(lists.controllerList), controllers());
    EXPECT_EQ(fields(lists.displayList), displays());
    for (const QString& model : displays())
        EXPECT_EQ(lists.barsFor(model), doc().value(model, QStringLiteral("bars"))) << model.toStdString();
    // Equal counts show that no fuel or RPM entry was lost between the file and the lists; their
    // values are checked in the tests for fuels and divisors.
    EXPECT_EQ(lists.fuels().size(), doc().entries(QStringLiteral("AFR Conversions")).size());
    EXPECT_EQ(lists.rpmChoices().size(), doc().entries(QStringLiteral("RPM Divisor")).size());
    EXPECT_EQ(expandStringRef(lists.stringTable, QStringLiteral("*D12")), QStringLiteral("12 bit DAC"));
    // dConf.ini is parsed a second time, independently of the store, to have something to compare
    // with. Only the group names are compared here.
    IniDocument frameTypes;
    ASSERT_TRUE(frameTypes.readFile(test::dataDir() + QStringLiteral("/dConf.ini")));
    EXPECT_EQ(store.frameTypesFile().groups(), frameTypes.groups());
}

// --- models ------------------------------------------------------------------

TEST_F(WbDataFile, OffersTheBuiltInDefaultsFirstAndEveryModelHasAGroup)
{
    // Without a settings file the program selects these; they must be offered.
    const MainSettings defaults;
    const struct {
        const char* list;
        QString first;
        int atLeast;
    } cases[] = {
        {"Controller_List", defaults.controllerUsed, 3},
        {"Display_List", defaults.display, 2},
        {"Sensor_List", defaults.sensor, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const QStringList list = models(c.list);
        // Stops before first() is called on an empty list.
        ASSERT_GE(list.size(), c.atLeast);
        EXPECT_EQ(list.first(), c.first);
        // A set keeps one copy of equal names, so it is smaller than the list when a name occurs
        // twice.
        EXPECT_EQ(QSet<QString>(list.begin(), list.end()).size(), list.size()) << "a name listed twice";
        // The list's text ends with "|" and has no empty field in the middle.
        const QString text = doc().value(QStringLiteral("General"), QLatin1String(c.list));
        EXPECT_TRUE(text.endsWith(QLatin1Char('|')));
        // Each name brings its own "|": "A|B|" has two names and two separators.
        EXPECT_EQ(text.count(QLatin1Char('|')), list.size());
    }
    // Only controllers and displays are checked for a group of their own; sensors are not.
    for (const QString& model : controllers() + displays())
        EXPECT_TRUE(doc().hasGroup(model)) << model.toStdString();
}

TEST_F(WbDataFile, EveryDisplayHasABarCount)
{
    for (const QString& model : displays()) {
        SCOPED_TRACE(model.toStdString());
        ASSERT_TRUE(doc().contains(model, QStringLiteral("bars")));
        // The strict reader would also take a "$" value here; the limits below apply to the number
        // either way.
        const auto bars = strictListInt(doc().value(model, QStringLiteral("bars")));
        ASSERT_TRUE(bars.has_value());
        // The bar span is (bars - 1) * 5120 / scale: one segment spans nothing.
        EXPECT_GE(*bars, 2);
        EXPECT_LE(*bars, 64);
    }
}

// --- firmware identity and flash devices -------------------------------------

TEST_F(WbDataFile, EveryModelNamesAFlashDeviceThatFitsTheImages)
{
    // Both kinds go through the same checks. The flag adds the fixed EE size, which applies to
    // displays alone.
    const struct {
        QStringList models;
        bool display;
    } kinds[] = {{controllers(), false}, {displays(), true}};
    for (const auto& kind : kinds) {
        for (const QString& model : kind.models) {
            SCOPED_TRACE(model.toStdString());
            const QStringList r = roms(model);
            // Guards r[0] below, which must not be read from an empty list.
            ASSERT_GE(r.size(), 2) << "a device ID and at least one hardware code";
            // The bootloader sends ">" and exactly four characters.
            EXPECT_EQ(r[0].size(), 4) << r[0].toStdString();
            // identify() compares codes with case, so "3c" in the file would not match a reported
            // "3C".
            for (const QString& code : r.mid(1))
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{2}$")).match(code).hasMatch())
                    << "hardware codes are compared as two upper-case hex digits: " << code.toStdString();

            const auto dev = flashDevice(r[0]);
            ASSERT_TRUE(dev.has_value()) << "no parsable FLASH entry " << r[0].toStdString();
            EXPECT_GT(dev->flashSize, 0);
            // A power of two has a single bit set, so it shares no bit with the number below it:
            // 128 & 127 is 0, but 96 & 95 is 64.
            EXPECT_TRUE(dev->pageSize >= 32 && dev->pageSize <= 256 && (dev->pageSize & (dev->pageSize - 1)) == 0)
                << "page size " << dev->pageSize;
            // The check above reports a bad page size without stopping the test. This one stops
            // it, because a page size of 0 would be a division by zero in the next lines.
            ASSERT_GT(dev->pageSize, 0);
            EXPECT_EQ(dev->flashSize % dev->pageSize, 0);
            const long long totalPages = dev->flashSize / dev->pageSize;
            // With 256 pages the highest page number is 255, the largest value one byte holds.
            EXPECT_LE(totalPages, 256) << "page numbers are one byte";
            EXPECT_GE(dev->appPages, 1);
            EXPECT_LT(dev->appPages, totalPages) << "no room left for the bootloader";
            // Only the application pages have to fit the image, not the whole flash: 240 pages of
            // 128 bytes would need 30720 of the 32768 bytes.
            EXPECT_LE(dev->appPages * dev->pageSize, kFlashImageBytes);
            EXPECT_GT(dev->eeSize, 0);
            EXPECT_LE(dev->eeSize, kEeImageBytes);
            if (kind.display) {
                EXPECT_EQ(dev->eeSize, kDisplayEeBytes);
            }
            EXPECT_GT(dev->ramSize, 0);
            // High byte first; a 0 there would start a page command instead.
            EXPECT_GE(dev->rebootWord, 0x100);
            EXPECT_LE(dev->rebootWord, 0xFFFF);
        }
    }
}

TEST_F(WbDataFile, EveryFlashEntryParses)
{
    // Goes through the whole group, including devices that no model may name. It checks only that
    // the entries can be read; the ranges are checked per model in the test before.
    const QStringList ids = doc().keys(QStringLiteral("FLASH"));
    ASSERT_FALSE(ids.isEmpty());
    for (const QString& id : ids) {
        EXPECT_EQ(id.size(), 4) << id.toStdString();
        EXPECT_TRUE(flashDevice(id).has_value()) << id.toStdString();
    }
}

TEST_F(WbDataFile, IdentifiesTheVirtualUnitsAndEveryListedCode)
{
    // The virtual controller answers "v" with 3C.., the virtual display with 52...
    const struct {
        QStringList list;
        const char* code;
        const char* model;
        long long eeSize;
    } cases[] = {
        {controllers(), "3C", "T6B", 1024},
        {displays(), "52", "RV22", kDisplayEeBytes},
    };
    // The EE size is looked up through the expected model rather than through what identify()
    // returned, so a wrong identification does not hide a wrong device entry.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(identify(c.list, QLatin1String(c.code)), QLatin1String(c.model));
        const auto dev = flashDevice(roms(QLatin1String(c.model)).value(0));
        ASSERT_TRUE(dev.has_value());
        EXPECT_EQ(dev->eeSize, c.eeSize);
    }
    // A code claimed by two models would always identify the first one.
    for (const QStringList& list : {controllers(), displays()})
        for (const QString& model : list)
            for (const QString& code : roms(model).mid(1))
                EXPECT_EQ(identify(list, code), model) << code.toStdString();
}

// --- output pins -------------------------------------------------------------

TEST_F(WbDataFile, EveryControllerHasOutputPinsWithCompleteDefinitions)
{
    const QString strings = buildStringTable(doc());
    const QString typeCodes = QStringLiteral("D12|mA12|PWA|PWB|PWC|");
    // Counted on the raw "Outputs" text, before the redirection is followed; afterwards a shared
    // list looks like one of the model's own.
    int redirected = 0;
    for (const QString& model : controllers()) {
        SCOPED_TRACE(model.toStdString());
        if (doc().value(model, QStringLiteral("Outputs")).startsWith(QLatin1Char('>')))
            ++redirected;
        // The result also carries the group in which the list was found. The pin definitions are
        // read from that group, since a redirected model does not have to hold them itself.
        const RedirectedValue outputs = lookupRedirectable(doc(), model, QStringLiteral("Outputs"), QString());
        ASSERT_FALSE(outputs.cycle);
        ASSERT_TRUE(doc().contains(outputs.group, QStringLiteral("Outputs"))) << "the default pin would be used";
        const QStringList pins = fields(outputs.value);
        ASSERT_GE(pins.size(), 1);
        EXPECT_TRUE(outputs.value.endsWith(QLatin1Char('|')));
        EXPECT_EQ(outputs.value.count(QLatin1Char('|')), pins.size()) << "an empty name ends the list early";

        // The EE size is that of this model's device, even when the pins come from another group.
        // Shared tables are thereby checked against each controller that uses them.
        const auto dev = flashDevice(roms(model).value(0));
        ASSERT_TRUE(dev.has_value());

        // Ordered by address, which the overlap check after the loop depends on. Both containers
        // start empty for each controller, because different controllers may reuse addresses and
        // names.
        std::map<long long, QString> tables;  // address -> pin
        QSet<QString> shortNames;
        for (const QString& pin : pins) {
            SCOPED_TRACE(pin.toStdString());
            ASSERT_TRUE(doc().contains(outputs.group, pin)) << "the default definition would be used";
            const QString def = doc().value(outputs.group, pin);
            // Four separators make five fields, so a trailing "|" is refused here as well.
            ASSERT_EQ(def.count(QLatin1Char('|')), 4) << "type|address|volts|count|raw full scale";

            const QString type = listField(def, 0);
            // The "*" marks a reference into [Strings]. The code behind it must be known in two
            // places: in the string table for its text, and in typeCodes for the output test.
            ASSERT_TRUE(type.startsWith(QLatin1Char('*')));
            EXPECT_NE(expandStringRef(strings, type), type) << "no [Strings] entry";
            EXPECT_GE(listIndexOf(typeCodes, type.mid(1)), 0) << "no output test command for this type";

            const auto address = strictListInt(listField(def, 1));
            const auto volts = strictDecimal(listField(def, 2));
            const auto count = strictListInt(listField(def, 3));
            const auto raw = strictListInt(listField(def, 4));
            // All four are dereferenced below. The optionals are tested for being present, not for
            // their value, so a table at address 0 passes.
            ASSERT_TRUE(address && volts && count && raw);
            // In an EE of 1024 bytes the last address at which a table fits is 1024 - 130 = 894.
            EXPECT_LE(*address + kTableBytes, dev->eeSize) << "table runs past the EE";
            EXPECT_GT(*volts, 0.0);
            EXPECT_LE(*volts, 25.0);
            EXPECT_GT(*count, 0);
            EXPECT_LE(*count, 0xFFFF) << "entries are 16 bits";
            EXPECT_GT(*raw, 0);
            // Three hex digits reach 0xFFF, which is 4095.
            EXPECT_LE(*raw, 0xFFF) << "the output test sends three hex digits";
            EXPECT_TRUE(tables.emplace(*address, pin).second) << "two pins share a table";
            // The short name is the pin's text up to the first blank, so two pins whose full names
            // differ can still clash.
            EXPECT_FALSE(shortNames.contains(pin.section(QLatin1Char(' '), 0, 0))) << "short name used twice";
            shortNames.insert(pin.section(QLatin1Char(' '), 0, 0));
        }
        // Tables must not overlap one another.
        long long end = 0;
        // Addresses come in ascending order, so comparing with the end of the previous table is
        // enough. A table at 0 ends at 130: the next may start at 130, but not at 129. Equal
        // addresses were already reported when the second one was not inserted.
        for (const auto& [address, pin] : tables) {
            EXPECT_GE(address, end) << pin.toStdString() << " overlaps the table before it";
            end = address + kTableBytes;
        }
    }
    EXPECT_GE(redirected, 1) << "one controller shares another's outputs through \">\"";
}

TEST_F(WbDataFile, StringsFitTheStringTable)
{
    const auto entries = doc().entries(QStringLiteral("Strings"));
    ASSERT_FALSE(entries.empty());
    const QString table = buildStringTable(doc());
    for (const auto& [key, value] : entries) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(value.isEmpty());
        // The limit counts QString characters, not the bytes of the file.
        EXPECT_LE(value.size(), 85) << "longer texts are cut";
        EXPECT_FALSE(value.contains(QLatin1Char('|'))) << "would end the entry";
        // The full way round: the key with "*" before it must expand to exactly the text in the
        // file, so a cut or mixed-up entry fails.
        EXPECT_EQ(expandStringRef(table, QLatin1Char('*') + key), value);
    }
}

// --- fuels and RPM divisors --------------------------------------------------

TEST_F(WbDataFile, FuelsAreNamedStoichiometricRatios)
{
    const auto entries = doc().entries(QStringLiteral("AFR Conversions"));
    const std::vector<ChoiceEntry> fuels = choicesFromList(groupAsList(doc(), QStringLiteral("AFR Conversions")));
    // Stops on different sizes, because the loop below pairs entries[i] with fuels[i] by index and
    // would otherwise read past the end or compare different fuels.
    ASSERT_EQ(fuels.size(), entries.size()) << "every entry reaches the fuel chooser";
    ASSERT_FALSE(fuels.empty());
    // The entry the program falls back on without a data file comes first.
    EXPECT_EQ(fuels.front(), DataFileLists{}.fuels().front());
    EXPECT_EQ(fuels.front(), (ChoiceEntry{QStringLiteral("Default"), 1470}));

    // Matches a decimal number in brackets at the very end of the name: "Gasoline (14.7)" gives
    // 14.7. A name without one, or with a whole number such as "(15)", does not match and skips
    // the comparison.
    const QRegularExpression shown(QStringLiteral("\\((\\d+\\.\\d+)\\)$"));
    QSet<QString> names;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& [key, value] = entries[i];
        SCOPED_TRACE(key.toStdString());
        const auto n = strictListInt(value);
        ASSERT_TRUE(n.has_value() && !value.startsWith(QLatin1Char('$'))) << "AFR x 100 in decimal";
        EXPECT_EQ(fuels[i].value, *n);
        // The values are ratios times 100, so these limits stand for 1.00 and 50.00.
        EXPECT_GE(*n, 100);
        EXPECT_LE(*n, 5000);
        // Names are compared in lower case, so two that differ only in case count as the same
        // fuel.
        EXPECT_FALSE(names.contains(fuels[i].name.toLower()));
        names.insert(fuels[i].name.toLower());
        // A ratio shown in the name must be the value.
        const auto m = shown.match(key);
        if (m.hasMatch()) {
            // Multiplying a decimal fraction by 100 may land just beside the whole number, so the
            // product is rounded before it is compared.
            EXPECT_EQ(std::lround(m.captured(1).toDouble() * 100), *n);
        }
    }

    // Stoichiometric AFRs of the common fuels.
    const struct {
        const char* name;
        int value;
    } known[] = {
        {"Gasoline", 1470}, {"E10", 1410}, {"E85", 977}, {"Ethanol", 900}, {"Methanol", 646},
        {"LPG", 1550},      {"CNG", 1720}, {"Diesel", 1450},
    };
    for (const auto& k : known) {
        SCOPED_TRACE(k.name);
        // Takes the first fuel whose name starts with the known one, so text such as a ratio may
        // follow it. A later fuel with the same start is not looked at.
        const auto it = std::find_if(fuels.begin(), fuels.end(),
                                     [&](const ChoiceEntry& e) { return e.name.startsWith(QLatin1String(k.name)); });
        ASSERT_NE(it, fuels.end());
        EXPECT_EQ(it->value, k.value);
    }
}

TEST_F(WbDataFile, RpmDivisorsMatchTheirPulsesPerRevolution)
{
    const auto entries = doc().entries(QStringLiteral("RPM Divisor"));
    const std::vector<ChoiceEntry> choices = choicesFromList(groupAsList(doc(), QStringLiteral("RPM Divisor")));
    // The loop below pairs both lists by index, so they must have the same length.
    ASSERT_EQ(choices.size(), entries.size());
    ASSERT_GE(choices.size(), 2u);
    EXPECT_EQ(choices.front(), DataFileLists{}.rpmChoices().front());
    EXPECT_EQ(choices.front(), (ChoiceEntry{QStringLiteral("2 -> Default"), 6000000}));
    // The remembered choice (by default "2 x=6000000") is found again by its
    // first word's value.
    const double remembered = MainSettings{}.pulsesPerRev.section(QLatin1Char(' '), 0, 0).toDouble();
    const auto again = std::find_if(choices.begin(), choices.end(), [&](const ChoiceEntry& e) {
        return e.name.section(QLatin1Char(' '), 0, 0).toDouble() == remembered;
    });
    ASSERT_NE(again, choices.end());
    EXPECT_EQ(again->value, 6000000);

    QSet<int> divisors;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& [key, value] = entries[i];
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(strictListInt(value).has_value());
        // The pulses per revolution are the name's first word.
        const auto pulses = strictDecimal(key.section(QLatin1Char(' '), 0, 0));
        ASSERT_TRUE(pulses.has_value());
        // Must come before the division below, which needs a divisor above zero.
        ASSERT_GT(*pulses, 0.0);
        // A display shows 12000000 / (count x pulses per revolution) as RPM.
        EXPECT_EQ(choices[i].value, std::lround(12000000.0 / *pulses));
        // Typing a divisor selects the first entry that has it.
        EXPECT_FALSE(divisors.contains(choices[i].value)) << "never selected by its divisor";
        // Recorded after the check, so an entry is compared only with those listed before it.
        divisors.insert(choices[i].value);
    }
}

}  // namespace
}  // namespace sondeck
