/*
 * Holds the state of each on/off option in memory and moves it to and from the settings document.
 * A constant table of plain literals is copied once, in the OptionTable constructor, into records
 * with Qt strings; from then on the records carry the current state. Group reads and writes pick
 * the records whose group name matches and let each one fetch or store its own key. A read leaves
 * a record alone when its key has no text, so the defaults set in the constructor survive a sparse
 * file.
 */
#include "settings/option_records.h"

#include "settings/ini_document.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

// Plain pointers and enums let the table below be constexpr; the Qt strings are made from them in
// the OptionTable constructor.
struct OptionDef {
    Option option;
    const char* key;
    const char* label;
    bool defaultOn;
    const char* group;
    OptionMenu menu;
};

// In menu order; the position is the menu entry identifier.
constexpr OptionDef kOptionDefs[kOptionCount] = {
    {Option::AutoOpenPort, "AutoOpen_Port", "Auto Open COM Port", true, "Main", OptionMenu::Options},
    {Option::SmartCmds, "Smart_Cmds", "Interpret commands intelligently", true, "Main", OptionMenu::Options},
    {Option::RxAlways, "Rx_Always", "Always collect Rx data", false, "Main", OptionMenu::Options},
    {Option::IgnoreCrc, "Ignore_CRC", "Ignore Rx CRC framing errors", false, "Main", OptionMenu::Options},
    {Option::AutoOpenCmdFile, "AutoOpen_CmdFile", "Auto Open Command File", false, "Main", OptionMenu::Options},
    {Option::AdvancedMode, "Advanced_Mode", "Enable advanced mode", false, "Main", OptionMenu::OptionsAdvanced},
    {Option::LssBaud, "LSS_Baud", "1200 baud (not 19k2) LSS port", false, "Main", OptionMenu::OptionsAdvanced},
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
    {Option::ShowIdealCurve, "Show_Ideal_Curve", "Show Ideal Curve", false, "Conf", OptionMenu::GraphOptions},
    {Option::ShowStoichRef, "Show_Stoich_Ref", "Show Stoich line", true, "Conf", OptionMenu::GraphOptions},
    {Option::ShowControllerData, "Show_Controller_Data", "Show Controller Data", true, "Conf",
     OptionMenu::GraphOptions},
};

}  // namespace

void OptionRecord::read(const IniDocument& doc)
{
    const QString text = doc.value(group, key);
    if (text.trimmed().isEmpty())
        return;  // missing: the current state stays
    // Any number other than 0 counts as on, so a stored 2 turns the option on and goes back to the
    // file as 1.
    on = parseIntLenient(text) != 0;
}

void OptionRecord::write(IniDocument& doc) const
{
    doc.setValue(group, key, on ? QStringLiteral("1") : QStringLiteral("0"));
}

// record() indexes by the Option value while this loop fills by table row, so the rows of
// kOptionDefs must stay in the order of the enum. A swapped pair would make isOn() answer for the
// wrong option.
OptionTable::OptionTable()
{
    for (int i = 0; i < kOptionCount; ++i) {
        const OptionDef& def = kOptionDefs[i];
        OptionRecord& r = records_[static_cast<size_t>(i)];
        r.id = static_cast<int>(def.option);
        r.key = QString::fromLatin1(def.key);
        r.label = QString::fromLatin1(def.label);
        r.defaultOn = def.defaultOn;
        r.on = def.defaultOn;
        r.group = QString::fromLatin1(def.group);
        r.menu = def.menu;
    }
}

// The pointer leads into records_, so a change made through it changes this table, and it must not
// outlive the table.
OptionRecord* OptionTable::find(const QString& key)
{
    for (OptionRecord& r : records_)
        if (r.key.compare(key, Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

const OptionRecord* OptionTable::find(const QString& key) const
{
    // The cast only selects the other overload, which searches without changing anything; the
    // result is const again on return.
    return const_cast<OptionTable*>(this)->find(key);
}

bool OptionTable::toggle(Option option)
{
    record(option).toggle();
    return record(option).on;
}

void OptionTable::readGroup(const IniDocument& doc, const QString& group)
{
    for (OptionRecord& r : records_)
        if (r.group.compare(group, Qt::CaseInsensitive) == 0)
            r.read(doc);
}

void OptionTable::writeGroup(IniDocument& doc, const QString& group) const
{
    for (const OptionRecord& r : records_)
        if (r.group.compare(group, Qt::CaseInsensitive) == 0)
            r.write(doc);
}

}  // namespace sondeck
