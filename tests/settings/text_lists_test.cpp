// "|"-separated lists, the hexadecimal parser, choice lists, redirectable
// lookup and the string table.
#include <gtest/gtest.h>

#include "settings/ini_document.h"
#include "settings/text_lists.h"

namespace sondeck {
namespace {

// An index outside the list, whether negative or past the last field, gives an empty string
// instead of failing, so callers can ask for optional fields without counting first. The last
// field needs no closing "|": "a|b|c" still yields "c" at index 2.
TEST(ListFields, FieldsCountAndIndex)
{
    const struct {
        const char* list;
        int index;
        const char* field;
    } cases[] = {
        {"a|b|c|", 0, "a"}, {"a|b|c|", 2, "c"}, {"a|b|c|", 3, ""}, {"a|b|c|", 9, ""},
        {"a|b|c|", -1, ""}, {"a|b|c", 2, "c"},  {"|x|", 0, ""},    {"|x|", 1, "x"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " #" + std::to_string(c.index));
        EXPECT_EQ(listField(c.list, c.index), QString(c.field));
    }

    EXPECT_EQ(listCount("a|b|c|"), 3);
    EXPECT_EQ(listCount("a|b|c"), 3);
    EXPECT_EQ(listCount("a||c|"), 1);  // counting stops at the first empty field
    EXPECT_EQ(listCount(""), 0);

    // Matching takes whole fields and respects case, so neither "t7" nor the prefix "T" finds
    // "T7".
    EXPECT_EQ(listIndexOf("T6B|T7|T9|", "T7"), 1);
    EXPECT_EQ(listIndexOf("T6B|T7|T9|", "t7"), -1);
    EXPECT_EQ(listIndexOf("T6B|T7|T9|", "T"), -1);
    EXPECT_EQ(listIndexOf("T6B|T7|T9|", ""), -1);  // the trailing "|" makes no empty field
    // An empty field between two separators does have an index, although counting would already
    // have stopped there.
    EXPECT_EQ(listIndexOf("a||b|", ""), 1);
}

TEST(ListFields, IntegersAndNumbers)
{
    // The two readers share the text but not the rules. A "$" prefix means hexadecimal to listInt
    // only: "$1F" is 31 there and 0.0 to listNumber. Both take the longest numeric start, so
    // "1.5e3x" gives 1, because the integer ends at the point, and 1500.0. Leading zeros stay
    // decimal ("00768" is 768), and an integer too large for 32 bits stops at 2147483647 instead
    // of wrapping.
    const struct {
        const char* list;
        int index;
        int integer;
        double number;
    } cases[] = {
        {"12|$1F|-3|", 0, 12, 12.0},   {"12|$1F|-3|", 1, 31, 0.0},     {"12|$1F|-3|", 2, -3, -3.0},
        {"12|$1F|-3|", 3, 0, 0.0},     {"00768|", 0, 768, 768.0},      {" 7 |", 0, 7, 7.0},
        {"2.5V|", 0, 2, 2.5},          {"abc|", 0, 0, 0.0},            {"-0.7386|", 0, 0, -0.7386},
        {"$07A|", 0, 0x7A, 0.0},       {"1.5e3x|", 0, 1, 1500.0},      {"4e|", 0, 4, 4.0},
        {"99999999999|", 0, 2147483647, 99999999999.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " #" + std::to_string(c.index));
        EXPECT_EQ(listInt(c.list, c.index), c.integer);
        EXPECT_DOUBLE_EQ(listNumber(c.list, c.index), c.number);
    }
}

TEST(HexParser, LenientRuleAsTheWholeProgramUsesIt)
{
    // Characters that give no digit are skipped and parsing goes on, which is why "G1" is 1 and
    // "0x10" is 0x10. The odd value of ":" follows from letter arithmetic: its code is 10 above
    // "0", and taking off the 7 codes between "9" and "A" leaves 3.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"1a", 26},     {" 0F\r", 15}, {"G1", 1},       {":", 3},           {"", 0},
        {"FFFF", 0xFFFF}, {"ffff", 0xFFFF}, {"$7A", 0x7A}, {"3c12\r\n", 0x3C12}, {"0x10", 0x10},
        {"> 1", 0x71},  // ">" is above "0", so it is a digit (7), not skipped
        {"z", 0},       {"FFFFFFFF", -1}, {"123456789", 0x23456789},  // wraps at 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseHexLenient(QString::fromLatin1(c.text)), c.value);
        // The QString and byte overloads must agree on each text, including carriage returns and
        // line feeds.
        EXPECT_EQ(parseHexLenient(QByteArrayView(c.text)), c.value);
    }
}

TEST(HexParser, FormattingIsUpperCaseWithLeadingZeros)
{
    EXPECT_EQ(hex4(0x7A), "007A");
    EXPECT_EQ(hex4(0xABCD), "ABCD");
    // Excess high digits are cut off, not reported: 0x12345 keeps its low 16 bits, and -1 in two
    // digits becomes "FF".
    EXPECT_EQ(hex4(0x12345), "2345");
    EXPECT_EQ(hex2(0x0A), "0A");
    EXPECT_EQ(hex2(-1), "FF");
    EXPECT_EQ(hex3(0xFFF), "FFF");
    EXPECT_EQ(hex3(0x3F), "03F");
}

TEST(ChoiceLists, NameValueFields)
{
    using V = std::vector<ChoiceEntry>;
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(choicesFromList("Default=1470|E85 (9.77)=977|"), (V{{"Default", 1470}, {"E85 (9.77)", 977}}));
    EXPECT_EQ(choicesFromList("Hex=$1F|"), (V{{"Hex", 31}}));
    // Names and values are trimmed, and the first "=" divides them. "a=b=3" therefore has the
    // value text "b=3", which is not a number and reads as 0.
    EXPECT_EQ(choicesFromList(" Padded  = 12 |a=b=3|"), (V{{"Padded", 12}, {"a", 0}}));
    // Without "=" an entry is valued by its position; an empty field ends the list.
    EXPECT_EQ(choicesFromList("zero|one|two=7||after|"), (V{{"zero", 0}, {"one", 1}, {"two", 7}}));
    EXPECT_TRUE(choicesFromList("").empty());

    // The list is longer than the limit on purpose: of the 1200 entries, f0 to f1000 are kept,
    // which makes 1001.
    QString many;
    for (int i = 0; i < 1200; ++i)
        many += QStringLiteral("f%1=%1|").arg(i);
    EXPECT_EQ(choicesFromList(many).size(), 1001u);
}

TEST(ChoiceLists, GroupAsList)
{
    // The group becomes one "name=value|" string, with the comment line dropped and the spaces
    // around "=" removed. Group names match without regard to case. The fallback is returned
    // unchanged both for a group with no entries and for one that does not exist.
    const IniDocument doc = IniDocument::fromText(
        "[AFR Conversions]\n; fuels\nDefault = 1470\nE85 (9.77)=977\n[Empty]\n; nothing\n");
    EXPECT_EQ(groupAsList(doc, "afr conversions"), "Default=1470|E85 (9.77)=977|");
    EXPECT_EQ(groupAsList(doc, "Empty", "Default=1470|"), "Default=1470|");
    EXPECT_EQ(groupAsList(doc, "Missing", "2 -> Default=6000000|"), "2 -> Default=6000000|");
}

TEST(RedirectableLookup, FollowsGroupsAndStopsCycles)
{
    // A value starting with ">" names another group in which the same key is looked up again;
    // spaces around that name and its case do not matter.
    const IniDocument doc = IniDocument::fromText(
        "[T6B]\nOutputs = >T6\n"
        "[T6]\nOutputs = >Base\n"
        "[Base]\nOutputs = Out1|Out2|\nOut1 = *DAC|$07A|5.0|4095\n"
        "[Loop1]\nOutputs = >Loop2\n"
        "[Loop2]\nOutputs = > loop1 \n"
        "[Self]\nroms = >self\n"
        "[Lost]\nOutputs = >NoSuchGroup\n"
        "[Plain]\nOutputs = A|\n");
    // Loop1 leads to Loop2, which points back to loop1, already visited, so the default is
    // returned with cycle set and Loop2 as the last group read. A redirect to an absent group also
    // gives the default, but without cycle, and reports the absent name.
    const struct {
        const char* group;
        const char* key;
        const char* value;
        const char* foundIn;
        bool cycle;
    } cases[] = {
        {"Plain", "Outputs", "A|", "Plain", false},
        {"T6B", "Outputs", "Out1|Out2|", "Base", false},
        {"T6", "Outputs", "Out1|Out2|", "Base", false},
        {"Loop1", "Outputs", "Voltrak", "Loop2", true},
        {"Self", "roms", "Voltrak", "Self", true},
        {"Lost", "Outputs", "Voltrak", "NoSuchGroup", false},
        {"Missing", "Outputs", "Voltrak", "Missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        const RedirectedValue r = lookupRedirectable(doc, c.group, c.key, "Voltrak");
        EXPECT_EQ(r.value, QString(c.value));
        // Both sides are lowered because the reported name may be spelled as in the redirect, not
        // as in the group header.
        EXPECT_EQ(r.group.toLower(), QString(c.foundIn).toLower());
        EXPECT_EQ(r.cycle, c.cycle);
    }
    // Pin definitions are read from the group the list was found in.
    const RedirectedValue outputs = lookupRedirectable(doc, "T6B", "Outputs", "Voltrak");
    // T6B has no Out1 of its own. Its list came from Base, so reading the pin from "T6B" instead
    // of outputs.group would find nothing.
    EXPECT_EQ(doc.value(outputs.group, listField(outputs.value, 0)), "*DAC|$07A|5.0|4095");
}

TEST(StringTable, StarTextsAreLookedUp)
{
    // PWM and Long probe the limits of a value: the "|" that also separates table entries is not
    // part of the result, and 100 characters come back as 85.
    const IniDocument doc = IniDocument::fromText(
        "[Strings]\nDAC = 12 bit DAC\nDACX=extended\nPWM=pulse width|\n"
        "Long=" + QString(100, QLatin1Char('x')) + "\n");
    const QString table = buildStringTable(doc);
    EXPECT_TRUE(table.startsWith("*DAC=12 bit DAC|*DACX=extended|"));

    // Lookup ignores case but needs the star. Text without a star, or with an unknown name, comes
    // back unchanged, so a caller can pass any text through.
    const struct {
        const char* text;
        QString result;
    } cases[] = {
        {"*DAC", "12 bit DAC"},  {"*dac", "12 bit DAC"}, {"*DACX", "extended"},
        {"*PWM", "pulse width"}, {"*Long", QString(85, QLatin1Char('x'))},
        {"*NONE", "*NONE"},      {"DAC", "DAC"},         {"", ""},
        {"*AC", "*AC"},  // only whole entry names match
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expandStringRef(table, c.text), c.result);
    }
    EXPECT_EQ(buildStringTable(IniDocument::fromText("[Other]\nx=1\n")), "");
}


TEST(ListFieldsWalk, GivesEveryFieldInPlaceThenOnlyEmptyOnes)
{
    // Unlike listCount, the walk passes over empty fields and reports the one after a closing
    // separator. An empty list still yields one empty field, so the loop below runs once for it.
    const struct {
        const char* list;
        char separator;
        QStringList fields;
    } cases[] = {
        {"a|b|", '|', {"a", "b", ""}},
        {"a|b", '|', {"a", "b"}},
        {"", '|', {""}},
        {"|", '|', {"", ""}},
        {"x, y,,z", ',', {"x", " y", "", "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const QString list = QString::fromLatin1(c.list);
        ListFields walk(list, QLatin1Char(c.separator));
        QStringList seen;
        while (!walk.atEnd())
            seen << walk.next().toString();
        EXPECT_EQ(seen, c.fields);
        // Calling next() past the end is allowed and keeps giving empty text.
        EXPECT_TRUE(walk.next().isEmpty());
        // The walk agrees with listField for '|' lists.
        if (c.separator == '|') {
            for (int i = 0; i < seen.size(); ++i)
                EXPECT_EQ(listField(list, i), seen[i]);
        }
    }
}

}  // namespace
}  // namespace sondeck
