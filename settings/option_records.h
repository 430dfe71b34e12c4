#pragma once
// The sixteen on/off options behind the "Options " menu, the command
// processor window's menu and the table graph's option menu. Each record
// keeps its state in a key of the settings file.
#include <QString>

#include <array>

namespace sondeck {

class IniDocument;

// Menu entry identifiers, also the records' positions in the table.
enum class Option : int {
    AutoOpenPort,          // AutoOpen_Port
    SmartCmds,             // Smart_Cmds
    RxAlways,              // Rx_Always
    IgnoreCrc,             // Ignore_CRC
    AutoOpenCmdFile,       // AutoOpen_CmdFile
    AdvancedMode,          // Advanced_Mode
    LssBaud,               // LSS_Baud
    EmulateLoopback,       // Emulate_Loopback
    ShowCommandsInOutput,  // Show_Commands_in_Output
    ShowSourceInOutput,    // Show_Source_in_Output
    ShowSourceLineNumbers, // Show_Source_Line_Numbers
    ShowOnlyFilenames,     // Show_Only_Filenames
    ShowIpxLines,          // Show_Ipx_lines
    ShowIdealCurve,        // Show_Ideal_Curve
    ShowStoichRef,         // Show_Stoich_Ref
    ShowControllerData,    // Show_Controller_Data
};
inline constexpr int kOptionCount = 16;

// Which menu shows a record.
enum class OptionMenu {
    Options,           // "Options " menu of the main window
    OptionsAdvanced,   // its advanced group (shown only in advanced mode)
    CommandProcessor,  // the command processor window's menu
    GraphOptions,      // the table graph's option menu
};

struct OptionRecord {
    int id = 0;         // menu entry identifier (int(Option))
    QString key;        // settings key
    QString label;      // menu label
    bool on = false;    // current state
    bool defaultOn = false;
    QString group;      // settings group
    OptionMenu menu = OptionMenu::Options;

    void toggle() { on = !on; }
    // Reads the state from `doc`; the current state is the default.
    void read(const IniDocument& doc);
    void write(IniDocument& doc) const;  // "0" or "1"
};

class OptionTable {
public:
    OptionTable();  // the sixteen records at their defaults, in menu order

    const std::array<OptionRecord, kOptionCount>& records() const { return records_; }
    OptionRecord& record(Option option) { return records_[static_cast<size_t>(option)]; }
    const OptionRecord& record(Option option) const { return records_[static_cast<size_t>(option)]; }
    // Lookup by settings key (any case); nullptr when unknown.
    OptionRecord* find(const QString& key);
    const OptionRecord* find(const QString& key) const;

    bool isOn(Option option) const { return record(option).on; }
    void setOn(Option option, bool on) { record(option).on = on; }
    bool toggle(Option option);  // returns the new state

    // Reads or writes the records kept in `group` (any case).
    void readGroup(const IniDocument& doc, const QString& group);
    void writeGroup(IniDocument& doc, const QString& group) const;

private:
    std::array<OptionRecord, kOptionCount> records_;
};

}  // namespace sondeck
