/*
 * Describes the settings file as one list of fields, each carrying its group, key, an example and
 * the functions that read and write it. Small builders make a field from a pointer to a member of
 * a group's struct, and buildSchema() strings the fields together in writing order. Reading and
 * writing then just walk that list, so a setting is added by adding a field. The read functions
 * take the value already in SettingsGroups as their default, so the caller has to pass groups that
 * are filled with defaults.
 */
#include "settings/settings_schema.h"

#include "settings/builtin_lists.h"
#include "settings/graph_limits.h"
#include "settings/ini_document.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

const QString kMain = QStringLiteral("Main");
const QString kData = QStringLiteral("Data");
const QString kEtas = QStringLiteral("ETAS");
const QString kEmul = QStringLiteral("Emul");
const QString kCmd = QStringLiteral("Cmd");
const QString kConf = QStringLiteral("Conf");
const QString kFlash = QStringLiteral("Flash");
const QString kCal = QStringLiteral("Cal");
const QString kDconf = QStringLiteral("Dconf");
const QString kWindow = QStringLiteral("Window_Params");

constexpr int kMainTabs = 6;

// Tells a number from other text before it is parsed, so that a bad value can fall back instead of
// turning into some number. " 12", "-5" and "7x" pass; "", "-" and "abc" do not.
bool startsLikeInteger(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    int i = 0;
    if (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+'))
        ++i;
    return i < t.size() && t[i].isDigit();
}

// Integer key: missing, empty or not beginning with a number gives `fallback`.
int readInt(const IniDocument& doc, const QString& group, const QString& key, int fallback)
{
    // A missing key comes back as empty text, which fails the test below and so takes the same way
    // as a value that is no number.
    const QString text = doc.value(group, key);
    return startsLikeInteger(text) ? parseIntLenient(text) : fallback;
}

// A field in a list must not contain the separator.
QString listOf(const QStringList& fields)
{
    // The separator follows each field, the last one too: "3" and "1" give "3|1|", and no fields
    // give empty text. A field holding the separator would be split when read back and push the
    // later fields out of place.
    QString out;
    for (const QString& f : fields)
        out += f + QLatin1Char('|');
    return out;
}

// --- one field of each form, over a member of a group's struct ---------------------

template <typename G>
using Group = G SettingsGroups::*;

// Goes in two steps, first to the group's struct inside SettingsGroups and then to the member of
// that struct. It returns a reference, so the read functions use it both to get the default and to
// store the result.
template <typename G, typename T>
T& at(SettingsGroups& s, Group<G> g, T G::*m)
{
    return (s.*g).*m;
}
template <typename G, typename T>
const T& at(const SettingsGroups& s, Group<G> g, T G::*m)
{
    return (s.*g).*m;
}

// An integer; `check` replaces a value out of its range (by the default).
template <typename G>
SettingField integer(const QString& group, const char* key, Group<G> g, int G::*m, const char* example,
                     std::function<int(int)> check = {}, SettingWritten written = SettingWritten::Always)
{
    // The functions below run long after this builder has returned, so they capture copies: the
    // key as a QString, and the group, member pointers and check by value.
    const QString k = QString::fromLatin1(key);
    SettingField f{group, k, SettingForm::Integer, written, QString::fromLatin1(example), {}, {}, {}};
    f.read = [=](const IniDocument& d, SettingsGroups& s, QStringList&) {
        // The member's present value is the fallback, and the check sees that too, so a default
        // outside the range would also be replaced.
        const int v = readInt(d, group, k, at(s, g, m));
        at(s, g, m) = check ? check(v) : v;
    };
    // Without a write function the field is passed over by writeSettingsGroups(), and the user's
    // line for it stays as it is.
    if (written != SettingWritten::Never)
        f.write = [=](IniDocument& d, const SettingsGroups& s) { d.setValue(group, k, QString::number(at(s, g, m))); };
    return f;
}

// Reads any number other than 0 as on and writes 1 or 0. The present state goes in as 1 or 0, so a
// key that is missing or holds no number leaves it unchanged.
template <typename G>
SettingField flag(const QString& group, const char* key, Group<G> g, bool G::*m)
{
    const QString k = QString::fromLatin1(key);
    SettingField f{group, k, SettingForm::Flag, SettingWritten::Always, QStringLiteral("1"), {}, {}, {}};
    f.read = [=](const IniDocument& d, SettingsGroups& s, QStringList&) {
        at(s, g, m) = readInt(d, group, k, at(s, g, m) ? 1 : 0) != 0;
    };
    f.write = [=](IniDocument& d, const SettingsGroups& s) {
        d.setValue(group, k, at(s, g, m) ? QStringLiteral("1") : QStringLiteral("0"));
    };
    return f;
}

// Text or a list kept as its text; `check` replaces a value it refuses.
template <typename G>
SettingField text(const QString& group, const char* key, Group<G> g, QString G::*m, const char* example,
                  SettingForm form = SettingForm::Text, std::function<QString(const QString&)> check = {})
{
    const QString k = QString::fromLatin1(key);
    SettingField f{group, k, form, SettingWritten::Always, QString::fromUtf8(example), {}, {}, {}};
    f.read = [=](const IniDocument& d, SettingsGroups& s, QStringList&) {
        const QString v = d.value(group, k, at(s, g, m));  // the default when the key is missing
        // The check also runs on the default, so what is stored has passed it whether or not the
        // key was in the file.
        at(s, g, m) = check ? check(v) : v;
    };
    f.write = [=](IniDocument& d, const SettingsGroups& s) { d.setValue(group, k, at(s, g, m)); };
    return f;
}

// Window_Params; `fixedSize`: only the position is taken (the size is the
// default's).
template <typename G>
SettingField window(const QString& group, Group<G> g, WindowGeometry G::*m, const char* example,
                    bool fixedSize = false)
{
    SettingField f{group, kWindow, SettingForm::Window, SettingWritten::Always, QString::fromLatin1(example), {}, {}, {}};
    f.read = [=](const IniDocument& d, SettingsGroups& s, QStringList&) {
        // Copied before the member is overwritten, because it supplies both the missing fields
        // and, for a window of fixed size, the width and height.
        const WindowGeometry fallback = at(s, g, m);
        WindowGeometry w = parseWindowGeometry(d.value(group, kWindow), fallback);
        // A stored "70|80|900|900|" moves such a window to 70, 80 but does not resize it. The next
        // write puts the default's size into the file.
        if (fixedSize) {
            w.width = fallback.width;
            w.height = fallback.height;
        }
        at(s, g, m) = w;
    };
    f.write = [=](IniDocument& d, const SettingsGroups& s) { d.setValue(group, kWindow, formatWindowGeometry(at(s, g, m))); };
    return f;
}

// One field stands for three keys made from the prefix: "Data_Font" gives Data_Font_Face,
// Data_Font_Size and Data_Font_Flags. The field's own key is just the prefix and is not itself
// looked up in the file. Each part falls back separately, so a bad size does not cost the user the
// face.
template <typename G>
SettingField font(const QString& group, const char* prefix, Group<G> g, FontSpec G::*m, const char* example)
{
    const QString p = QString::fromLatin1(prefix);
    SettingField f{group, p, SettingForm::Font, SettingWritten::Always, QString::fromLatin1(example), {}, {}, {}};
    f.read = [=](const IniDocument& d, SettingsGroups& s, QStringList&) {
        FontSpec font = at(s, g, m);
        const QString face = d.value(group, p + QStringLiteral("_Face")).trimmed();
        if (!face.isEmpty())
            font.face = face;
        const int size = readInt(d, group, p + QStringLiteral("_Size"), font.size);
        // A size of 0 or less is a valid integer and so gets through readInt(); it is refused here
        // and the present size stays.
        font.size = size > 0 ? size : font.size;
        font.flags = readInt(d, group, p + QStringLiteral("_Flags"), font.flags);
        at(s, g, m) = font;
    };
    f.write = [=](IniDocument& d, const SettingsGroups& s) {
        const FontSpec& font = at(s, g, m);
        d.setValue(group, p + QStringLiteral("_Face"), font.face);
        d.setValue(group, p + QStringLiteral("_Size"), QString::number(font.size));
        d.setValue(group, p + QStringLiteral("_Flags"), QString::number(font.flags));
    };
    return f;
}

// The group's on/off options, where the group writes them.
SettingField options(const QString& group)
{
    // The key is left empty because this one field covers several keys, those of the option
    // records kept in the group. Where it stands in the schema decides where those keys are
    // written among the group's others.
    SettingField f{group, {}, SettingForm::Options, SettingWritten::Always, {}, {}, {}, {}};
    f.read = [=](const IniDocument& d, SettingsGroups& s, QStringList&) { s.options.readGroup(d, group); };
    f.write = [=](IniDocument& d, const SettingsGroups& s) { s.options.writeGroup(d, group); };
    return f;
}

// A 65-point grid, read only: a list that does not hold 65 numbers is
// ignored with a warning.
SettingField grid(const char* key, Grid65 MainSettings::*m)
{
    const QString k = QString::fromLatin1(key);
    QString example;
    // Builds "0|1|2|" and so on up to the last point, a list with one number for each grid point.
    for (int i = 0; i < kGridPoints; ++i)
        example += QString::number(i) + QLatin1Char('|');
    SettingField f{kMain, k, SettingForm::Grid, SettingWritten::Never, example, {}, {}, {}};
    f.read = [=](const IniDocument& d, SettingsGroups& s, QStringList& warnings) {
        // A missing list is normal and passes without a warning; only one that is present but
        // incomplete is reported.
        if (!d.contains(kMain, k))
            return;
        const QString list = d.value(kMain, k);
        // The grid is taken whole or not at all, so it cannot end up as a mix of the user's
        // numbers and the built-in ones.
        if (isCompleteGrid(list)) {
            s.main.*m = gridFromList(list);
            return;
        }
        // Nothing is assigned on this path. The grid keeps what the caller put there, so the text
        // is true as long as the groups came in with their defaults.
        warnings << QStringLiteral("The list ") + k + QStringLiteral(" in '") + kSettingsFileName +
                        QStringLiteral("' does not hold 65 numbers and was ignored.") + kLineBreak +
                        QStringLiteral("The built-in values are used instead.");
    };
    return f;
}

// A list of `count` texts kept in an array, each field followed by "|".
template <size_t N>
SettingField textArray(const char* key, std::array<QString, N> MainSettings::*m, const char* example,
                       bool trimmed = false)
{
    const QString k = QString::fromLatin1(key);
    SettingField f{kMain, k, SettingForm::List, SettingWritten::Always, QString::fromLatin1(example), {}, {}, {}};
    f.read = [=](const IniDocument& d, SettingsGroups& s, QStringList&) {
        // Without this test a missing key would be read as an empty list, and its fields would
        // overwrite the defaults.
        if (!d.contains(kMain, k))
            return;
        const QString list = d.value(kMain, k);
        // The array's size decides how many fields are taken. Fields beyond it are not kept, and
        // the next write drops them from the file.
        for (size_t i = 0; i < N; ++i)
            (s.main.*m)[i] = trimmed ? listField(list, int(i)).trimmed() : listField(list, int(i));
    };
    f.write = [=](IniDocument& d, const SettingsGroups& s) {
        QStringList fields;
        for (const QString& field : s.main.*m)
            fields << field;
        d.setValue(kMain, k, listOf(fields));
    };
    return f;
}

// Makes a check for integer(). Both bounds are valid, and a value outside them becomes `otherwise`
// instead of the nearest bound: within(0, 5, 0) turns 9 into 0, not 5.
std::function<int(int)> within(int first, int last, int otherwise)
{
    return [=](int v) { return v >= first && v <= last ? v : otherwise; };
}

QString historyExample()
{
    // Two filled fields and then one bar for each remaining empty one, so the text holds exactly
    // kHistoryEntries fields. This needs kHistoryEntries to be at least 2.
    return QStringLiteral("v|g3B|") + QString(kHistoryEntries - 2, QLatin1Char('|'));
}

// The order of the calls is the order in which keys are written. IniDocument puts a new key after
// the last one of its group and a new group at the end, so this order shapes a fresh file, while
// keys already in a file keep their places.
std::vector<SettingField> buildSchema()
{
    using S = SettingsGroups;
    using F = SettingForm;
    std::vector<SettingField> s;
    // Main, in the order it is written.
    s.push_back(window(kMain, &S::main, &MainSettings::window, "10|20|500|600|"));
    // A blank name would leave no data file to use, so it becomes the default name; any other name
    // is stored without the blanks around it.
    s.push_back(text(kMain, "Kalix_Data_File", &S::main, &MainSettings::dataFileName, "Other.ini", F::Text,
                     [](const QString& v) { return v.trimmed().isEmpty() ? kDefaultDataFileName : v.trimmed(); }));
    s.push_back(integer(kMain, "Device_Selected", &S::main, &MainSettings::deviceSelected, "1", within(0, 1, 0)));
    s.push_back(text(kMain, "Controller_Used", &S::main, &MainSettings::controllerUsed, "T7"));
    s.push_back(text(kMain, "Sensor_List", &S::main, &MainSettings::sensor, "4.9 LSU"));
    s.push_back(text(kMain, "Display_List", &S::main, &MainSettings::display, "RV47"));
    s.push_back(text(kMain, "Pulses_Per_Rev", &S::main, &MainSettings::pulsesPerRev, "1 x=12000000"));
    s.push_back(textArray("Display_Spin_Values", &MainSettings::displaySpinValues, "3|1|5|6|", /*trimmed=*/true));
    // Valid panels are 0 to kMainTabs - 1, so 0 to 5; a stored 6 selects panel 0.
    s.push_back(integer(kMain, "Main_Panel", &S::main, &MainSettings::mainPanel, "2", within(0, kMainTabs - 1, 0)));
    s.push_back(text(kMain, "COM_Port", &S::main, &MainSettings::comPort, "COM4"));
    s.push_back(flag(kMain, "Chk_Auto_CLS", &S::main, &MainSettings::autoCls));
    s.push_back(flag(kMain, "Chk_Keep_Text", &S::main, &MainSettings::keepText));
    s.push_back(flag(kMain, "Chk_Show_History", &S::main, &MainSettings::showHistory));
    // 0 is valid: COM1 alone.
    s.push_back(integer(kMain, "Comms_Max_Com_Port", &S::main, &MainSettings::maxComPort, "16",
                        [](int v) { return v < 0 ? 32 : v; }));
    s.push_back(options(kMain));
    s.push_back(font(kMain, "Data_Font", &S::main, &MainSettings::dataFont, "Arial|11|256"));
    s.push_back(integer(kMain, "History_Index", &S::main, &MainSettings::historyIndex, "5",
                        within(0, kHistoryEntries - 1, 0)));
    {
        // The example depends on kHistoryEntries and has to be put together at run time, so the
        // field is made with an empty one that is replaced before it is added.
        SettingField history = textArray("Command_History", &MainSettings::commandHistory, "");
        history.example = historyExample();
        s.push_back(history);
    }
    s.push_back(integer(kMain, "Cbo_RxDataMode", &S::main, &MainSettings::rxDataMode, "3"));
    // Both grids are read but not written, so lists a user has put into the file stay there
    // exactly as typed.
    s.push_back(grid("L_List", &MainSettings::lambdaGrid));
    s.push_back(grid("%_List", &MainSettings::oxygenGrid));

    // Data and ETAS: the data viewer's and the meter's, saved only in advanced mode.
    const auto advanced = [](SettingField f) {
        // Changes only when the field is written. Reading does not look at it, so stored values
        // are loaded outside advanced mode as well.
        f.written = SettingWritten::InAdvancedMode;
        return f;
    };
    s.push_back(advanced(window(kData, &S::data, &DataSettings::window, "30|40|600|450|")));
    s.push_back(advanced(integer(kData, "Cbo_Log_Mode", &S::data, &DataSettings::logMode, "2")));
    s.push_back(advanced(integer(kData, "Logs_Per_Sec", &S::data, &DataSettings::logsPerSec, "10")));
    s.push_back(advanced(integer(kData, "Secs_Per_Log", &S::data, &DataSettings::secsPerLog, "4")));
    s.push_back(advanced(text(kData, "Log_Filename", &S::data, &DataSettings::logFilename, "drive.txt")));
    s.push_back(advanced(text(kData, "Logging_Flags", &S::data, &DataSettings::loggingFlags, "1|0|1|", F::List)));
    s.push_back(advanced(text(kData, "Display_Filter", &S::data, &DataSettings::displayFilter, "0|1|", F::List)));
    s.push_back(advanced(text(kData, "Multiplier", &S::data, &DataSettings::multiplier, "0|2|", F::List)));
    s.push_back(advanced(text(kData, "Display_Format", &S::data, &DataSettings::displayFormat, "1|1|", F::List)));
    s.push_back(advanced(text(kData, "Display_Rate", &S::data, &DataSettings::displayRate, "3|", F::List)));
    s.push_back(advanced(window(kEtas, &S::etas, &EtasSettings::window, "50|60|430|310|")));
    s.push_back(advanced(integer(kEtas, "ETAS_SMB_ID", &S::etas, &EtasSettings::smbId, "3")));
    s.push_back(advanced(text(kEtas, "ETAS_Port", &S::etas, &EtasSettings::port, "COM5")));

    // Emul
    s.push_back(window(kEmul, &S::emul, &EmulSettings::window, "70|80|520|372|", /*fixedSize=*/true));
    s.push_back(text(kEmul, "Frame_Word_List", &S::emul, &EmulSettings::frameWordList,
                     "4000|4050|4095|4095|4095|512|512|512|912|9600|$300|", F::List));
    {
        // Has no read function: whatever the file holds under this key is ignored and replaced by
        // the constant at the next write.
        SettingField maxValues{kEmul, QStringLiteral("Max_Value_List"), F::Constant, SettingWritten::Always,
                               kEmulatorMaxValueList, {}, {}, {}};
        maxValues.write = [](IniDocument& d, const SettingsGroups&) {
            d.setValue(kEmul, QStringLiteral("Max_Value_List"), kEmulatorMaxValueList);
        };
        s.push_back(maxValues);
    }
    s.push_back(integer(kEmul, "W0_L16_or_DACcount", &S::emul, &EmulSettings::w0L16OrDacCount, "0"));
    s.push_back(integer(kEmul, "W8_Thermistor_or_Vss", &S::emul, &EmulSettings::w8ThermistorOrVss, "1"));
    s.push_back(integer(kEmul, "Interframe_Delay", &S::emul, &EmulSettings::interframeDelay, "4"));
    s.push_back(integer(kEmul, "Selected_Frame_Word_Index", &S::emul, &EmulSettings::selectedFrameWordIndex, "6"));
    // Kept as an integer and not as a flag, so a number other than 0 or 1 comes through a read and
    // a write unchanged.
    s.push_back(integer(kEmul, "Min_Max_Enabled", &S::emul, &EmulSettings::minMaxEnabled, "1"));
    s.push_back(integer(kEmul, "Chk_Emul_CRC_errors", &S::emul, &EmulSettings::chkEmulCrcErrors, "1"));
    // Read only. Main has a key of the same name that holds text; the two are separate settings,
    // kept apart by their groups.
    s.push_back(integer(kEmul, "Pulses_Per_Rev", &S::emul, &EmulSettings::pulsesPerRev, "2", {},
                        SettingWritten::Never));

    // Cmd
    s.push_back(window(kCmd, &S::cmd, &CmdSettings::window, "90|100|600|400|"));
    s.push_back(text(kCmd, "Cmd_Filename", &S::cmd, &CmdSettings::cmdFilename, "setup.ccf"));
    s.push_back(options(kCmd));
    s.push_back(font(kCmd, "Source_Font", &S::cmd, &CmdSettings::sourceFont, "Courier|10|512"));
    s.push_back(text(kCmd, "Recent_Files", &S::cmd, &CmdSettings::recentFiles, "a.ccf|b.ccf|", F::List));

    // Conf
    s.push_back(options(kConf));
    s.push_back(text(kConf, "Pin_Name", &S::conf, &ConfSettings::pinName, "Analog Out 2"));
    s.push_back(text(kConf, "Data_Point_Source", &S::conf, &ConfSettings::dataPointSource, "Data from File"));
    s.push_back(text(kConf, "Pre-Defined_Table", &S::conf, &ConfSettings::predefinedTable,
                     "NBsim simulates Narrowband LSM-11"));
    s.push_back(text(kConf, "Param_List", &S::conf, &ConfSettings::paramList, "10|9|9|19|0|0|0|5|0.1|0.1|14.7|",
                     F::List));
    s.push_back(text(kConf, "Checkbox_List", &S::conf, &ConfSettings::checkboxList, "1|", F::List));
    s.push_back(text(kConf, "Var_on_Axis", &S::conf, &ConfSettings::varOnAxis, "Lambda", F::Text,
                     [](const QString& v) {
                         // A name that is not in the list, or an empty one, becomes the first name
                         // of the list. Emptiness is tested by itself, so the result does not
                         // depend on how the lookup treats empty text.
                         return v.isEmpty() || listIndexOf(kAxisVariableNames, v) < 0 ? listField(kAxisVariableNames, 0)
                                                                                      : v;
                     }));
    s.push_back(integer(kConf, "Mid_Points", &S::conf, &ConfSettings::midPoints, "3"));
    s.push_back(text(kConf, "Graph_Colours", &S::conf, &ConfSettings::graphColours,
                     "0000FE|3F3F3F|C0C0C0|FF0000|00FFFF|FFFFFF|FF0000|00FF80|808080|009900|", F::List));
    {
        // Kept as read; written as the three triples the graph uses.
        SettingField limits = text(kConf, "Var_Graph_Limits", &S::conf, &ConfSettings::varGraphLimits,
                                   "10.000|2.000|20.000|0.600|0.100|1.600|0.000|1.000|20.000|", F::List);
        // Replaces the write function that text() made and keeps its read function. The member
        // goes on holding the text as it was read; the parsing and formatting happen on the way
        // out, so the file may then differ from what is in memory.
        limits.write = [](IniDocument& d, const SettingsGroups& g) {
            d.setValue(kConf, QStringLiteral("Var_Graph_Limits"), formatGraphLimits(parseGraphLimits(g.conf.varGraphLimits)));
        };
        s.push_back(limits);
    }
    s.push_back(text(kConf, "Last_Filename", &S::conf, &ConfSettings::lastFilename, "drive.ipx"));
    // Uses the key Window_Params like the other windows, so a group has room for just one window;
    // this is the one for Conf.
    s.push_back(window(kConf, &S::conf, &ConfSettings::outputTestWindow, "110|120|380|160|"));
    s.push_back(integer(kConf, "Pin_Value", &S::conf, &ConfSettings::pinValue, "1024"));

    // Flash
    s.push_back(window(kFlash, &S::flash, &FlashSettings::window, "130|140|520|140|"));
    s.push_back(text(kFlash, "Flash_Filename", &S::flash, &FlashSettings::flashFilename, "fw.hxf"));
    s.push_back(text(kFlash, "Chk_Options", &S::flash, &FlashSettings::chkOptions, "1|0|0|1|0|", F::List));

    // Cal
    s.push_back(text(kCal, "Chk_Options", &S::cal, &CalSettings::chkOptions, "1|0|", F::List));
    s.push_back(integer(kCal, "Last_Cal", &S::cal, &CalSettings::lastCal, "4999"));

    // Dconf
    s.push_back(text(kDconf, "Source_Frame", &S::dconf, &DconfSettings::sourceFrame, "Frame 2"));
    s.push_back(text(kDconf, "Source_Offsets", &S::dconf, &DconfSettings::sourceOffsets, "0|1|2|3|4|5|6|7|",
                     F::List));
    s.push_back(integer(kDconf, "Data_Source", &S::dconf, &DconfSettings::dataSource, "1"));
    s.push_back(text(kDconf, "HXF_Filename", &S::dconf, &DconfSettings::hxfFilename, "rv22.hxf"));
    s.push_back(text(kDconf, "Save_Filename", &S::dconf, &DconfSettings::saveFilename, "mine.sav.hxf"));
    s.push_back(integer(kDconf, "Panel_Selected", &S::dconf, &DconfSettings::panelSelected, "2"));
    s.push_back(integer(kDconf, "View_Selected", &S::dconf, &DconfSettings::viewSelected, "1"));
    s.push_back(integer(kDconf, "Table_Selected", &S::dconf, &DconfSettings::tableSelected, "3"));
    s.push_back(integer(kDconf, "EE_Page", &S::dconf, &DconfSettings::eePage, "1"));
    s.push_back(text(kDconf, "Analog_Name", &S::dconf, &DconfSettings::analogName, "Boost"));
    s.push_back(integer(kDconf, "Limit_Source", &S::dconf, &DconfSettings::limitSource, "1"));
    s.push_back(text(kDconf, "Session_Data", &S::dconf, &DconfSettings::sessionData, "00|FF|7E|", F::List));
    s.push_back(integer(kDconf, "Start_N", &S::dconf, &DconfSettings::startN, "5"));
    s.push_back(integer(kDconf, "Magnification", &S::dconf, &DconfSettings::magnification, "2"));
    s.push_back(text(kDconf, "Start_Volts", &S::dconf, &DconfSettings::startVolts, "0.5|1.0|", F::List));
    s.push_back(text(kDconf, "Start_Display", &S::dconf, &DconfSettings::startDisplay, "10|20|", F::List));
    s.push_back(integer(kDconf, "Table_Cell", &S::dconf, &DconfSettings::tableCell, "12"));

    // Dconf is not tested for and takes the last return. A group added to the schema needs its own
    // branch here, or its fields would be labelled as belonging to the Display Config tab.
    const auto ownerOf = [](const QString& group) {
        if (group == kMain)
            return QStringLiteral("main window, General tab and Terminal tab");
        if (group == kData)
            return QStringLiteral("data viewer and its log");
        if (group == kEtas)
            return QStringLiteral("lambda meter window");
        if (group == kEmul)
            return QStringLiteral("emulator");
        if (group == kCmd)
            return QStringLiteral("command processor window");
        if (group == kConf)
            return QStringLiteral("WB Tables tab, its graph and the output test window");
        if (group == kFlash)
            return QStringLiteral("Re-Flash tab");
        if (group == kCal)
            return QStringLiteral("Calibrate tab");
        return QStringLiteral("Display Config tab");
    };
    // Done in one pass at the end, so the builders can leave the owner empty and a group's fields
    // cannot disagree about it.
    for (SettingField& field : s)
        field.owner = ownerOf(field.group);
    return s;
}

}  // namespace

// Each field falls back by itself. With a fallback of 500 by 600, "10|20|abc|0|" gives 10, 20,
// 500, 600: "abc" is no number, and the height 0 is a number but is refused by the size test.
// Negative positions are kept, as a screen to the left of or above the main one has them. The
// fallback needs a positive size, since it is not tested itself.
WindowGeometry parseWindowGeometry(const QString& list, const WindowGeometry& fallback)
{
    WindowGeometry g = fallback;
    auto field = [&](int i, int current) {
        const QString text = listField(list, i);
        return startsLikeInteger(text) ? parseIntLenient(text) : current;
    };
    g.x = field(0, fallback.x);
    g.y = field(1, fallback.y);
    g.width = field(2, fallback.width);
    g.height = field(3, fallback.height);
    // A window without area could never be seen again.
    if (g.width <= 0)
        g.width = fallback.width;
    if (g.height <= 0)
        g.height = fallback.height;
    return g;
}

// Writes the fields in the order parseWindowGeometry() reads them, with the closing separator:
// "10|20|500|600|".
QString formatWindowGeometry(const WindowGeometry& g)
{
    return QStringLiteral("%1|%2|%3|%4|").arg(g.x).arg(g.y).arg(g.width).arg(g.height);
}

const std::vector<SettingField>& settingsSchema()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference and later calls cost nothing.
    static const std::vector<SettingField> schema = buildSchema();
    return schema;
}

// The groups must already hold their defaults, because a missing or unusable value leaves what is
// there. Fields without a read function are passed over. Of the fields in the schema only the two
// grids add warnings; other bad values are replaced silently.
void readSettingsGroups(const IniDocument& doc, SettingsGroups& groups, QStringList& warnings)
{
    for (const SettingField& field : settingsSchema())
        if (field.read)
            field.read(doc, groups, warnings);
}

void writeSettingsGroups(IniDocument& doc, const SettingsGroups& groups)
{
    // Taken from the state about to be saved and not from the document, so switching advanced mode
    // on counts in the same save.
    const bool advanced = groups.options.isOn(Option::AdvancedMode);
    for (const SettingField& field : settingsSchema()) {
        if (!field.write || field.written == SettingWritten::Never)
            continue;
        // The field is skipped, not removed: Data and ETAS lines already in the document keep
        // their old values until a save in advanced mode.
        if (field.written == SettingWritten::InAdvancedMode && !advanced)
            continue;
        field.write(doc, groups);
    }
}

}  // namespace sondeck
