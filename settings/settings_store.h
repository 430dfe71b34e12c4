#pragma once
// Everything Sondeck remembers between runs and everything it learns from
// its data files, all in the working folder:
//  - the settings file "Sondeck.ini": read once at start, written at exit;
//  - the data file ("WBdata.ini" unless `Kalix_Data_File` names another):
//    controllers, sensors, displays, strings, fuels, RPM divisors, output
//    pins and firmware images;
//  - the frame-types file "dConf.ini": required at start.
// The store holds plain structs per settings group; each part of the program
// keeps its working copy there and the store writes them back at exit.
// No widgets here: questions go through callbacks, messages come back as text.
#include <QDir>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

#include "settings/builtin_lists.h"
#include "settings/ini_document.h"
#include "settings/option_records.h"
#include "settings/text_lists.h"
#include "settings/port_map.h"

namespace sondeck {

inline const QString kSettingsFileName = QStringLiteral("Sondeck.ini");
inline const QString kDefaultDataFileName = QStringLiteral("WBdata.ini");
inline const QString kFrameTypesFileName = QStringLiteral("dConf.ini");
// The maker's web page, named in the Help text and the data-file warning.
inline const QString kMakerWebPage = QStringLiteral("http://www.kalix-engineering.example/");
// Multi-line messages join their lines with CR LF.
inline const QString kLineBreak = QStringLiteral("\r\n");

// Position and size of a window as remembered ("x|y|width|height|"). A
// negative x or y is kept here; it becomes 0 when the window opens.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowGeometry&) const = default;
};
// Default sizes of the windows whose geometry is remembered.
inline constexpr WindowGeometry kMainWindowDefault{0, 0, 425, 540};
inline constexpr WindowGeometry kDataViewerDefault{0, 0, 560, 420};
inline constexpr WindowGeometry kEtasWindowDefault{0, 0, 420, 300};
inline constexpr WindowGeometry kEmulatorWindowDefault{0, 0, 520, 372};  // size is fixed
inline constexpr WindowGeometry kCommandWindowDefault{0, 0, 524, 345};
inline constexpr WindowGeometry kOutputTestWindowDefault{0, 0, 365, 155};
inline constexpr WindowGeometry kFlashingWindowDefault{0, 0, 519, 130};

// "x|y|w|h|" -> geometry; missing fields take `fallback`'s values.
WindowGeometry parseWindowGeometry(const QString& list, const WindowGeometry& fallback);
QString formatWindowGeometry(const WindowGeometry& g);

// A font as remembered: face, size in points and flags (256 bold,
// 512 italic, 4 underlined, 8 struck out, 16 high-quality; 0 plain).
struct FontSpec {
    QString face;
    int size = 9;
    int flags = 0;
    bool operator==(const FontSpec&) const = default;
};

inline constexpr int kHistoryEntries = 32;

// Group "Main". The eight Main options live in the OptionTable.
struct MainSettings {
    WindowGeometry window = kMainWindowDefault;
    QString dataFileName = kDefaultDataFileName;          // Kalix_Data_File
    int deviceSelected = 0;                                // Device_Selected: 0 wideband, 1 display
    QString controllerUsed = QStringLiteral("T6B");        // Controller_Used
    QString sensor = QStringLiteral("7200/7057 LSU");      // Sensor_List (the selected entry)
    QString display = QStringLiteral("RV22");              // Display_List (the selected entry)
    QString pulsesPerRev = QStringLiteral("2 x=6000000");  // Pulses_Per_Rev, as shown
    // Display_Spin_Values: max views, default view, digits rate, bars rate,
    // kept as their texts (the last two are empty until first set).
    std::array<QString, 4> displaySpinValues{QStringLiteral("4"), QStringLiteral("0"), QString(), QString()};
    Grid65 lambdaGrid = builtinLambdaGrid();  // L_List (read only)
    Grid65 oxygenGrid = builtinOxygenGrid();  // %_List (read only)
    int mainPanel = 0;                        // Main_Panel
    QString comPort = QStringLiteral("COM1"); // COM_Port
    bool autoCls = false;                     // Chk_Auto_CLS
    bool keepText = false;                    // Chk_Keep_Text
    bool showHistory = false;                 // Chk_Show_History
    int maxComPort = 32;                      // Comms_Max_Com_Port
    FontSpec dataFont{QStringLiteral("Verdana"), 9, 0};  // Data_Font_*
    int rxDataMode = 1;                       // Cbo_RxDataMode
    std::array<QString, kHistoryEntries> commandHistory{};  // Command_History
    int historyIndex = 0;                     // History_Index, 0..31
};

// Group "Data" (data viewer). Written only when advanced mode is on at exit.
// The per-item lists are kept as their texts ("|"-separated, value i for
// frame item i; a missing value reads as 0).
struct DataSettings {
    WindowGeometry window = kDataViewerDefault;
    int logMode = 0;                                // Cbo_Log_Mode
    int logsPerSec = 5;                             // Logs_Per_Sec
    int secsPerLog = 2;                             // Secs_Per_Log
    QString logFilename = QStringLiteral("Log.txt");  // Log_Filename
    QString loggingFlags;                           // Logging_Flags
    QString displayFilter;                          // Display_Filter
    QString multiplier;                             // Multiplier
    QString displayFormat;                          // Display_Format
    QString displayRate;                            // Display_Rate
};

// Group "ETAS" (lambda meter window). Written only in advanced mode.
struct EtasSettings {
    WindowGeometry window = kEtasWindowDefault;
    int smbId = 0;                          // ETAS_SMB_ID
    QString port = QStringLiteral("COM3");  // ETAS_Port
};

// Group "Emul" (emulator).
struct EmulSettings {
    WindowGeometry window = kEmulatorWindowDefault;  // only the position is used
    // Frame_Word_List: words 2..12; fields may be "$" hexadecimal.
    QString frameWordList = QStringLiteral("4096|4050|4095|4095|4095|512|512|512|912|9600|00768");
    int w0L16OrDacCount = 1;          // W0_L16_or_DACcount
    int w8ThermistorOrVss = 0;        // W8_Thermistor_or_Vss
    int interframeDelay = 1;          // Interframe_Delay
    int pulsesPerRev = 1;             // Pulses_Per_Rev (read only)
    int selectedFrameWordIndex = 0;   // Selected_Frame_Word_Index
    int minMaxEnabled = 0;            // Min_Max_Enabled
    int chkEmulCrcErrors = 0;         // Chk_Emul_CRC_errors
};
// Max_Value_List is written at exit but never read: these are always used.
inline const QString kEmulatorMaxValueList =
    QStringLiteral("65535|9000|8191|8191|8191|1023|1023|1023|1023|65535|65535");

// Group "Cmd" (command processor window). Its four options live in the
// OptionTable.
struct CmdSettings {
    WindowGeometry window = kCommandWindowDefault;
    QString cmdFilename = QStringLiteral("cmd.ccf");                // Cmd_Filename
    FontSpec sourceFont{QStringLiteral("Courier New"), 9, 0};       // Source_Font_*
    QString recentFiles = QStringLiteral("|");                       // Recent_Files
};

// Group "Conf" (tables tab, output test window and graph). Its four graph
// options live in the OptionTable.
struct ConfSettings {
    QString pinName;                                                   // Pin_Name
    QString dataPointSource = QStringLiteral("Linear Data Points");    // Data_Point_Source
    QString predefinedTable = QStringLiteral("SVout for RV47 & RV21 Displays");  // Pre-Defined_Table
    QString paramList = QStringLiteral("9|9|9|19|0|0|0|5|0.1|0.1|14.7");         // Param_List
    QString checkboxList;                                              // Checkbox_List
    QString varOnAxis = QStringLiteral("AFR");  // Var_on_Axis: "AFR", "Lambda" or "% Oxygen"
    int midPoints = 0;                                                 // Mid_Points
    QString graphColours =
        QStringLiteral("0000FF|3F3F3F|C0C0C0|FF0000|00FFFF|FFFFFF|FF0000|00FF80|808080|009900");
    // Var_Graph_Limits as read; written back as its three triples with 3 decimals each.
    QString varGraphLimits = QStringLiteral("8|2|24|0.5|0.1|1.8|-6|2|22|0|0.5|5");
    QString lastFilename = QStringLiteral("conf.ipx");                 // Last_Filename
    WindowGeometry outputTestWindow = kOutputTestWindowDefault;        // Window_Params
    int pinValue = 2048;                                               // Pin_Value
};
inline const QString kAxisVariableNames = QStringLiteral("AFR|Lambda|% Oxygen");

// Group "Flash" (re-flash tab and its progress window).
struct FlashSettings {
    WindowGeometry window = kFlashingWindowDefault;
    QString flashFilename;  // Flash_Filename
    QString chkOptions;     // Chk_Options: five states, each followed by "|"
};

// Group "Cal" (free-air calibration).
struct CalSettings {
    QString chkOptions;  // Chk_Options: "Manual Adjust?", "Ignore Heater status?"
    int lastCal = 5000;  // Last_Cal
};

// Group "Dconf" (display configuration session).
struct DconfSettings {
    QString sourceFrame;                          // Source_Frame
    QString sourceOffsets = QStringLiteral("|");  // Source_Offsets
    int dataSource = -1;                          // Data_Source
    QString hxfFilename;                          // HXF_Filename
    QString saveFilename;                         // Save_Filename
    int panelSelected = 0;                        // Panel_Selected
    int viewSelected = 0;                         // View_Selected
    int tableSelected = 0;                        // Table_Selected
    int eePage = 0;                               // EE_Page
    QString analogName = QStringLiteral("Analog Voltage");  // Analog_Name
    int limitSource = 0;                          // Limit_Source
    QString sessionData;                          // Session_Data: 512 hex bytes, each followed by "|"
    int startN = 2;                               // Start_N
    int magnification = 0;                        // Magnification
    QString startVolts;                           // Start_Volts
    QString startDisplay;                         // Start_Display
    int tableCell = 31;                           // Table_Cell
};

// The values of every described group of the settings file, each at its
// default until read (see settings_schema.h).
struct SettingsGroups {
    MainSettings main;
    DataSettings data;
    EtasSettings etas;
    EmulSettings emul;
    CmdSettings cmd;
    ConfSettings conf;
    FlashSettings flash;
    CalSettings cal;
    DconfSettings dconf;
    OptionTable options;  // the on/off options of groups Main, Cmd and Conf
};

// What start-up learns from the data file (or the built-in defaults).
struct DataFileLists {
    QString controllerList = QStringLiteral("T6B");             // Controller_List
    QString sensorList = QStringLiteral("7200/7057 LSU|");      // Sensor_List
    QString displayList = QStringLiteral("RV22");               // Display_List
    QString stringTable;                                         // "*key=value|" ...
    QString bars;                       // "bars" of each display model, in list order, each + "|"
    QString afrConversions = QStringLiteral("Default=1470|");         // group "AFR Conversions"
    QString rpmDivisors = QStringLiteral("2 -> Default=6000000|");    // group "RPM Divisor"
    Grid65 userGrid = builtinUserGrid();
    Grid65 svoutGrid = builtinSvoutGrid();
    Grid65 lsm11Grid = builtinLsm11Grid();

    std::vector<ChoiceEntry> fuels() const { return choicesFromList(afrConversions); }
    std::vector<ChoiceEntry> rpmChoices() const { return choicesFromList(rpmDivisors); }
    // "bars" of a display model (field of the model's position); empty when unknown.
    QString barsFor(const QString& displayModel) const;
};

// Where the settings came from.
enum class SettingsSource {
    Defaults,    // no settings file: defaults; the file is created at exit
    File,        // read from the settings file
    Unreadable,  // a file was there but could not be read: defaults
};

struct LoadResult {
    QStringList warnings;  // one text per warning box, lines joined by CR LF
    QString fatal;         // text of the notice box; the program ends
    SettingsSource settingsSource = SettingsSource::Defaults;
    QString settingsPath;  // the settings file
    QString backupPath;    // copy of an unreadable settings file, if one was made
    bool dataFileFound = false;
    bool ok() const { return fatal.isEmpty(); }
};

// Asks the user a Yes/No question (title, text); true for Yes.
using QuestionFn = std::function<bool(const QString& title, const QString& text)>;

class SettingsStore {
public:
    SettingsStore();

    // Reads the settings file, the data file and checks the frame-types
    // file in `workingDir`. Never throws; problems come back as texts.
    LoadResult load(const QDir& workingDir);
    // Writes the settings file atomically. False with `error` set when it
    // could not be written (the old file is then intact).
    bool save(QString* error = nullptr);
    // The settings file's part without a file: takes `bytes` as the file's
    // text (as load() reads it) into the settings, with load()'s warnings
    // about it; false, changing nothing, when they are not text.
    // renderSettings() gives the bytes save() writes.
    bool loadSettingsFrom(const QByteArray& bytes, QStringList* warnings = nullptr);
    QByteArray renderSettings() const;

    // The working folder given to load().
    QDir workingDir() const { return dir_; }
    QString settingsPath() const;
    QString dataFilePath() const;  // the data file actually used

    MainSettings& main() { return groups_.main; }
    const MainSettings& main() const { return groups_.main; }
    DataSettings& data() { return groups_.data; }
    const DataSettings& data() const { return groups_.data; }
    EtasSettings& etas() { return groups_.etas; }
    const EtasSettings& etas() const { return groups_.etas; }
    EmulSettings& emul() { return groups_.emul; }
    const EmulSettings& emul() const { return groups_.emul; }
    CmdSettings& cmd() { return groups_.cmd; }
    const CmdSettings& cmd() const { return groups_.cmd; }
    ConfSettings& conf() { return groups_.conf; }
    const ConfSettings& conf() const { return groups_.conf; }
    FlashSettings& flash() { return groups_.flash; }
    const FlashSettings& flash() const { return groups_.flash; }
    CalSettings& cal() { return groups_.cal; }
    const CalSettings& cal() const { return groups_.cal; }
    DconfSettings& dconf() { return groups_.dconf; }
    const DconfSettings& dconf() const { return groups_.dconf; }

    OptionTable& options() { return groups_.options; }
    const OptionTable& options() const { return groups_.options; }
    // Advanced mode as it was when the settings were loaded (decides whether
    // the advanced menu group is shown).
    bool advancedModeAtStart() const { return advancedAtStart_; }
    // Advanced mode on from this start ("sondeck --advanced"), saved like
    // the option; called after `load`.
    void turnOnAdvancedMode()
    {
        groups_.options.setOn(Option::AdvancedMode, true);
        advancedAtStart_ = true;
    }

    // COM names and their device paths (group "Ports").
    PortMap& portMap() { return ports_; }
    const PortMap& portMap() const { return ports_; }

    const DataFileLists& lists() const { return lists_; }
    // The data file and the frame-types file as read (empty when missing).
    const IniDocument& dataFile() const { return dataDoc_; }
    const IniDocument& frameTypesFile() const { return frameDoc_; }
    const IniDocument& settingsFile() const { return settingsDoc_; }

    // Offers to store a fuel in the data file's "AFR Conversions" group:
    // asks `ask` (title name + " can be saved", "Write this value
    // permanently?"); on Yes writes name = value into the data file
    // atomically, keeping everything else in it. Returns true when written;
    // false when declined or on failure (`error` says why).
    bool saveFuel(const QString& name, int value, const QuestionFn& ask, QString* error = nullptr);

    // The data-file warning text for `fileName`.
    static QString missingDataFileWarning(const QString& fileName);
    // The data-file warning for a file that is there but cannot be used;
    // `what` says what is wrong with it ("is not a text file").
    static QString unusableDataFileWarning(const QString& fileName, const QString& what);
    // The notice shown when the frame-types file cannot be opened.
    static QString frameTypesMissingNotice();
    // The notice shown when the frame-types file is there but cannot be
    // used; `what` says what is wrong with it. The program ends.
    static QString unusableFrameTypesNotice(const QString& what);

private:
    void readSettings(LoadResult& result);
    void takeSettingsDocument(QStringList& warnings);  // the settings from settingsDoc_
    void readDataFile(LoadResult& result);
    void readFrameTypes(LoadResult& result);
    void writeSettings(IniDocument& doc) const;
    IniDocument renderedSettings() const;  // settingsDoc_ with the settings written in

    QDir dir_;
    IniDocument settingsDoc_;
    IniDocument dataDoc_;
    IniDocument frameDoc_;
    bool settingsReadable_ = true;  // false: an unreadable file could not be backed up
    bool advancedAtStart_ = false;

    SettingsGroups groups_;
    PortMap ports_;
    DataFileLists lists_;
};

}  // namespace sondeck
