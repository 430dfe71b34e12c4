// Output pin definitions from the data file: fields, defaults, refusals,
// the status text and the pin lists with ">" redirections.
#include <gtest/gtest.h>

#include "tests/tables/qstring_print.h"

#include <QFile>

#include "settings/ini_document.h"
#include "settings/text_lists.h"
#include "tables/output_table_model.h"
#include "tables/pin_definition.h"
#include "tests/support/test_support.h"

namespace sondeck {
namespace {

// Follows an output pin from the text of the data file to what the user sees. readDataFileValue()
// resolves a key through ">" redirections, readOutputPins() uses such a lookup to collect names
// and definitions, and entry() joins the two into the text that parsePinEntry() takes apart again.
// The parsed pin then goes to the model, which returns the status line and graph range, or to
// pinDisplayText(), which needs the string table for "*" references. Most tests run over a table
// of cases and name the current one with SCOPED_TRACE.
TEST(PinDefinitionParse, ReadsEveryField)
{
    // The fields are type, address, full-scale volts, full-scale count and raw full scale. An
    // address is hex after "$" and decimal otherwise, and keeps its low 16 bits: 70000 becomes
    // 4464. A missing or empty last field gives a raw full scale of 0. Text after a number is
    // ignored, so "4.5V" reads as 4.5.
    const struct {
        const char* definition;
        int address;
        double volts;
        int count;
        int raw;
        // The index runs from 0 to 4 for D12, mA12, PWA, PWB and PWC; -1 marks a type without a
        // test command, whose prefix is empty. Such a pin still parses as valid.
        int typeIndex;
        const char* prefix;
    } cases[] = {
        {"*D12|$07A|5.0|4095|4095", 0x7A, 5.0, 4095, 4095, 0, "d0"},
        {"*mA12|$0FC|5.0|4095|4095", 0xFC, 5.0, 4095, 4095, 1, "d1"},
        {"*PWA|$17e|5.0|4095|1023", 0x17E, 5.0, 4095, 1023, 2, "p0"},
        {"*PWB|512|5|4095", 512, 5.0, 4095, 0, 3, "p1"},  // decimal address, no raw full scale
        {"*PWC|$200|10.24|$3FF|$3FF", 0x200, 10.24, 1023, 1023, 4, "p2"},
        {"*pwa|$0|5|4095", 0, 5.0, 4095, 0, -1, ""},       // type codes are matched exactly
        {"12 bit DAC|$07A|5.0|4095", 0x7A, 5.0, 4095, 0, -1, ""},  // code "2 bit DAC"
        {"*D12| $07A |4.5V|4095|", 0x7A, 4.5, 4095, 0, 0, "d0"},
        {"*D12|$1234567|5|4095", 0x4567, 5.0, 4095, 0, 0, "d0"},  // 16-bit address
        {"*D12|70000|5|4095", 70000 & 0xFFFF, 5.0, 4095, 0, 0, "d0"},
        // Only 20 characters after "$" are read: the last "A" is dropped.
        {"*D12|$00000000000000000007A|5|4095", 0x7, 5.0, 4095, 0, 0, "d0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        const PinParseResult r = parsePinDefinition("Voltrak", c.definition);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.message.isEmpty());
        EXPECT_EQ(r.pin.name, "Voltrak");
        // The type text keeps its "*", because that mark tells a reference into the string table
        // from plain text.
        EXPECT_EQ(r.pin.typeText, listField(c.definition, 0));
        EXPECT_EQ(r.pin.tableAddress, c.address);
        EXPECT_DOUBLE_EQ(r.pin.fullScaleVolts, c.volts);
        EXPECT_EQ(r.pin.fullScaleCount, c.count);
        EXPECT_DOUBLE_EQ(r.pin.fullScaleCountValue(), c.count);
        EXPECT_EQ(r.pin.rawFullScale, c.raw);
        EXPECT_EQ(r.pin.typeCodeIndex, c.typeIndex);
        EXPECT_EQ(r.pin.testCommandPrefix, QString(c.prefix));
    }
}

TEST(PinDefinitionParse, UnusableFullScaleIsRefusedForTheDefault)
{
    const char* bad[] = {
        "*D12|$0FC|0|4095",    "*D12|$0FC|-5|4095", "*D12|$0FC|5|0",  "*D12|$0FC|5|-1",
        "*D12|$0FC|1e999|4095",  // too large for a double: reads as 0
        "*D12|$0FC|abc|4095",  "*D12|$0FC",         "garbage",        "",
    };
    // Parsed under the same name as the bad definitions, so that whole pins can be compared.
    PinParseResult fallback = parsePinDefinition("SVout", kDefaultPinDefinition);
    ASSERT_TRUE(fallback.ok);
    for (const char* definition : bad) {
        SCOPED_TRACE(definition);
        const PinParseResult r = parsePinDefinition("SVout", definition);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "Bad output pin definition: SVout");
        // Nothing of a refused definition is kept: the bad ones with an address give $0FC, but the
        // result has the default's 0x7A.
        EXPECT_EQ(r.pin, fallback.pin);
    }
    EXPECT_EQ(fallback.pin.tableAddress, 0x7A);
    EXPECT_DOUBLE_EQ(fallback.pin.fullScaleVolts, 5.0);
    EXPECT_EQ(fallback.pin.fullScaleCount, 4095);
    EXPECT_EQ(fallback.pin.rawFullScale, 0);
    EXPECT_EQ(fallback.pin.typeText, "12 bit DAC");
}

TEST(PinDefinitionParse, EntriesAndTheStateWithoutAPin)
{
    // Nothing selected: the state before any pin, never a zero full scale.
    for (const char* entry : {"", "|"}) {
        SCOPED_TRACE(entry);
        const PinParseResult none = parsePinEntry(entry);
        EXPECT_TRUE(none.ok);
        EXPECT_EQ(none.pin, PinDefinition{});
        // The state without a pin is not the default definition: that one has address 0x7A and a
        // raw full scale of 0, this one 0xA0 and 0xFFF.
        EXPECT_EQ(none.pin.tableAddress, 0xA0);
        EXPECT_DOUBLE_EQ(none.pin.fullScaleVolts, 5.0);
        EXPECT_EQ(none.pin.fullScaleCount, 4095);
        EXPECT_EQ(none.pin.rawFullScale, 0xFFF);
    }

    // The first "|" ends the name and the rest is the definition. The short name stops at the
    // space, and the type code is the type text without its first character.
    const PinParseResult aux = parsePinEntry("Aux PWM|*PWB|$200|5.0|4095|1023");
    ASSERT_TRUE(aux.ok);
    EXPECT_EQ(aux.pin.name, "Aux PWM");
    EXPECT_EQ(aux.pin.shortName(), "Aux");
    EXPECT_EQ(aux.pin.typeCode(), "PWB");
    EXPECT_EQ(aux.pin.tableAddress, 0x200);
    EXPECT_EQ(aux.pin.rawFullScale, 1023);

    const PinParseResult named = parsePinEntry("Voltrak");  // a name without definition
    // An empty entry means that no pin is selected and is fine; a name with an empty definition is
    // an error.
    EXPECT_FALSE(named.ok);
    EXPECT_EQ(named.message, "Bad output pin definition: Voltrak");
}

TEST(PinSelection, StatusTextAndGraphTop)
{
    // The graph top is the first of 5.5, 9 and 25 that lies above the full-scale volts. The
    // comparison uses the unrounded value: 5.4999 is shown as 5.500 and keeps the top 5.5, while
    // 5.5 itself moves on to 9. A full scale of exactly 9 likewise moves on to 25.
    const struct {
        const char* definition;
        const char* status;
        double top;
    } cases[] = {
        {"*D12|$07A|5.0|4095|4095", "Addr=007A, Count=4095, Max V=5.000 D12", 5.5},
        {"*PWA|$17E|5.4999|1023", "Addr=017E, Count=1023, Max V=5.500 PWA", 5.5},
        {"*PWB|$200|5.5|4095", "Addr=0200, Count=4095, Max V=5.500 PWB", 9.0},
        {"*D12|$0|8.999|4095", "Addr=0000, Count=4095, Max V=8.999 D12", 9.0},
        {"*D12|$FFFF|9|4095", "Addr=FFFF, Count=4095, Max V=9.000 D12", 25.0},
        {"12 bit DAC|$07A|12.3456|4095", "Addr=007A, Count=4095, Max V=12.346 2 bit DAC", 25.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        const PinParseResult r = parsePinDefinition("Voltrak", c.definition);
        ASSERT_TRUE(r.ok);
        OutputTableModel model;
        const PinSelection sel = model.selectPin(r.pin);
        EXPECT_EQ(sel.status, QString(c.status));
        EXPECT_DOUBLE_EQ(sel.graphVoltsTop, c.top);
        EXPECT_EQ(model.pin(), r.pin);
    }
}

TEST(PinSelection, DisplayTextExpandsTheTypeReference)
{
    // The type "*D12" is looked up here as D12. A type without "*" is shown as written and needs
    // no entry.
    const IniDocument doc = IniDocument::fromText("[Strings]\nD12 = 12 bit DAC\nPWA = 10 bit PWM A\n");
    const QString table = buildStringTable(doc);
    const struct {
        const char* entry;
        const char* shown;
    } cases[] = {
        {"Voltrak|*D12|$07A|5.0|4095", "Voltrak 12 bit DAC"},
        {"NBout|*PWA|$17E|5.0|4095|1023", "NBout 10 bit PWM A"},
        {"Aux|*XYZ|$17E|5.0|4095", "Aux *XYZ"},  // unknown reference stays as written
        {"Main|12 bit DAC|$07A|5.0|4095", "Main 12 bit DAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(pinDisplayText(parsePinEntry(c.entry).pin, table), QString(c.shown));
    }
}

TEST(DataFileValue, FollowsRedirectionsAndStopsCycles)
{
    // Group names match without regard to case: ">x" leads back to [X], which closes the cycle.
    const IniDocument doc = IniDocument::fromText(
        "[A]\nkey = >B\n[B]\nkey = >C\nother = b\n[C]\nkey = found\n"
        "[X]\nkey = >Y\n[Y]\nkey = >x\n[Self]\nkey = >Self\n[Gap]\nkey = >Missing\n");
    const struct {
        const char* group;
        const char* key;
        const char* value;
        // The last group reached, also when the default is returned: X leads to Y, and Y's way
        // back to X is refused, so Y is reported.
        const char* foundIn;
        bool cycle;
    } cases[] = {
        {"A", "key", "found", "C", false},
        {"B", "other", "b", "B", false},
        {"A", "absent", "dflt", "A", false},
        {"X", "key", "dflt", "Y", true},     // X -> Y -> X
        {"Self", "key", "dflt", "Self", true},
        {"Gap", "key", "dflt", "Missing", false},  // the named group lacks the key
        {"Nowhere", "key", "dflt", "Nowhere", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + "/" + c.key);
        const RedirectedValue v = readDataFileValue(doc, c.group, c.key, "dflt");
        EXPECT_EQ(v.value, QString(c.value));
        EXPECT_EQ(v.group.toLower(), QString(c.foundIn).toLower());
        EXPECT_EQ(v.cycle, c.cycle);
    }
}

TEST(OutputPinList, ReadsNamesAndDefinitionsWhereTheListWasFound)
{
    // Each pin's definition is stored under its own name as key, spaces included. Three has a
    // valid definition but stands after the empty name, so it is not read.
    const IniDocument doc = IniDocument::fromText(
        "[Main]\nOutputs = One|Two Pin||Three|\nOne = *D12|$07A|5.0|4095|4095\nTwo Pin = *PWA|$0FC|5|4095|1023\n"
        "Three = *PWB|$100|5|4095\n"
        "[Alias]\nOutputs = >Main\nOne = *D12|$300|5|4095\n"
        "[Loop]\nOutputs = >Loop2\n[Loop2]\nOutputs = >Loop\n");

    const PinList main = readOutputPins(doc, "Main");
    ASSERT_EQ(main.pins.size(), 2u);  // the list ends at its first empty name
    EXPECT_EQ(main.pins[0].entry(), "One|*D12|$07A|5.0|4095|4095");
    EXPECT_EQ(main.pins[1].entry(), "Two Pin|*PWA|$0FC|5|4095|1023");

    // Definitions come from the group the list was found in, not the alias.
    const PinList alias = readOutputPins(doc, "Alias");
    EXPECT_EQ(alias.group, "Main");
    ASSERT_EQ(alias.pins.size(), 2u);
    // Alias has its own One at $300; getting 0x7A shows that Main's definition was used.
    EXPECT_EQ(parsePinEntry(alias.pins[0].entry()).pin.tableAddress, 0x7A);

    // A model without a group and one whose redirections run in a circle both get a list with the
    // single default pin, so the caller has a pin to work with either way.
    for (const char* model : {"Unknown", "Loop"}) {
        SCOPED_TRACE(model);
        const PinList fallback = readOutputPins(doc, model);
        ASSERT_EQ(fallback.pins.size(), 1u);
        EXPECT_EQ(fallback.pins[0].name, kDefaultPinName);
        EXPECT_EQ(fallback.pins[0].definition, kDefaultPinDefinition);
    }
    // The cycle is still reported along with the usable default list.
    EXPECT_TRUE(readOutputPins(doc, "Loop").cycle);
}

TEST(OutputPinList, LongListsStopAtTheLimit)
{
    QString names;
    // 1500 names exceed the limit. Counting starts at P0, so a list that ends with P1000 holds
    // 1001 pins. None of them has a definition, yet they all count.
    for (int i = 0; i < 1500; ++i)
        names += QStringLiteral("P%1|").arg(i);
    const IniDocument doc = IniDocument::fromText("[M]\nOutputs = " + names + "\n");
    const PinList list = readOutputPins(doc, "M");
    ASSERT_EQ(static_cast<int>(list.pins.size()), kMaxPinNames);
    EXPECT_EQ(list.pins.back().name, "P1000");
}

TEST(OutputPinList, ShippedDataFilePinsAreUsable)
{
    QFile file(test::dataDir() + "/WBdata.ini");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    IniDocument doc;
    ASSERT_EQ(doc.parse(file.readAll()), IniDocument::ParseStatus::Ok);
    const QString strings = buildStringTable(doc);

    const struct {
        const char* model;
        // The group in which the list was found; the third model is redirected to the first one's
        // group and so has the same pins.
        const char* group;
        const char* prefixes;  // the pins' test command prefixes in order
    } cases[] = {
        {"T6B", "T6B", "d0|d1|p0|p1|"},
        {"K5C", "K5C", "d0|p0|"},
        {"M7D", "T6B", "d0|d1|p0|p1|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const PinList list = readOutputPins(doc, c.model);
        EXPECT_EQ(list.group, QString(c.group));
        // The expected number of pins comes from the prefix list itself: "d0|p0|" counts as two.
        ASSERT_EQ(static_cast<int>(list.pins.size()), listCount(c.prefixes));
        for (int i = 0; i < static_cast<int>(list.pins.size()); ++i) {
            const PinParseResult r = parsePinEntry(list.pins[i].entry());
            SCOPED_TRACE(list.pins[i].name.toStdString());
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.pin.testCommandPrefix, listField(c.prefixes, i));
            // An unknown reference is shown as written, so a "*" left in the text means that the
            // shipped strings lack this pin type.
            EXPECT_FALSE(pinDisplayText(r.pin, strings).contains('*'));
        }
    }
}

}  // namespace
}  // namespace sondeck
