#pragma once
// Every key of the settings file ("Sondeck.ini"), described once: its group,
// its form in the file, when it is written, and how it is read into and
// written from the settings' structs. Loading and saving both walk this
// list, so they cannot drift apart; the list is in the order the keys are
// written (a new file lists them so). Group "Ports" is the port map's and is
// not described here.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "settings/settings_store.h"

namespace sondeck {

class IniDocument;

enum class SettingForm {
    Integer,   // decimal digits (read leniently: a leading number)
    Flag,      // 0 or 1
    Text,      // as written
    List,      // fields each followed by "|"
    Window,    // "x|y|width|height|" under Window_Params
    Font,      // three keys: KEY_Face, KEY_Size, KEY_Flags
    Grid,      // 65 numbers each followed by "|"
    Options,   // the group's on/off option keys (OptionTable), "0" or "1" each
    Constant,  // written with a fixed value, never read
};

enum class SettingWritten {
    Always,
    InAdvancedMode,  // only while Advanced_Mode is on; otherwise the file keeps what it had
    Never,           // read only
};

struct SettingField {
    QString group;
    QString key;  // a Font's prefix; empty for Options
    SettingForm form = SettingForm::Text;
    SettingWritten written = SettingWritten::Always;
    // A value other than the default, in the form the file holds it after a
    // save (tests walk the schema with these).
    QString example;
    std::function<void(const IniDocument& doc, SettingsGroups& groups, QStringList& warnings)> read;
    std::function<void(IniDocument& doc, const SettingsGroups& groups)> write;
    // The part of the program whose state it is (the group's owner).
    QString owner;
};

const std::vector<SettingField>& settingsSchema();

// Reads every described key from `doc` into `groups` (which start at their
// defaults); `warnings` gets a text for each list that had to be ignored.
void readSettingsGroups(const IniDocument& doc, SettingsGroups& groups, QStringList& warnings);
// Writes every described key that is written now into `doc`, keeping what
// else it holds.
void writeSettingsGroups(IniDocument& doc, const SettingsGroups& groups);

}  // namespace sondeck
