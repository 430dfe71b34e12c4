#include "settings/settings_store.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/atomic_file.h"
#include "platform/input_file.h"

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
const QString kPorts = QStringLiteral("Ports");
const QString kWindow = QStringLiteral("Window_Params");

constexpr int kMaxDisplayModels = 100;
constexpr int kMainTabs = 6;

// Whether the frame-types file holds a frame type: a named group with at
// least one word key, "w" and 1-10 digits giving 0-50 (the display
// configuration reads the words themselves).
bool holdsFrameType(const IniDocument& doc)
{
    static const QRegularExpression wordKey(QStringLiteral("^[wW]([0-9]{1,10})$"));
    for (const QString& group : doc.groups()) {
        if (group.isEmpty())
            continue;
        for (const auto& [key, value] : doc.entries(group)) {
            const QRegularExpressionMatch m = wordKey.match(key);
            if (m.hasMatch() && m.captured(1).toLongLong() <= 50)
                return true;
        }
    }
    return false;
}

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
    const QString text = doc.value(group, key);
    return startsLikeInteger(text) ? parseIntLenient(text) : fallback;
}

QString readText(const IniDocument& doc, const QString& group, const QString& key, const QString& fallback)
{
    return doc.contains(group, key) ? doc.value(group, key) : fallback;
}

// A field in a list must not contain the separator.
QString listOf(const QStringList& fields)
{
    QString out;
    for (const QString& f : fields)
        out += f + QLatin1Char('|');
    return out;
}

FontSpec readFont(const IniDocument& doc, const QString& group, const QString& prefix, const FontSpec& fallback)
{
    FontSpec font = fallback;
    const QString face = doc.value(group, prefix + QStringLiteral("_Face")).trimmed();
    if (!face.isEmpty())
        font.face = face;
    const int size = readInt(doc, group, prefix + QStringLiteral("_Size"), fallback.size);
    font.size = size > 0 ? size : fallback.size;
    font.flags = readInt(doc, group, prefix + QStringLiteral("_Flags"), fallback.flags);
    return font;
}

void writeFont(IniDocument& doc, const QString& group, const QString& prefix, const FontSpec& font)
{
    doc.setValue(group, prefix + QStringLiteral("_Face"), font.face);
    doc.setValue(group, prefix + QStringLiteral("_Size"), QString::number(font.size));
    doc.setValue(group, prefix + QStringLiteral("_Flags"), QString::number(font.flags));
}

WindowGeometry readWindow(const IniDocument& doc, const QString& group, const WindowGeometry& fallback)
{
    return parseWindowGeometry(doc.value(group, kWindow), fallback);
}

void setInt(IniDocument& doc, const QString& group, const QString& key, int value)
{
    doc.setValue(group, key, QString::number(value));
}

// "COM1".."COM99" in any case.
bool isComKey(const QString& key)
{
    static const QRegularExpression re(QStringLiteral("^COM[1-9][0-9]?$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(key).hasMatch();
}

// A free name beside `path` for a backup copy: "x.bad", "x.bad1", ...
QString freeBackupName(const QString& path)
{
    QString candidate = path + QStringLiteral(".bad");
    for (int n = 1; QFileInfo::exists(candidate) && n < 1000; ++n)
        candidate = path + QStringLiteral(".bad%1").arg(n);
    return candidate;
}

}  // namespace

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

QString formatWindowGeometry(const WindowGeometry& g)
{
    return QStringLiteral("%1|%2|%3|%4|").arg(g.x).arg(g.y).arg(g.width).arg(g.height);
}

QString DataFileLists::barsFor(const QString& displayModel) const
{
    const int index = listIndexOf(displayList, displayModel);
    return index < 0 ? QString() : listField(bars, index);
}

SettingsStore::SettingsStore() = default;

QString SettingsStore::settingsPath() const
{
    return dir_.filePath(kSettingsFileName);
}

QString SettingsStore::dataFilePath() const
{
    return dir_.filePath(main_.dataFileName.isEmpty() ? kDefaultDataFileName : main_.dataFileName);
}

namespace {

// The lines every data-file warning ends with; `where` finishes the last one.
QString dataFileAdvice(const QString& where)
{
    return QStringLiteral("Some loss of functionality should be expected.") + kLineBreak +
           QStringLiteral("Please download the latest data file from ") + kMakerWebPage +
           QStringLiteral(" and put it in Sondeck's working folder") + where + QStringLiteral(".");
}

// What is wrong with a file that is there but could not be read as text.
QString unreadableProblem(IniDocument::ReadFailure failure, const QString& error)
{
    if (failure == IniDocument::ReadFailure::NotText || failure == IniDocument::ReadFailure::NotUtf8)
        return QStringLiteral("is not a text file");
    return QStringLiteral("could not be read (%1)").arg(error);
}

}  // namespace

QString SettingsStore::missingDataFileWarning(const QString& fileName)
{
    return QStringLiteral("Could not find the important data file '") + fileName + QStringLiteral("'.") +
           kLineBreak + dataFileAdvice(QString()) + kLineBreak + kLineBreak +
           QStringLiteral("You may NOT see this WARNING message again!");
}

QString SettingsStore::unusableDataFileWarning(const QString& fileName, const QString& what)
{
    return QStringLiteral("The important data file '") + fileName + QStringLiteral("' ") + what +
           QStringLiteral(".") + kLineBreak + dataFileAdvice(QStringLiteral(" in its place"));
}

QString SettingsStore::unusableFrameTypesNotice(const QString& what)
{
    return QStringLiteral("The Frame Types file '") + kFrameTypesFileName + QStringLiteral("' ") + what +
           QStringLiteral(".") + kLineBreak + kLineBreak + QStringLiteral("Aborting!");
}

QString SettingsStore::frameTypesMissingNotice()
{
    return QStringLiteral("Can't open Frame Types file '") + kFrameTypesFileName + QStringLiteral("'.") +
           kLineBreak + kLineBreak + QStringLiteral("Aborting!");
}

LoadResult SettingsStore::load(const QDir& workingDir)
{
    dir_ = workingDir;
    LoadResult result;
    result.settingsPath = settingsPath();
    readSettings(result);
    readDataFile(result);
    readFrameTypes(result);
    return result;
}

void SettingsStore::readSettings(LoadResult& result)
{
    const QString path = settingsPath();
    settingsDoc_ = IniDocument();
    settingsReadable_ = true;

    if (!QFileInfo::exists(path)) {
        result.settingsSource = SettingsSource::Defaults;
    } else {
        QString error;
        // A file written by another editor or an older version may be
        // Latin-1: it is read as such and written back the same way.
        if (settingsDoc_.readFile(path, &error, /*allowLatin1=*/true)) {
            result.settingsSource = SettingsSource::File;
        } else {
            // Never replace a file we could not read with defaults without
            // keeping a copy of it first.
            result.settingsSource = SettingsSource::Unreadable;
            settingsDoc_ = IniDocument();
            const QString backup = freeBackupName(path);
            bool copied = false;
            // A named pipe or a device in its place would block the copy
            // (or never end): it is left alone, and not saved over.
            const bool plain = notAPlainFile(path).isEmpty();
            QFile raw(path);
            if (plain && raw.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = raw.readAll();
                if (raw.error() == QFileDevice::NoError)
                    copied = writeFileAtomically(backup, bytes);
            }
            if (!copied && plain)
                copied = QFile::copy(path, backup);
            QString text = QStringLiteral("The settings file '") + kSettingsFileName +
                           QStringLiteral("' could not be read.") + kLineBreak + error + kLineBreak;
            if (copied) {
                result.backupPath = backup;
                text += QStringLiteral("A copy of it was kept as '") + QFileInfo(backup).fileName() +
                        QStringLiteral("'. Sondeck starts with its default settings.");
            } else {
                settingsReadable_ = false;
                text += QStringLiteral("No copy of it could be made, so Sondeck will leave it as it is "
                                       "and not save its settings. Sondeck starts with its default settings.");
            }
            result.warnings << text;
        }
    }
    takeSettingsDocument(result.warnings);
}

bool SettingsStore::loadSettingsFrom(const QByteArray& bytes, QStringList* warnings)
{
    IniDocument doc;
    // As the settings file is read: Latin-1 where it is not UTF-8.
    if (doc.parse(bytes, /*allowLatin1=*/true) != IniDocument::ParseStatus::Ok)
        return false;
    settingsDoc_ = doc;
    settingsReadable_ = true;
    QStringList said;
    takeSettingsDocument(said);
    if (warnings)
        *warnings = said;
    return true;
}

QByteArray SettingsStore::renderSettings() const
{
    return renderedSettings().toBytes();
}

IniDocument SettingsStore::renderedSettings() const
{
    IniDocument doc = settingsDoc_;
    writeSettings(doc);
    return doc;
}

void SettingsStore::takeSettingsDocument(QStringList& warnings)
{
    const IniDocument& d = settingsDoc_;

    // Main
    MainSettings m;
    m.window = readWindow(d, kMain, kMainWindowDefault);
    const QString dataFile = d.value(kMain, QStringLiteral("Kalix_Data_File")).trimmed();
    m.dataFileName = dataFile.isEmpty() ? kDefaultDataFileName : dataFile;
    m.deviceSelected = readInt(d, kMain, QStringLiteral("Device_Selected"), 0);
    if (m.deviceSelected != 0 && m.deviceSelected != 1)
        m.deviceSelected = 0;
    m.controllerUsed = readText(d, kMain, QStringLiteral("Controller_Used"), m.controllerUsed);
    m.sensor = readText(d, kMain, QStringLiteral("Sensor_List"), m.sensor);
    m.display = readText(d, kMain, QStringLiteral("Display_List"), m.display);
    m.pulsesPerRev = readText(d, kMain, QStringLiteral("Pulses_Per_Rev"), m.pulsesPerRev);
    if (d.contains(kMain, QStringLiteral("Display_Spin_Values"))) {
        const QString spins = d.value(kMain, QStringLiteral("Display_Spin_Values"));
        for (int i = 0; i < 4; ++i)
            m.displaySpinValues[static_cast<size_t>(i)] = listField(spins, i).trimmed();
    }
    const struct {
        const char* key;
        Grid65* grid;
    } grids[] = {{"L_List", &m.lambdaGrid}, {"%_List", &m.oxygenGrid}};
    for (const auto& g : grids) {
        const QString key = QString::fromLatin1(g.key);
        if (!d.contains(kMain, key))
            continue;
        const QString list = d.value(kMain, key);
        if (isCompleteGrid(list)) {
            *g.grid = gridFromList(list);
        } else {
            warnings << QStringLiteral("The list ") + key + QStringLiteral(" in '") + kSettingsFileName +
                                   QStringLiteral("' does not hold 65 numbers and was ignored.") + kLineBreak +
                                   QStringLiteral("The built-in values are used instead.");
        }
    }
    m.mainPanel = readInt(d, kMain, QStringLiteral("Main_Panel"), 0);
    if (m.mainPanel < 0 || m.mainPanel >= kMainTabs)
        m.mainPanel = 0;
    m.comPort = readText(d, kMain, QStringLiteral("COM_Port"), m.comPort);
    m.autoCls = readInt(d, kMain, QStringLiteral("Chk_Auto_CLS"), 0) != 0;
    m.keepText = readInt(d, kMain, QStringLiteral("Chk_Keep_Text"), 0) != 0;
    m.showHistory = readInt(d, kMain, QStringLiteral("Chk_Show_History"), 0) != 0;
    m.maxComPort = readInt(d, kMain, QStringLiteral("Comms_Max_Com_Port"), 32);
    if (m.maxComPort < 0)  // 0 is valid: COM1 alone
        m.maxComPort = 32;
    m.dataFont = readFont(d, kMain, QStringLiteral("Data_Font"), m.dataFont);
    m.rxDataMode = readInt(d, kMain, QStringLiteral("Cbo_RxDataMode"), 1);
    const QString history = d.value(kMain, QStringLiteral("Command_History"));
    for (int i = 0; i < kHistoryEntries; ++i)
        m.commandHistory[static_cast<size_t>(i)] = listField(history, i);
    m.historyIndex = readInt(d, kMain, QStringLiteral("History_Index"), 0);
    if (m.historyIndex < 0 || m.historyIndex >= kHistoryEntries)
        m.historyIndex = 0;
    main_ = m;

    options_ = OptionTable();
    options_.readGroup(d, kMain);
    options_.readGroup(d, kCmd);
    options_.readGroup(d, kConf);
    advancedAtStart_ = options_.isOn(Option::AdvancedMode);

    // Data (data viewer)
    DataSettings dv;
    dv.window = readWindow(d, kData, kDataViewerDefault);
    dv.logMode = readInt(d, kData, QStringLiteral("Cbo_Log_Mode"), dv.logMode);
    dv.logsPerSec = readInt(d, kData, QStringLiteral("Logs_Per_Sec"), dv.logsPerSec);
    dv.secsPerLog = readInt(d, kData, QStringLiteral("Secs_Per_Log"), dv.secsPerLog);
    dv.logFilename = readText(d, kData, QStringLiteral("Log_Filename"), dv.logFilename);
    dv.loggingFlags = readText(d, kData, QStringLiteral("Logging_Flags"), dv.loggingFlags);
    dv.displayFilter = readText(d, kData, QStringLiteral("Display_Filter"), dv.displayFilter);
    dv.multiplier = readText(d, kData, QStringLiteral("Multiplier"), dv.multiplier);
    dv.displayFormat = readText(d, kData, QStringLiteral("Display_Format"), dv.displayFormat);
    dv.displayRate = readText(d, kData, QStringLiteral("Display_Rate"), dv.displayRate);
    data_ = dv;

    // ETAS
    EtasSettings e;
    e.window = readWindow(d, kEtas, kEtasWindowDefault);
    e.smbId = readInt(d, kEtas, QStringLiteral("ETAS_SMB_ID"), e.smbId);
    e.port = readText(d, kEtas, QStringLiteral("ETAS_Port"), e.port);
    etas_ = e;

    // Emul
    EmulSettings em;
    em.window = readWindow(d, kEmul, kEmulatorWindowDefault);
    em.window.width = kEmulatorWindowDefault.width;  // fixed size
    em.window.height = kEmulatorWindowDefault.height;
    em.frameWordList = readText(d, kEmul, QStringLiteral("Frame_Word_List"), em.frameWordList);
    em.w0L16OrDacCount = readInt(d, kEmul, QStringLiteral("W0_L16_or_DACcount"), em.w0L16OrDacCount);
    em.w8ThermistorOrVss = readInt(d, kEmul, QStringLiteral("W8_Thermistor_or_Vss"), em.w8ThermistorOrVss);
    em.interframeDelay = readInt(d, kEmul, QStringLiteral("Interframe_Delay"), em.interframeDelay);
    em.pulsesPerRev = readInt(d, kEmul, QStringLiteral("Pulses_Per_Rev"), em.pulsesPerRev);
    em.selectedFrameWordIndex =
        readInt(d, kEmul, QStringLiteral("Selected_Frame_Word_Index"), em.selectedFrameWordIndex);
    em.minMaxEnabled = readInt(d, kEmul, QStringLiteral("Min_Max_Enabled"), em.minMaxEnabled);
    em.chkEmulCrcErrors = readInt(d, kEmul, QStringLiteral("Chk_Emul_CRC_errors"), em.chkEmulCrcErrors);
    emul_ = em;

    // Cmd
    CmdSettings c;
    c.window = readWindow(d, kCmd, kCommandWindowDefault);
    c.cmdFilename = readText(d, kCmd, QStringLiteral("Cmd_Filename"), c.cmdFilename);
    c.sourceFont = readFont(d, kCmd, QStringLiteral("Source_Font"), c.sourceFont);
    c.recentFiles = readText(d, kCmd, QStringLiteral("Recent_Files"), c.recentFiles);
    cmd_ = c;

    // Conf
    ConfSettings cf;
    cf.pinName = readText(d, kConf, QStringLiteral("Pin_Name"), cf.pinName);
    cf.dataPointSource = readText(d, kConf, QStringLiteral("Data_Point_Source"), cf.dataPointSource);
    cf.predefinedTable = readText(d, kConf, QStringLiteral("Pre-Defined_Table"), cf.predefinedTable);
    cf.paramList = readText(d, kConf, QStringLiteral("Param_List"), cf.paramList);
    cf.checkboxList = readText(d, kConf, QStringLiteral("Checkbox_List"), cf.checkboxList);
    cf.varOnAxis = readText(d, kConf, QStringLiteral("Var_on_Axis"), cf.varOnAxis);
    if (cf.varOnAxis.isEmpty() || listIndexOf(kAxisVariableNames, cf.varOnAxis) < 0)
        cf.varOnAxis = listField(kAxisVariableNames, 0);
    cf.midPoints = readInt(d, kConf, QStringLiteral("Mid_Points"), cf.midPoints);
    cf.graphColours = readText(d, kConf, QStringLiteral("Graph_Colours"), cf.graphColours);
    cf.varGraphLimits = readText(d, kConf, QStringLiteral("Var_Graph_Limits"), cf.varGraphLimits);
    cf.lastFilename = readText(d, kConf, QStringLiteral("Last_Filename"), cf.lastFilename);
    cf.outputTestWindow = readWindow(d, kConf, kOutputTestWindowDefault);
    cf.pinValue = readInt(d, kConf, QStringLiteral("Pin_Value"), cf.pinValue);
    conf_ = cf;

    // Flash
    FlashSettings f;
    f.window = readWindow(d, kFlash, kFlashingWindowDefault);
    f.flashFilename = readText(d, kFlash, QStringLiteral("Flash_Filename"), f.flashFilename);
    f.chkOptions = readText(d, kFlash, QStringLiteral("Chk_Options"), f.chkOptions);
    flash_ = f;

    // Cal
    CalSettings cl;
    cl.chkOptions = readText(d, kCal, QStringLiteral("Chk_Options"), cl.chkOptions);
    cl.lastCal = readInt(d, kCal, QStringLiteral("Last_Cal"), cl.lastCal);
    cal_ = cl;

    // Dconf
    DconfSettings dc;
    dc.sourceFrame = readText(d, kDconf, QStringLiteral("Source_Frame"), dc.sourceFrame);
    dc.sourceOffsets = readText(d, kDconf, QStringLiteral("Source_Offsets"), dc.sourceOffsets);
    dc.dataSource = readInt(d, kDconf, QStringLiteral("Data_Source"), dc.dataSource);
    dc.hxfFilename = readText(d, kDconf, QStringLiteral("HXF_Filename"), dc.hxfFilename);
    dc.saveFilename = readText(d, kDconf, QStringLiteral("Save_Filename"), dc.saveFilename);
    dc.panelSelected = readInt(d, kDconf, QStringLiteral("Panel_Selected"), dc.panelSelected);
    dc.viewSelected = readInt(d, kDconf, QStringLiteral("View_Selected"), dc.viewSelected);
    dc.tableSelected = readInt(d, kDconf, QStringLiteral("Table_Selected"), dc.tableSelected);
    dc.eePage = readInt(d, kDconf, QStringLiteral("EE_Page"), dc.eePage);
    dc.analogName = readText(d, kDconf, QStringLiteral("Analog_Name"), dc.analogName);
    dc.limitSource = readInt(d, kDconf, QStringLiteral("Limit_Source"), dc.limitSource);
    dc.sessionData = readText(d, kDconf, QStringLiteral("Session_Data"), dc.sessionData);
    dc.startN = readInt(d, kDconf, QStringLiteral("Start_N"), dc.startN);
    dc.magnification = readInt(d, kDconf, QStringLiteral("Magnification"), dc.magnification);
    dc.startVolts = readText(d, kDconf, QStringLiteral("Start_Volts"), dc.startVolts);
    dc.startDisplay = readText(d, kDconf, QStringLiteral("Start_Display"), dc.startDisplay);
    dc.tableCell = readInt(d, kDconf, QStringLiteral("Table_Cell"), dc.tableCell);
    dconf_ = dc;

    // Ports: COMn = device path
    ports_ = PortMap();
    for (const auto& [key, value] : d.entries(kPorts))
        if (isComKey(key) && !value.isEmpty())
            ports_.set(key, value);
}

void SettingsStore::readDataFile(LoadResult& result)
{
    lists_ = DataFileLists();
    dataDoc_ = IniDocument();
    QString error;
    IniDocument::ReadFailure failure = IniDocument::ReadFailure::None;
    const bool read = dataDoc_.readFile(dataFilePath(), &error, /*allowLatin1=*/true, &failure);
    // What is wrong with a data file that is there: one that cannot be read,
    // or text with nothing of a data file in it, is named for it.
    QString problem;
    if (!read && failure != IniDocument::ReadFailure::Missing)
        problem = unreadableProblem(failure, error);
    else if (read && dataDoc_.groups().isEmpty())
        problem = QStringLiteral("holds no groups: it is not a data file");
    if (!read || !problem.isEmpty()) {
        dataDoc_ = IniDocument();
        result.dataFileFound = false;
        result.warnings << (problem.isEmpty() ? missingDataFileWarning(main_.dataFileName)
                                              : unusableDataFileWarning(main_.dataFileName, problem));
        return;
    }
    result.dataFileFound = true;
    const IniDocument& d = dataDoc_;
    const QString general = QStringLiteral("General");
    if (d.hasGroup(general)) {
        auto list = [&](const char* key, const QString& fallback) {
            const QString v = d.value(general, QString::fromLatin1(key));
            return v.isEmpty() ? fallback : v;
        };
        lists_.controllerList = list("Controller_List", lists_.controllerList);
        lists_.sensorList = list("Sensor_List", lists_.sensorList);
        lists_.displayList = list("Display_List", lists_.displayList);
    }
    lists_.stringTable = buildStringTable(d);
    QString bars;
    for (int i = 0; i < kMaxDisplayModels; ++i) {
        const QString model = listField(lists_.displayList, i);
        if (model.isEmpty())
            break;
        bars += d.value(model, QStringLiteral("bars")) + QLatin1Char('|');
    }
    lists_.bars = bars;
    lists_.afrConversions = groupAsList(d, QStringLiteral("AFR Conversions"), lists_.afrConversions);
    lists_.rpmDivisors = groupAsList(d, QStringLiteral("RPM Divisor"), lists_.rpmDivisors);
}

void SettingsStore::readFrameTypes(LoadResult& result)
{
    frameDoc_ = IniDocument();
    QString error;
    IniDocument::ReadFailure failure = IniDocument::ReadFailure::None;
    if (!frameDoc_.readFile(dir_.filePath(kFrameTypesFileName), &error, /*allowLatin1=*/true, &failure)) {
        frameDoc_ = IniDocument();
        const bool cannotOpen =
            failure == IniDocument::ReadFailure::Missing || failure == IniDocument::ReadFailure::CannotOpen;
        result.fatal = cannotOpen ? frameTypesMissingNotice()
                                  : unusableFrameTypesNotice(unreadableProblem(failure, error));
        return;
    }
    // A file without a single frame type is as good as none: the display
    // configuration could offer nothing.
    if (frameDoc_.groups().isEmpty())
        result.fatal = unusableFrameTypesNotice(QStringLiteral("holds no groups: it is not a frame-types file"));
    else if (!holdsFrameType(frameDoc_))
        result.fatal = unusableFrameTypesNotice(
            QStringLiteral("holds no frame type (a group with words such as w2 = Lambda-16|l16)"));
    if (!result.fatal.isEmpty())
        frameDoc_ = IniDocument();
}

void SettingsStore::writeSettings(IniDocument& d) const
{
    const MainSettings& m = main_;
    d.setValue(kMain, kWindow, formatWindowGeometry(m.window));
    d.setValue(kMain, QStringLiteral("Kalix_Data_File"), m.dataFileName);
    setInt(d, kMain, QStringLiteral("Device_Selected"), m.deviceSelected);
    d.setValue(kMain, QStringLiteral("Controller_Used"), m.controllerUsed);
    d.setValue(kMain, QStringLiteral("Sensor_List"), m.sensor);
    d.setValue(kMain, QStringLiteral("Display_List"), m.display);
    d.setValue(kMain, QStringLiteral("Pulses_Per_Rev"), m.pulsesPerRev);
    d.setValue(kMain, QStringLiteral("Display_Spin_Values"),
               listOf({m.displaySpinValues[0], m.displaySpinValues[1], m.displaySpinValues[2],
                       m.displaySpinValues[3]}));
    setInt(d, kMain, QStringLiteral("Main_Panel"), m.mainPanel);
    d.setValue(kMain, QStringLiteral("COM_Port"), m.comPort);
    setInt(d, kMain, QStringLiteral("Chk_Auto_CLS"), m.autoCls ? 1 : 0);
    setInt(d, kMain, QStringLiteral("Chk_Keep_Text"), m.keepText ? 1 : 0);
    setInt(d, kMain, QStringLiteral("Chk_Show_History"), m.showHistory ? 1 : 0);
    setInt(d, kMain, QStringLiteral("Comms_Max_Com_Port"), m.maxComPort);
    options_.writeGroup(d, kMain);
    writeFont(d, kMain, QStringLiteral("Data_Font"), m.dataFont);
    setInt(d, kMain, QStringLiteral("History_Index"), m.historyIndex);
    QStringList history;
    for (const QString& entry : m.commandHistory)
        history << entry;
    d.setValue(kMain, QStringLiteral("Command_History"), listOf(history));
    setInt(d, kMain, QStringLiteral("Cbo_RxDataMode"), m.rxDataMode);

    // The data viewer's and the meter's settings are only saved in advanced
    // mode; otherwise the file keeps what it had.
    if (options_.isOn(Option::AdvancedMode)) {
        const DataSettings& dv = data_;
        d.setValue(kData, kWindow, formatWindowGeometry(dv.window));
        setInt(d, kData, QStringLiteral("Cbo_Log_Mode"), dv.logMode);
        setInt(d, kData, QStringLiteral("Logs_Per_Sec"), dv.logsPerSec);
        setInt(d, kData, QStringLiteral("Secs_Per_Log"), dv.secsPerLog);
        d.setValue(kData, QStringLiteral("Log_Filename"), dv.logFilename);
        d.setValue(kData, QStringLiteral("Logging_Flags"), dv.loggingFlags);
        d.setValue(kData, QStringLiteral("Display_Filter"), dv.displayFilter);
        d.setValue(kData, QStringLiteral("Multiplier"), dv.multiplier);
        d.setValue(kData, QStringLiteral("Display_Format"), dv.displayFormat);
        d.setValue(kData, QStringLiteral("Display_Rate"), dv.displayRate);

        d.setValue(kEtas, kWindow, formatWindowGeometry(etas_.window));
        setInt(d, kEtas, QStringLiteral("ETAS_SMB_ID"), etas_.smbId);
        d.setValue(kEtas, QStringLiteral("ETAS_Port"), etas_.port);
    }

    const EmulSettings& em = emul_;
    d.setValue(kEmul, kWindow, formatWindowGeometry(em.window));
    d.setValue(kEmul, QStringLiteral("Frame_Word_List"), em.frameWordList);
    d.setValue(kEmul, QStringLiteral("Max_Value_List"), kEmulatorMaxValueList);
    setInt(d, kEmul, QStringLiteral("W0_L16_or_DACcount"), em.w0L16OrDacCount);
    setInt(d, kEmul, QStringLiteral("W8_Thermistor_or_Vss"), em.w8ThermistorOrVss);
    setInt(d, kEmul, QStringLiteral("Interframe_Delay"), em.interframeDelay);
    setInt(d, kEmul, QStringLiteral("Selected_Frame_Word_Index"), em.selectedFrameWordIndex);
    setInt(d, kEmul, QStringLiteral("Min_Max_Enabled"), em.minMaxEnabled);
    setInt(d, kEmul, QStringLiteral("Chk_Emul_CRC_errors"), em.chkEmulCrcErrors);

    d.setValue(kCmd, kWindow, formatWindowGeometry(cmd_.window));
    d.setValue(kCmd, QStringLiteral("Cmd_Filename"), cmd_.cmdFilename);
    options_.writeGroup(d, kCmd);
    writeFont(d, kCmd, QStringLiteral("Source_Font"), cmd_.sourceFont);
    d.setValue(kCmd, QStringLiteral("Recent_Files"), cmd_.recentFiles);

    const ConfSettings& cf = conf_;
    options_.writeGroup(d, kConf);
    d.setValue(kConf, QStringLiteral("Pin_Name"), cf.pinName);
    d.setValue(kConf, QStringLiteral("Data_Point_Source"), cf.dataPointSource);
    d.setValue(kConf, QStringLiteral("Pre-Defined_Table"), cf.predefinedTable);
    d.setValue(kConf, QStringLiteral("Param_List"), cf.paramList);
    d.setValue(kConf, QStringLiteral("Checkbox_List"), cf.checkboxList);
    d.setValue(kConf, QStringLiteral("Var_on_Axis"), cf.varOnAxis);
    setInt(d, kConf, QStringLiteral("Mid_Points"), cf.midPoints);
    d.setValue(kConf, QStringLiteral("Graph_Colours"), cf.graphColours);
    d.setValue(kConf, QStringLiteral("Var_Graph_Limits"), cf.varGraphLimits);
    d.setValue(kConf, QStringLiteral("Last_Filename"), cf.lastFilename);
    d.setValue(kConf, kWindow, formatWindowGeometry(cf.outputTestWindow));
    setInt(d, kConf, QStringLiteral("Pin_Value"), cf.pinValue);

    d.setValue(kFlash, kWindow, formatWindowGeometry(flash_.window));
    d.setValue(kFlash, QStringLiteral("Flash_Filename"), flash_.flashFilename);
    d.setValue(kFlash, QStringLiteral("Chk_Options"), flash_.chkOptions);

    d.setValue(kCal, QStringLiteral("Chk_Options"), cal_.chkOptions);
    setInt(d, kCal, QStringLiteral("Last_Cal"), cal_.lastCal);

    const DconfSettings& dc = dconf_;
    d.setValue(kDconf, QStringLiteral("Source_Frame"), dc.sourceFrame);
    d.setValue(kDconf, QStringLiteral("Source_Offsets"), dc.sourceOffsets);
    setInt(d, kDconf, QStringLiteral("Data_Source"), dc.dataSource);
    d.setValue(kDconf, QStringLiteral("HXF_Filename"), dc.hxfFilename);
    d.setValue(kDconf, QStringLiteral("Save_Filename"), dc.saveFilename);
    setInt(d, kDconf, QStringLiteral("Panel_Selected"), dc.panelSelected);
    setInt(d, kDconf, QStringLiteral("View_Selected"), dc.viewSelected);
    setInt(d, kDconf, QStringLiteral("Table_Selected"), dc.tableSelected);
    setInt(d, kDconf, QStringLiteral("EE_Page"), dc.eePage);
    d.setValue(kDconf, QStringLiteral("Analog_Name"), dc.analogName);
    setInt(d, kDconf, QStringLiteral("Limit_Source"), dc.limitSource);
    d.setValue(kDconf, QStringLiteral("Session_Data"), dc.sessionData);
    setInt(d, kDconf, QStringLiteral("Start_N"), dc.startN);
    setInt(d, kDconf, QStringLiteral("Magnification"), dc.magnification);
    d.setValue(kDconf, QStringLiteral("Start_Volts"), dc.startVolts);
    d.setValue(kDconf, QStringLiteral("Start_Display"), dc.startDisplay);
    setInt(d, kDconf, QStringLiteral("Table_Cell"), dc.tableCell);

    // Ports: the file mirrors the map; other lines of the group stay.
    const QMap<int, QString> entries = ports_.entries();
    for (const auto& [key, value] : d.entries(kPorts))
        if (isComKey(key) && !entries.contains(comIndexFromName(key)))
            d.removeKey(kPorts, key);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        d.setValue(kPorts, comNameFromIndex(it.key()), it.value());
}

bool SettingsStore::save(QString* error)
{
    if (!settingsReadable_) {
        if (error)
            *error = QStringLiteral("The settings file '%1' could not be read at start and no copy of it "
                                    "could be made, so it was left as it is.")
                         .arg(settingsPath());
        return false;
    }
    const IniDocument doc = renderedSettings();
    if (!doc.writeFile(settingsPath(), error))
        return false;
    settingsDoc_ = doc;
    return true;
}

bool SettingsStore::saveFuel(const QString& name, int value, const QuestionFn& ask, QString* error)
{
    const QString key = name.trimmed();
    static const QRegularExpression forbidden(QStringLiteral("[=|\\r\\n]"));
    if (key.isEmpty() || key.contains(forbidden) || key.startsWith(QLatin1Char(';')) ||
        key.startsWith(QLatin1Char('['))) {
        if (error)
            *error = QStringLiteral("The fuel name '%1' cannot be saved: it must not be empty, contain "
                                    "\"=\", \"|\" or a line break, or begin with \";\" or \"[\".")
                         .arg(name);
        return false;
    }
    if (!ask || !ask(name + QStringLiteral(" can be saved"), QStringLiteral("Write this value permanently?")))
        return false;

    // Read the file again so that nothing written to it since start is lost.
    const QString path = dataFilePath();
    IniDocument doc;
    if (QFileInfo::exists(path)) {
        QString readError;
        if (!doc.readFile(path, &readError, /*allowLatin1=*/true)) {
            if (error)
                *error = readError + QStringLiteral(" The fuel was not saved.");
            return false;
        }
    }
    if (doc.encoding() == IniDocument::Encoding::Latin1) {
        for (QChar c : key) {
            if (c.unicode() > 0xFF) {
                if (error)
                    *error = QStringLiteral("The fuel name '%1' has characters the data file cannot hold.")
                                 .arg(name);
                return false;
            }
        }
    }
    const QString group = QStringLiteral("AFR Conversions");
    // A file without fuels offers the built-in default; keep it offered.
    if (!doc.hasGroup(group) || doc.entries(group).empty())
        doc.setValue(group, QStringLiteral("Default"), QStringLiteral("1470"));
    doc.setValue(group, key, QString::number(value));
    if (!doc.writeFile(path, error))
        return false;
    dataDoc_ = doc;
    lists_.afrConversions = groupAsList(doc, group, lists_.afrConversions);
    return true;
}

}  // namespace sondeck
