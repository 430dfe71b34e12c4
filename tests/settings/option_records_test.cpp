// The sixteen option records and the built-in conversion lists.
#include <gtest/gtest.h>

#include <set>

#include "settings/builtin_lists.h"
#include "settings/ini_document.h"
#include "settings/option_records.h"
#include "settings/text_lists.h"

namespace sondeck {
namespace {

TEST(OptionRecords, TableHoldsKeysLabelsDefaultsGroupsAndMenus)
{
    // Listed in menu order, since row i is compared with records()[i]. The on column serves both
    // as the state of a new table and as its default.
    const struct {
        Option option;
        const char* key;
        const char* label;
        bool on;
        const char* group;
        OptionMenu menu;
    } expected[] = {
        {Option::AutoOpenPort, "AutoOpen_Port", "Auto Open COM Port", true, "Main", OptionMenu::Options},
        {Option::SmartCmds, "Smart_Cmds", "Interpret commands intelligently", true, "Main", OptionMenu::Options},
        {Option::RxAlways, "Rx_Always", "Always collect Rx data", false, "Main", OptionMenu::Options},
        {Option::IgnoreCrc, "Ignore_CRC", "Ignore Rx CRC framing errors", false, "Main", OptionMenu::Options},
        {Option::AutoOpenCmdFile, "AutoOpen_CmdFile", "Auto Open Command File", false, "Main",
         OptionMenu::Options},
        {Option::AdvancedMode, "Advanced_Mode", "Enable advanced mode", false, "Main",
         OptionMenu::OptionsAdvanced},
        {Option::LssBaud, "LSS_Baud", "1200 baud (not 19k2) LSS port", false, "Main",
         OptionMenu::OptionsAdvanced},
        {Option::EmulateLoopback, "Emulate_Loopback", "Loopback internally: Emulate -> Data", false, "Main",
         OptionMenu::OptionsAdvanced},
        {Option::ShowCommandsInOutput, "Show_Commands_in_Output", "[ commands ] in output", true, "Cmd",
         OptionMenu::CommandProcessor},
        {Option::ShowSourceInOutput, "Show_Source_in_Output", "Source lines in output", false, "Cmd",
         OptionMenu::CommandProcessor},
        {Option::ShowSourceLineNumbers, "Show_Source_Line_Numbers", "Source line numbers", false, "Cmd",
         OptionMenu::CommandProcessor},
        {Option::ShowOnlyFilenames, "Show_Only_Filenames", "Filenames (not Pathnames)", false, "Cmd",
         OptionMenu::CommandProcessor},
        {Option::ShowIpxLines, "Show_Ipx_lines", "Ipx lines on graph", true, "Conf", OptionMenu::GraphOptions},
        {Option::ShowIdealCurve, "Show_Ideal_Curve", "Show Ideal Curve", false, "Conf",
         OptionMenu::GraphOptions},
        {Option::ShowStoichRef, "Show_Stoich_Ref", "Show Stoich line", true, "Conf", OptionMenu::GraphOptions},
        {Option::ShowControllerData, "Show_Controller_Data", "Show Controller Data", true, "Conf",
         OptionMenu::GraphOptions},
    };
    const OptionTable table;
    // A mismatch must stop the test here, because the loop indexes records() with the length of
    // this list.
    ASSERT_EQ(std::size(expected), table.records().size());
    std::set<int> ids;
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.key);
        const OptionRecord& r = table.records()[i];  // menu order
        // Addresses are compared: record() here and find() below must lead to the very object in
        // records(), so a change made through one is seen through the others.
        EXPECT_EQ(&r, &table.record(e.option));
        EXPECT_EQ(r.key, QString(e.key));
        EXPECT_EQ(r.label, QString(e.label));
        EXPECT_EQ(r.on, e.on);
        EXPECT_EQ(r.defaultOn, e.on);
        EXPECT_EQ(r.group, QString(e.group));
        EXPECT_EQ(r.menu, e.menu);
        EXPECT_EQ(r.id, static_cast<int>(e.option));
        ids.insert(r.id);
        EXPECT_EQ(table.find(QString(e.key).toUpper()), &r);
    }
    // A set drops repeats, so equal sizes prove that no two records share an id.
    EXPECT_EQ(ids.size(), std::size(expected));
    EXPECT_EQ(table.find("No_Such_Option"), nullptr);
}

TEST(OptionRecords, ReadToggleAndWriteTheirGroup)
{
    OptionTable table;
    // The lines set up one case each: a key in other letter case set against its default, a plain
    // change, an empty value, and a key of the Conf group placed under [Main].
    const IniDocument doc = IniDocument::fromText(
        "[Main]\nautoopen_port = 0\nRx_Always=1\nIgnore_CRC=\nShow_Ipx_lines=0\n[Conf]\nShow_Ideal_Curve=1\n");
    table.readGroup(doc, "main");
    table.readGroup(doc, "Conf");
    EXPECT_FALSE(table.isOn(Option::AutoOpenPort));
    EXPECT_TRUE(table.isOn(Option::RxAlways));
    EXPECT_FALSE(table.isOn(Option::IgnoreCrc));   // empty: the default stays
    EXPECT_TRUE(table.isOn(Option::SmartCmds));     // missing: the default stays
    EXPECT_TRUE(table.isOn(Option::ShowIpxLines));  // a Conf record is not read from Main
    EXPECT_TRUE(table.isOn(Option::ShowIdealCurve));

    // toggle() returns the new state. IgnoreCrc is off here, so the two calls give true, then
    // false, and leave it off for the write below.
    EXPECT_TRUE(table.toggle(Option::IgnoreCrc));
    EXPECT_FALSE(table.toggle(Option::IgnoreCrc));
    table.setOn(Option::LssBaud, true);

    IniDocument out;
    // Writes the eight Main records in table order, including those still at their default such as
    // Smart_Cmds.
    table.writeGroup(out, "Main");
    EXPECT_EQ(out.keys("Main"), QStringList({"AutoOpen_Port", "Smart_Cmds", "Rx_Always", "Ignore_CRC",
                                             "AutoOpen_CmdFile", "Advanced_Mode", "LSS_Baud",
                                             "Emulate_Loopback"}));
    EXPECT_EQ(out.value("Main", "AutoOpen_Port"), "0");
    EXPECT_EQ(out.value("Main", "LSS_Baud"), "1");
    // ShowIdealCurve was turned on above, yet its group does not appear, because writeGroup() was
    // asked for Main.
    EXPECT_FALSE(out.hasGroup("Conf"));
}

TEST(BuiltinLists, SixtyFivePointGrids)
{
    for (const QString& text : {builtinLambdaListText(), builtinOxygenListText(), builtinSvoutListText(),
                                builtinLsm11ListText()}) {
        EXPECT_TRUE(isCompleteGrid(text));
        EXPECT_EQ(listCount(text), kGridPoints);
    }
    // 0, 128 and 8192 fit 65 points spaced 128 apart: point 64 is 64 x 128 = 8192.
    EXPECT_DOUBLE_EQ(builtinUserGrid()[0], 0.0);
    EXPECT_DOUBLE_EQ(builtinUserGrid()[1], 128.0);
    EXPECT_DOUBLE_EQ(builtinUserGrid()[64], 8192.0);
    // First, middle and last point pin the table: with 65 points, index 32 is the middle and 64
    // the last.
    EXPECT_DOUBLE_EQ(builtinLambdaGrid()[0], 0.637260);
    EXPECT_DOUBLE_EQ(builtinLambdaGrid()[32], 1.008413);
    EXPECT_DOUBLE_EQ(builtinLambdaGrid()[64], 207.0);
    EXPECT_DOUBLE_EQ(builtinOxygenGrid()[0], -10.7744);
    EXPECT_DOUBLE_EQ(builtinOxygenGrid()[64], 20.9);
    EXPECT_DOUBLE_EQ(builtinSvoutGrid()[0], 1.1615);
    EXPECT_DOUBLE_EQ(builtinSvoutGrid()[64], 4.0);
    EXPECT_DOUBLE_EQ(builtinLsm11Grid()[0], 0.880);
    EXPECT_DOUBLE_EQ(builtinLsm11Grid()[64], 0.010);
    // Lambda and oxygen rise with the pump current.
    for (int i = 1; i < kGridPoints; ++i) {
        // Strictly greater, so two equal neighbours fail as well; the printed i names the point.
        EXPECT_GT(builtinLambdaGrid()[i], builtinLambdaGrid()[i - 1]) << i;
        EXPECT_GT(builtinOxygenGrid()[i], builtinOxygenGrid()[i - 1]) << i;
    }
}

TEST(BuiltinLists, GridsFromListsAndCompleteness)
{
    // An empty field, a field that is no number and the points past the end of the list all become
    // 0. Such a zero cannot be told from a real one in the grid, so completeness is judged on the
    // text instead.
    const Grid65 partial = gridFromList("1|2.5||x|");
    EXPECT_DOUBLE_EQ(partial[0], 1.0);
    EXPECT_DOUBLE_EQ(partial[1], 2.5);
    EXPECT_DOUBLE_EQ(partial[2], 0.0);
    EXPECT_DOUBLE_EQ(partial[3], 0.0);
    EXPECT_DOUBLE_EQ(partial[64], 0.0);

    QString full;
    for (int i = 0; i < kGridPoints; ++i)
        full += QString::number(i) + "|";
    EXPECT_TRUE(isCompleteGrid(full));
    EXPECT_FALSE(isCompleteGrid("1|2|3|"));
    QString withText = full;
    // Only field 7 matches "|7|", since 17 or 57 has another digit before its 7. The count stays
    // at 65, so one bad number alone makes the list incomplete.
    withText.replace("|7|", "|7x|");
    EXPECT_FALSE(isCompleteGrid(withText));
}

}  // namespace
}  // namespace sondeck
