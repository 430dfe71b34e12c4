// Loading and saving Sondeck.ini, reading the data file and the frame-types
// file, and storing a fuel.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

#include "settings/settings_store.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"

namespace sondeck {
namespace {

// Turns each \n into CR LF, the line end the store writes. Text passed in must use bare \n, or its
// CR would be doubled.
QByteArray crlf(const char* text)
{
    QByteArray bytes(text);
    bytes.replace("\n", "\r\n");
    return bytes;
}

// Gives each test its own temporary folder and an unloaded store. GoogleTest builds a new fixture
// object per test, so neither files nor settings pass from one test to the next, and the folder is
// deleted with the object.
class SettingsStoreTest : public ::testing::Test {
protected:
    // Writes a usable frame-types file and data file, so a test has to break or remove one only
    // when that is its subject. One test also calls this by hand to restore both files between its
    // cases.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Start-up needs the frame-types file; most tests also give a data file.
        put("dConf.ini", crlf("[Standard]\nsrc = w2|w3\nw2 = Lambda-16|l16\n"));
        put("WBdata.ini", crlf(kDataFile));
    }

    // Replaces the whole file; a subfolder in name must exist already. A failed ASSERT leaves
    // put() but not the calling test. The bytes are flushed when f closes at the end of the scope,
    // so get() and load() see them afterwards.
    void put(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // A file that cannot be opened gives an empty array, so a missing file and an empty one look
    // the same to the caller.
    QByteArray get(const QString& name) const
    {
        QFile f(dir_.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Loads into the shared store_, so a second call in one test also shows whether the results of
    // the first are replaced.
    LoadResult load() { return store_.load(QDir(dir_.path())); }

    // The data file most tests start from. Each name in Display_List has a group of its own with
    // its bars, and one RPM divisor is given in hexadecimal with a leading $.
    static constexpr const char* kDataFile =
        "; maker's data\n"
        "[General]\n"
        "Controller_List = T6B|T7|\n"
        "Sensor_List = 7200/7057 LSU|LSU 4.9|\n"
        "Display_List = RV22|RV47|\n"
        "[Strings]\n"
        "DAC = 12 bit DAC\n"
        "[RV22]\n"
        "bars = 16\n"
        "[RV47]\n"
        "bars = 24\n"
        "[AFR Conversions]\n"
        "Default = 1470\n"
        "E85 (9.77) = 977\n"
        "[RPM Divisor]\n"
        "2 -> Default = 6000000\n"
        "1 -> Single = $5B8D80\n";

    // Declared before store_ and therefore destroyed after it, so the folder outlives the store
    // that was loaded from it.
    QTemporaryDir dir_;
    SettingsStore store_;
};

TEST_F(SettingsStoreTest, WithoutSettingsFileEverythingTakesItsDefault)
{
    const LoadResult r = load();
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join("\n").toStdString();
    // A missing settings file is a normal first start: it is told apart by the source, not by a
    // warning or a failure.
    EXPECT_EQ(r.settingsSource, SettingsSource::Defaults);
    EXPECT_TRUE(r.dataFileFound);

    const MainSettings& m = store_.main();
    EXPECT_EQ(m.window, (WindowGeometry{0, 0, 425, 540}));
    EXPECT_EQ(m.dataFileName, "WBdata.ini");
    // Controller, sensor and display equal the first entries of the matching lists in kDataFile.
    EXPECT_EQ(m.controllerUsed, "T6B");
    EXPECT_EQ(m.sensor, "7200/7057 LSU");
    EXPECT_EQ(m.display, "RV22");
    EXPECT_EQ(m.pulsesPerRev, "2 x=6000000");
    EXPECT_EQ(m.displaySpinValues, (std::array<QString, 4>{"4", "0", "", ""}));
    EXPECT_EQ(m.lambdaGrid, builtinLambdaGrid());
    EXPECT_EQ(m.comPort, "COM1");
    EXPECT_EQ(m.maxComPort, 32);
    EXPECT_EQ(m.dataFont, (FontSpec{"Verdana", 9, 0}));
    EXPECT_EQ(m.rxDataMode, 1);
    EXPECT_EQ(store_.cmd().sourceFont, (FontSpec{"Courier New", 9, 0}));
    EXPECT_EQ(store_.cmd().window, (WindowGeometry{0, 0, 524, 345}));
    EXPECT_EQ(store_.emul().window, (WindowGeometry{0, 0, 520, 372}));
    EXPECT_EQ(store_.conf().outputTestWindow, (WindowGeometry{0, 0, 365, 155}));
    EXPECT_EQ(store_.flash().window, (WindowGeometry{0, 0, 519, 130}));
    EXPECT_EQ(store_.conf().varOnAxis, "AFR");
    EXPECT_EQ(store_.cal().lastCal, 5000);
    EXPECT_EQ(store_.dconf().dataSource, -1);
    EXPECT_EQ(store_.dconf().tableCell, 31);
    EXPECT_TRUE(store_.options().isOn(Option::AutoOpenPort));
    EXPECT_FALSE(store_.advancedModeAtStart());
    EXPECT_TRUE(store_.portMap().isEmpty());

    // The file is created at exit.
    QString error;
    // Nothing was changed since the load, yet save() must still create the file with the defaults
    // in it.
    ASSERT_TRUE(store_.save(&error)) << error.toStdString();
    const QByteArray written = get("Sondeck.ini");
    EXPECT_TRUE(written.startsWith("[Main]\r\nWindow_Params = 0|0|425|540|\r\n"));
    // Every field ends in a bar, empty ones too, so the four values "4", "0", "" and "" give
    // 4|0|||.
    EXPECT_TRUE(written.contains("\r\nDisplay_Spin_Values = 4|0|||\r\n"));
    EXPECT_FALSE(written.contains("[Data]"));  // advanced mode is off
    EXPECT_FALSE(written.contains("L_List"));  // read only
    EXPECT_FALSE(written.contains(QByteArray("\n\n")));
    // With all CR LF pairs taken out of a copy, a line feed that is left would be one written
    // without its CR.
    EXPECT_FALSE(QByteArray(written).replace("\r\n", "").contains('\n'));
}

TEST_F(SettingsStoreTest, SavedSettingsComeBack)
{
    load();
    // A reference into store_, so the assignments below change what save() writes, and m can be
    // compared with the reloaded values at the end.
    MainSettings& m = store_.main();
    m.window = {-8, 30, 800, 600};
    m.comPort = "COM7";
    m.mainPanel = 3;
    m.autoCls = true;
    m.dataFont = {"DejaVu Sans Mono", 11, 256};
    m.commandHistory[0] = "v";
    // Slot 31 is the last of the history and 31 the highest index accepted, so both ends of the
    // range go through the file.
    m.commandHistory[31] = "g0010";
    m.historyIndex = 31;
    m.displaySpinValues = {"3", "1", "2", "5"};
    // One option from each of the groups Main, Cmd and Conf, each set against its default. If a
    // group were not saved or not read, its option would come back at the default and fail.
    store_.options().setOn(Option::SmartCmds, false);
    store_.options().setOn(Option::ShowOnlyFilenames, true);
    store_.options().setOn(Option::ShowIdealCurve, true);
    store_.emul().frameWordList = "1|2|3|";
    store_.cmd().recentFiles = "a.ccf|b.ccf|";
    store_.conf().varOnAxis = "% Oxygen";
    store_.dconf().sessionData = "00|FF|";
    store_.cal().lastCal = 4711;
    store_.portMap().set("COM3", "/dev/ttyUSB0");
    ASSERT_TRUE(store_.save());

    // A separate store has nothing but the file to go by, so values still held in store_ cannot
    // pass for saved ones.
    SettingsStore again;
    ASSERT_TRUE(again.load(QDir(dir_.path())).ok());
    EXPECT_EQ(again.main().window, (WindowGeometry{-8, 30, 800, 600}));  // negative x kept here
    EXPECT_EQ(again.main().comPort, "COM7");
    EXPECT_EQ(again.main().mainPanel, 3);
    EXPECT_TRUE(again.main().autoCls);
    EXPECT_EQ(again.main().dataFont, (FontSpec{"DejaVu Sans Mono", 11, 256}));
    EXPECT_EQ(again.main().commandHistory, m.commandHistory);
    EXPECT_EQ(again.main().historyIndex, 31);
    EXPECT_EQ(again.main().displaySpinValues, m.displaySpinValues);
    EXPECT_FALSE(again.options().isOn(Option::SmartCmds));
    EXPECT_TRUE(again.options().isOn(Option::ShowOnlyFilenames));
    EXPECT_TRUE(again.options().isOn(Option::ShowIdealCurve));
    EXPECT_EQ(again.emul().frameWordList, "1|2|3|");
    EXPECT_EQ(again.cmd().recentFiles, "a.ccf|b.ccf|");
    EXPECT_EQ(again.conf().varOnAxis, "% Oxygen");
    EXPECT_EQ(again.dconf().sessionData, "00|FF|");
    EXPECT_EQ(again.cal().lastCal, 4711);
    EXPECT_EQ(again.portMap().pathFor("COM3"), "/dev/ttyUSB0");
}

TEST_F(SettingsStoreTest, RewriteKeepsTheUsersFile)
{
    // Mixes what a rewrite could damage: a byte order mark, a group and a key in other letter
    // case, a key that is read but not written by the program, a line that is no setting, an
    // unknown group, and a value without blanks around "=".
    const QByteArray original = QByteArray("\xEF\xBB\xBF") + crlf(
        "; my settings\n"
        "[MAIN]\n"
        "com_port=COM4\n"
        "Main_Panel = 2\n"
        "L_List = 1|2|\n"
        "something odd\n"
        "\n"
        "; the terminal font\n"
        "[Mine]\n"
        "Keep = me\n"
        "[Cal]\n"
        "Last_Cal=5100\n");
    put("Sondeck.ini", original);
    const LoadResult r = load();
    EXPECT_EQ(r.settingsSource, SettingsSource::File);
    EXPECT_EQ(store_.main().comPort, "COM4");
    store_.main().comPort = "COM5";
    ASSERT_TRUE(store_.save());

    const QByteArray out = get("Sondeck.ini");
    // The changed com_port line keeps its spelling and place and takes the " = " layout. The lines
    // after it follow unaltered, L_List among them.
    ASSERT_TRUE(out.startsWith("\xEF\xBB\xBF; my settings\r\n[MAIN]\r\ncom_port = COM5\r\nMain_Panel = 2\r\n"
                               "L_List = 1|2|\r\nsomething odd\r\n"))
        << out.toStdString();
    // New Main keys come after the group's last line and before the blank
    // line and comment that lead into the next group.
    const qsizetype odd = out.indexOf("something odd");
    const qsizetype newKey = out.indexOf("Kalix_Data_File = WBdata.ini");
    // Searched as one block, so this also shows that nothing was inserted into [Mine] and that the
    // unchanged Last_Cal kept its layout.
    const qsizetype comment = out.indexOf("; the terminal font\r\n[Mine]\r\nKeep = me\r\n[Cal]\r\nLast_Cal=5100\r\n");
    // indexOf() gives -1 for a text that is not there. A missing new key fails this comparison and
    // a missing block fails the next, so absence cannot look like correct order.
    EXPECT_LT(odd, newKey);
    EXPECT_LT(newKey, comment);
    EXPECT_NE(comment, -1);
    // The store looks for Main and must find the user's [MAIN]; matching by case would add a
    // second group.
    EXPECT_EQ(out.count("[Main]") + out.count("[MAIN]"), 1);
    EXPECT_EQ(out.count("Last_Cal"), 1);
    // Groups that were not there follow in their order.
    const char* order[] = {"[Emul]", "[Cmd]", "[Conf]", "[Flash]", "[Dconf]"};
    qsizetype previous = comment;
    for (const char* group : order) {
        const qsizetype at = out.indexOf(group);
        EXPECT_GT(at, previous) << group;
        previous = at;
    }
}

// The settings file's text taken and rendered in memory is what load() reads
// from the file and save() writes to it; bytes that are not text change
// nothing.
TEST_F(SettingsStoreTest, SettingsTakenAndRenderedInMemoryMatchTheFile)
{
    const QByteArray original = crlf(
        "; mine\n"
        "[Main]\n"
        "COM_Port = COM7\n"
        "Main_Panel = 2\n"
        "[Cal]\n"
        "Last_Cal = 8000\n"
        "[Ports]\n"
        "COM7 = /dev/ttyUSB3\n");
    put("Sondeck.ini", original);
    // The file route comes first: load and save without a change in between. The saved text still
    // differs from original, since the keys it lacked are added at their defaults.
    ASSERT_EQ(load().settingsSource, SettingsSource::File);
    ASSERT_TRUE(store_.save());
    const QByteArray saved = get("Sondeck.ini");

    // This store is given the bytes and no folder, yet it must render exactly what the file route
    // wrote.
    SettingsStore memory;
    ASSERT_TRUE(memory.loadSettingsFrom(original));
    EXPECT_EQ(memory.main().comPort, "COM7");
    EXPECT_EQ(memory.cal().lastCal, 8000);
    EXPECT_EQ(memory.portMap().pathFor("COM7"), "/dev/ttyUSB3");
    EXPECT_EQ(memory.renderSettings(), saved);

    // Not text: refused, the settings taken before stay.
    QByteArray binary("[Main]\r\nCOM_Port = COM2\r\n");
    // Appended separately, because a NUL inside the literal would end the text passed to the
    // constructor.
    binary.append('\0');
    EXPECT_FALSE(memory.loadSettingsFrom(binary));
    EXPECT_EQ(memory.main().comPort, "COM7");
    // Comparing the whole rendered text shows that the refused bytes changed no setting at all,
    // not just that the port stayed.
    EXPECT_EQ(memory.renderSettings(), saved);
}

TEST_F(SettingsStoreTest, ValuesOutOfRangeOrMalformedFallBack)
{
    // Each case writes a small settings file and checks one struct. History_Index takes 0 to 31,
    // so 32 and -1 become 0. Var_on_Axis is matched with case, so "lambda" falls back to AFR. In
    // Window_Params the fields are judged one by one: 10|20|0| keeps the position 10, 20 but takes
    // 425 for the zero width and 540 for the absent height. The Emul window takes its position
    // from the file and keeps its size of 520 by 372.
    const struct {
        const char* line;
        // The lambdas take auto& and are called through a const reference, so a check can read the
        // store but not change it.
        std::function<void(const SettingsStore&)> check;
    } cases[] = {
        {"[Main]\nHistory_Index = 32\n", [](auto& s) { EXPECT_EQ(s.main().historyIndex, 0); }},
        {"[Main]\nHistory_Index = -1\n", [](auto& s) { EXPECT_EQ(s.main().historyIndex, 0); }},
        {"[Main]\nHistory_Index = 17\n", [](auto& s) { EXPECT_EQ(s.main().historyIndex, 17); }},
        {"[Conf]\nVar_on_Axis = Volts\n", [](auto& s) { EXPECT_EQ(s.conf().varOnAxis, "AFR"); }},
        {"[Conf]\nVar_on_Axis = lambda\n", [](auto& s) { EXPECT_EQ(s.conf().varOnAxis, "AFR"); }},
        {"[Conf]\nVar_on_Axis = Lambda\n", [](auto& s) { EXPECT_EQ(s.conf().varOnAxis, "Lambda"); }},
        {"[Main]\nKalix_Data_File =\n", [](auto& s) { EXPECT_EQ(s.main().dataFileName, "WBdata.ini"); }},
        {"[Main]\nMain_Panel = 9\n", [](auto& s) { EXPECT_EQ(s.main().mainPanel, 0); }},
        {"[Main]\nComms_Max_Com_Port = many\n", [](auto& s) { EXPECT_EQ(s.main().maxComPort, 32); }},
        // 0 probes COM1 alone; only a negative index falls back.
        {"[Main]\nComms_Max_Com_Port = 0\n", [](auto& s) { EXPECT_EQ(s.main().maxComPort, 0); }},
        {"[Main]\nComms_Max_Com_Port = -3\n", [](auto& s) { EXPECT_EQ(s.main().maxComPort, 32); }},
        {"[Main]\nWindow_Params = 10|20|0|\n",
         [](auto& s) { EXPECT_EQ(s.main().window, (WindowGeometry{10, 20, 425, 540})); }},
        {"[Emul]\nWindow_Params = 5|6|900|900|\n",
         [](auto& s) { EXPECT_EQ(s.emul().window, (WindowGeometry{5, 6, 520, 372})); }},
        {"[Main]\nData_Font_Size = 0\nData_Font_Face =\n",
         [](auto& s) { EXPECT_EQ(s.main().dataFont, (FontSpec{"Verdana", 9, 0})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        put("Sondeck.ini", crlf(c.line));
        // A new store for each case, so a value taken in an earlier one cannot hide a fallback
        // that did not happen.
        SettingsStore store;
        store.load(QDir(dir_.path()));
        c.check(store);
    }
}

TEST_F(SettingsStoreTest, EmptyDataFileNameKeepsUsingTheDefaultFile)
{
    put("Sondeck.ini", crlf("[Main]\nKalix_Data_File =\n"));
    const LoadResult r = load();
    EXPECT_TRUE(r.dataFileFound);
    // The empty name is replaced before the path is built; otherwise the path would be that of the
    // folder itself.
    EXPECT_EQ(store_.dataFilePath(), dir_.filePath("WBdata.ini"));
    EXPECT_EQ(store_.lists().controllerList, "T6B|T7|");

    // WBdata.ini is still there, so X1 in the lists proves that the name in the settings file
    // decides. The bare name is looked up in the loaded folder.
    put("Sondeck.ini", crlf("[Main]\nKalix_Data_File = other.ini\n"));
    put("other.ini", crlf("[General]\nController_List = X1|\n"));
    load();
    EXPECT_EQ(store_.lists().controllerList, "X1|");
}

TEST_F(SettingsStoreTest, ViewerAndMeterSettingsAreSavedOnlyInAdvancedMode)
{
    const QByteArray original = crlf(
        "[Main]\nAdvanced_Mode = 0\n"
        "[Data]\nLogs_Per_Sec = 9\nLog_Filename = mine.txt\n"
        "[ETAS]\nETAS_Port = COM6\n");
    put("Sondeck.ini", original);
    load();
    // The mode governs saving, not reading: the value 9 is taken although advanced mode is off.
    EXPECT_EQ(store_.data().logsPerSec, 9);
    store_.data().logsPerSec = 1;
    store_.data().logFilename = "changed.txt";
    store_.etas().port = "COM2";
    ASSERT_TRUE(store_.save());
    QByteArray out = get("Sondeck.ini");
    // Compared as one block, so both groups must stand as the user left them, with no keys added,
    // while the structs already hold other values.
    EXPECT_TRUE(out.contains("[Data]\r\nLogs_Per_Sec = 9\r\nLog_Filename = mine.txt\r\n[ETAS]\r\nETAS_Port = COM6\r\n"))
        << out.toStdString();
    EXPECT_FALSE(out.contains("changed.txt"));

    // Turned on during the run: saved at exit.
    store_.options().setOn(Option::AdvancedMode, true);
    ASSERT_TRUE(store_.save());
    out = get("Sondeck.ini");
    // The first save skipped these groups but did not reset the structs, so the values set before
    // it are still there to be written.
    EXPECT_TRUE(out.contains("Logs_Per_Sec = 1\r\n"));
    EXPECT_TRUE(out.contains("Log_Filename = changed.txt\r\n"));
    EXPECT_TRUE(out.contains("ETAS_Port = COM2\r\n"));
    EXPECT_TRUE(out.contains("Advanced_Mode = 1\r\n"));
}

TEST_F(SettingsStoreTest, LambdaAndOxygenListsCanBeOverridden)
{
    QString lambda;
    // Builds 65 fields from 0.5 in steps of 0.01, so the last one is 0.5 + 64 x 0.01 = 1.14.
    for (int i = 0; i < kGridPoints; ++i)
        lambda += QString::number(0.5 + i * 0.01) + "|";
    put("Sondeck.ini", ("[Main]\r\nL_List = " + lambda + "\r\n%_List = 1|2|3|\r\n").toUtf8());
    const LoadResult r = load();
    EXPECT_DOUBLE_EQ(store_.main().lambdaGrid[0], 0.5);
    EXPECT_DOUBLE_EQ(store_.main().lambdaGrid[64], 1.14);
    // A short list would put zeros into the grid: it is refused with a warning.
    EXPECT_EQ(store_.main().oxygenGrid, builtinOxygenGrid());
    // Exactly one warning: the complete L_List must not cause one, and the text has to name the
    // key that was refused.
    ASSERT_EQ(r.warnings.size(), 1);
    EXPECT_TRUE(r.warnings[0].contains("%_List")) << r.warnings[0].toStdString();
}

TEST_F(SettingsStoreTest, UnreadableSettingsFileIsKeptAndReported)
{
    // The lengths are given because the constructor would otherwise stop at the first NUL: 26
    // covers 23 bytes of text and three NULs. "\x7F" is a literal of its own, since the E after it
    // would be read as another hex digit.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"NUL bytes", QByteArray("[Main]\r\nCOM_Port=COM9\r\n\0\0\0\0", 26)},
        {"binary", QByteArray("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0", 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The backup of the previous case has to go first, or this one would be stored under
        // another name, as the end of the test shows.
        QFile::remove(dir_.filePath("Sondeck.ini.bad"));
        put("Sondeck.ini", c.bytes);
        SettingsStore store;
        const LoadResult r = store.load(QDir(dir_.path()));
        // An unreadable settings file does not stop the start; the program runs on defaults.
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.settingsSource, SettingsSource::Unreadable);
        // COM9 stands in plain text in the first case, yet it is not picked out: the file is
        // refused as a whole.
        EXPECT_EQ(store.main().comPort, "COM1");  // defaults
        EXPECT_EQ(r.backupPath, dir_.filePath("Sondeck.ini.bad"));
        EXPECT_EQ(get("Sondeck.ini.bad"), c.bytes);
        ASSERT_EQ(r.warnings.size(), 1);
        EXPECT_TRUE(r.warnings[0].contains("Sondeck.ini.bad")) << r.warnings[0].toStdString();
        EXPECT_TRUE(r.warnings[0].contains("\r\n"));

        // Saving over the unreadable file is allowed here because its bytes are already in the
        // backup, which the save must leave as it is.
        ASSERT_TRUE(store.save());
        EXPECT_EQ(get("Sondeck.ini.bad"), c.bytes);
        EXPECT_TRUE(get("Sondeck.ini").startsWith("[Main]\r\n"));
    }
    // An older backup is not overwritten.
    put("Sondeck.ini", cases[0].bytes);
    SettingsStore store;
    EXPECT_EQ(store.load(QDir(dir_.path())).backupPath, dir_.filePath("Sondeck.ini.bad1"));
}

TEST_F(SettingsStoreTest, Latin1SettingsFileIsReadAndWrittenBackAsLatin1)
{
    // A log file name with "\u00e4" written by another editor: one byte that
    // is not UTF-8. Every setting is kept, and so is the encoding.
    const QByteArray bytes("; notes \xB0" "C\r\n[Main]\r\nCOM_Port = COM9\r\nMain_Panel = 3\r\n"
                           "Command_History = v|g3B|\r\n[Data]\r\nLog_Filename = M\xE4rz.txt\r\n"
                           "[Ports]\r\nCOM9 = /dev/ttyUSB0\r\n");
    put("Sondeck.ini", bytes);
    SettingsStore store;
    const LoadResult r = store.load(QDir(dir_.path()));
    EXPECT_TRUE(r.ok());
    // One byte that is not UTF-8 does not make the file unreadable: there is no warning, no
    // backup, and the source is File.
    EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join("\n").toStdString();
    EXPECT_EQ(r.settingsSource, SettingsSource::File);
    EXPECT_TRUE(r.backupPath.isEmpty());
    EXPECT_FALSE(QFile::exists(dir_.filePath("Sondeck.ini.bad")));
    EXPECT_EQ(store.main().comPort, "COM9");
    EXPECT_EQ(store.main().mainPanel, 3);
    EXPECT_EQ(store.main().commandHistory[1], "g3B");
    EXPECT_EQ(store.data().logFilename, QString::fromUtf8("M\u00e4rz.txt"));
    EXPECT_EQ(store.portMap().pathFor("COM9"), "/dev/ttyUSB0");

    // Advanced mode writes the data viewer's group back; the name stays Latin-1.
    store.options().find("Advanced_Mode")->on = true;
    ASSERT_TRUE(store.save());
    QByteArray written = get("Sondeck.ini");
    EXPECT_TRUE(written.startsWith("; notes \xB0" "C\r\n[Main]\r\n")) << written.left(40).toStdString();
    EXPECT_TRUE(written.contains("Log_Filename = M\xE4rz.txt\r\n"));
    // C3 A4 is the UTF-8 form of the letter stored as E4, so finding it would mean that the
    // encoding had changed.
    EXPECT_FALSE(written.contains("\xC3\xA4"));

    // A name Latin-1 cannot hold: the file becomes UTF-8 rather than lose it.
    store.data().logFilename = QString::fromUtf8("\u20ac.txt");
    ASSERT_TRUE(store.save());
    written = get("Sondeck.ini");
    EXPECT_TRUE(written.contains("Log_Filename = \xE2\x82\xAC.txt\r\n"));
    EXPECT_TRUE(written.startsWith("; notes \xC2\xB0" "C\r\n"));
    SettingsStore again;
    again.load(QDir(dir_.path()));
    EXPECT_EQ(again.data().logFilename, QString::fromUtf8("\u20ac.txt"));
}

TEST_F(SettingsStoreTest, SettingsFileThatCannotBeCopiedIsNeverOverwritten)
{
    // A folder in place of the file can be neither read nor copied.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("Sondeck.ini"));
    put("Sondeck.ini/inside", "precious");
    const LoadResult r = load();
    EXPECT_EQ(r.settingsSource, SettingsSource::Unreadable);
    // The empty backup path is what matters for the save below: with no copy made, writing would
    // lose what is there.
    EXPECT_TRUE(r.backupPath.isEmpty());
    ASSERT_EQ(r.warnings.size(), 1);
    QString error;
    EXPECT_FALSE(store_.save(&error));
    EXPECT_TRUE(error.contains("Sondeck.ini")) << error.toStdString();
    EXPECT_EQ(get("Sondeck.ini/inside"), "precious");
}

TEST_F(SettingsStoreTest, ANamedPipeInPlaceOfTheSettingsFileDoesNotBlockTheStart)
{
    // Opening a named pipe for reading blocks until someone writes to it:
    // the load says what it is at once, and the save leaves it alone.
    const QString fifo = dir_.filePath("Sondeck.ini");
    // encodeName() turns the path into the bytes the system call expects. The mode lets the owner
    // read and write, so permissions are not what keeps the load from opening it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Nothing ever writes to the pipe, so a load that opened it in the ordinary way would hang the
    // test rather than fail it.
    const LoadResult r = load();
    EXPECT_EQ(r.settingsSource, SettingsSource::Unreadable);
    EXPECT_TRUE(r.backupPath.isEmpty());
    ASSERT_EQ(r.warnings.size(), 1);
    EXPECT_TRUE(r.warnings[0].contains("is a named pipe (FIFO), not a file")) << r.warnings[0].toStdString();
    QString error;
    EXPECT_FALSE(store_.save(&error));
    // Existing without being a regular file means the pipe is still in place and was not replaced
    // by a saved file.
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
}

TEST_F(SettingsStoreTest, FailedSaveLeavesTheOldFileIntact)
{
    const QByteArray original = crlf("[Main]\nCOM_Port = COM4\n");
    put("Sondeck.ini", original);
    load();
    store_.main().comPort = "COM5";

    // A full disk: writes past 64 bytes fail (as root, permissions would not).
    QString error;
    // Starts as true, so the check below can pass only if save() itself returned false.
    bool saved = true;
    {
        // Kept in a block of its own, so that the limit ends before the files are examined and the
        // second save runs. The old file has 25 bytes and fits within 64, while the full settings
        // text does not.
        const test::FileSizeLimit limit(64);
        saved = store_.save(&error);
    }

    EXPECT_FALSE(saved);
    EXPECT_TRUE(error.contains("Sondeck.ini")) << error.toStdString();
    EXPECT_EQ(get("Sondeck.ini"), original);
    // The pattern also matches names that begin with Sondeck.ini, so a half-written temporary file
    // left beside the old one would show up here.
    EXPECT_EQ(QDir(dir_.path()).entryList({"Sondeck.ini*"}, QDir::Files), QStringList({"Sondeck.ini"}));

    // With room again the same state is saved.
    ASSERT_TRUE(store_.save(&error)) << error.toStdString();
    EXPECT_TRUE(get("Sondeck.ini").contains("COM_Port = COM5\r\n"));
}

TEST_F(SettingsStoreTest, SaveIntoAFolderThatCannotExistFails)
{
    // A plain file used as the folder: no path below it can be opened or created, whoever runs the
    // test.
    put("plainfile", "x");
    SettingsStore store;
    const LoadResult r = store.load(QDir(dir_.filePath("plainfile")));
    // The load fails because the frame-types file, which start-up needs, cannot be found there
    // either.
    EXPECT_FALSE(r.ok());
    QString error;
    EXPECT_FALSE(store.save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(get("plainfile"), "x");
}

TEST_F(SettingsStoreTest, PortsGroupMirrorsThePortMap)
{
    put("Sondeck.ini", crlf("[Ports]\n; my adapters\nCOM3 = /dev/ttyUSB0\ncom4=/dev/ttyACM0\nCOM123 = /dev/x\n"
                            "COMX = /dev/y\nCOM5 =\n"));
    load();
    // The indexes are zero-based, so COM3 is 2 and com4 is 3. COM123 is not mapped, although
    // comIndexFromName() would read it as 11; COMX is no port name, and COM5 has no path.
    EXPECT_EQ(store_.portMap().entries(), (QMap<int, QString>{{2, "/dev/ttyUSB0"}, {3, "/dev/ttyACM0"}}));
    // Removed as COM4 but written as com4 in the file, so the save has to find the line without
    // regard to case.
    store_.portMap().remove("COM4");
    store_.portMap().set("COM1", "/dev/pts/7");
    ASSERT_TRUE(store_.save());
    const QByteArray out = get("Sondeck.ini");
    // Unmapped COM keys go; lines that are no COM key stay.
    EXPECT_TRUE(out.contains("[Ports]\r\n; my adapters\r\nCOM3 = /dev/ttyUSB0\r\nCOM123 = /dev/x\r\nCOMX = /dev/y\r\n"
                             "COM1 = /dev/pts/7\r\n"))
        << out.toStdString();
    EXPECT_FALSE(out.contains("ttyACM0"));
}

TEST_F(SettingsStoreTest, DataFileListsAndTables)
{
    const LoadResult r = load();
    ASSERT_TRUE(r.dataFileFound);
    const DataFileLists& l = store_.lists();
    EXPECT_EQ(l.controllerList, "T6B|T7|");
    EXPECT_EQ(l.sensorList, "7200/7057 LSU|LSU 4.9|");
    EXPECT_EQ(l.displayList, "RV22|RV47|");
    // The star marks a reference: the rest of the text is the key looked up in the [Strings]
    // table.
    EXPECT_EQ(expandStringRef(l.stringTable, "*DAC"), "12 bit DAC");
    // One field per display, in the order of Display_List, gathered from the groups [RV22] and
    // [RV47]. barsFor() finds a field by the display's name and gives an empty text for an unknown
    // one.
    EXPECT_EQ(l.bars, "16|24|");
    EXPECT_EQ(l.barsFor("RV47"), "24");
    EXPECT_EQ(l.barsFor("RV99"), "");
    EXPECT_EQ(l.fuels(), (std::vector<ChoiceEntry>{{"Default", 1470}, {"E85 (9.77)", 977}}));
    // $5B8D80 is hexadecimal for 6000000, so both entries carry the same number although the file
    // writes them differently.
    EXPECT_EQ(l.rpmChoices(), (std::vector<ChoiceEntry>{{"2 -> Default", 6000000}, {"1 -> Single", 6000000}}));
    EXPECT_EQ(store_.dataFile().value("RV22", "bars"), "16");
    EXPECT_TRUE(store_.frameTypesFile().hasGroup("Standard"));
}

TEST_F(SettingsStoreTest, DataFileWithoutGeneralOrMissingUsesBuiltIns)
{
    // This file has a group and so counts as a data file. The lists it lacks are filled in without
    // a warning.
    put("WBdata.ini", crlf("[Strings]\nDAC = 12 bit DAC\n"));
    LoadResult r = load();
    EXPECT_TRUE(r.warnings.isEmpty());
    EXPECT_EQ(listField(store_.lists().controllerList, 0), "T6B");
    EXPECT_EQ(listField(store_.lists().sensorList, 0), "7200/7057 LSU");
    EXPECT_EQ(listField(store_.lists().displayList, 0), "RV22");
    EXPECT_EQ(store_.lists().fuels(), (std::vector<ChoiceEntry>{{"Default", 1470}}));
    EXPECT_EQ(store_.lists().rpmChoices(), (std::vector<ChoiceEntry>{{"2 -> Default", 6000000}}));

    QFile::remove(dir_.filePath("WBdata.ini"));
    // Unlike the frame-types file, the data file may be missing: the load succeeds with a warning
    // and the built-in lists.
    r = load();
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(r.dataFileFound);
    ASSERT_EQ(r.warnings.size(), 1);
    EXPECT_EQ(r.warnings[0], SettingsStore::missingDataFileWarning("WBdata.ini"));
    // The comparison above would follow any change to missingDataFileWarning(), so the wording is
    // pinned here on its own.
    EXPECT_TRUE(r.warnings[0].startsWith("Could not find the important data file 'WBdata.ini'.\r\n"
                                         "Some loss of functionality should be expected.\r\n"));
    EXPECT_TRUE(r.warnings[0].contains(kMakerWebPage));
    EXPECT_TRUE(r.warnings[0].endsWith("\r\n\r\nYou may NOT see this WARNING message again!"));
    EXPECT_EQ(listField(store_.lists().controllerList, 0), "T6B");
    EXPECT_FALSE(store_.dataFile().hasGroup("Strings"));  // nothing left from before
}

TEST_F(SettingsStoreTest, DataFilesThatCannotBeUsedSayWhatIsWrong)
{
    // Each file as it lies in the working folder, and what start-up says.
    const QByteArray junk("just some words\r\nnot a setting in sight\r\n");
    const QByteArray binary("\x7F" "ELF\x02\x01\x01\0\0\0", 10);
    // Each row fills either warning or fatal, and the loop uses this to choose its checks. The
    // last row has a group, but cnt and width are no words, so a group alone does not make a
    // frame-types file.
    const struct {
        const char* what;
        const char* file;        // "WBdata.ini" or "dConf.ini"
        std::optional<QByteArray> bytes;  // nothing: no such file
        QString warning;         // expected data-file warning, or empty
        QString fatal;           // expected frame-types notice, or empty
    } cases[] = {
        {"data file missing", "WBdata.ini", std::nullopt, SettingsStore::missingDataFileWarning("WBdata.ini"), {}},
        {"data file binary", "WBdata.ini", binary,
         "The important data file 'WBdata.ini' is not a text file.\r\n"
         "Some loss of functionality should be expected.\r\n", {}},
        {"data file of text junk", "WBdata.ini", junk,
         "The important data file 'WBdata.ini' holds no groups: it is not a data file.\r\n", {}},
        {"frame types missing", "dConf.ini", std::nullopt, {},
         "Can't open Frame Types file 'dConf.ini'.\r\n\r\nAborting!"},
        {"frame types binary", "dConf.ini", binary, {},
         "The Frame Types file 'dConf.ini' is not a text file.\r\n\r\nAborting!"},
        {"frame types of text junk", "dConf.ini", junk, {},
         "The Frame Types file 'dConf.ini' holds no groups: it is not a frame-types file.\r\n\r\nAborting!"},
        {"frame types without a word", "dConf.ini", crlf("[Standard]\ncnt = 12\nwidth = 3\n"), {},
         "The Frame Types file 'dConf.ini' holds no frame type (a group with words such as "
         "w2 = Lambda-16|l16).\r\n\r\nAborting!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left one of the two files broken or missing, and each case must have a
        // single cause.
        SetUp();  // both files good again
        // Removed in every case, so that a row without bytes really stands for a missing file.
        QFile::remove(dir_.filePath(c.file));
        if (c.bytes)
            put(c.file, *c.bytes);
        SettingsStore store;
        const LoadResult r = store.load(QDir(dir_.path()));
        if (!c.warning.isEmpty()) {
            EXPECT_TRUE(r.ok());
            EXPECT_FALSE(r.dataFileFound);
            // The loop body reads warnings[0], so an empty list has to end the test here.
            ASSERT_EQ(r.warnings.size(), 1);
            EXPECT_TRUE(r.warnings[0].startsWith(c.warning)) << r.warnings[0].toStdString();
            EXPECT_TRUE(r.warnings[0].contains(kMakerWebPage));
            // The built-in lists stand in, and the file is left as it was.
            EXPECT_EQ(listField(store.lists().controllerList, 0), "T6B");
            EXPECT_FALSE(store.dataFile().hasGroup("General"));
        } else {
            EXPECT_FALSE(r.ok());
            // Compared in full, while the data-file warnings are compared by their beginning,
            // because more text follows there.
            EXPECT_EQ(r.fatal, c.fatal);
            EXPECT_TRUE(r.warnings.isEmpty());
        }
        if (c.bytes) {
            // Neither outcome may touch the faulty file: the user still needs it to see what went
            // wrong.
            EXPECT_EQ(get(c.file), *c.bytes);
        }
    }
}

TEST_F(SettingsStoreTest, MissingFrameTypesFileIsFatal)
{
    QFile::remove(dir_.filePath("dConf.ini"));
    const LoadResult r = load();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.fatal, "Can't open Frame Types file 'dConf.ini'.\r\n\r\nAborting!");
}

TEST_F(SettingsStoreTest, SaveFuelAsksAndKeepsTheRestOfTheDataFile)
{
    const QByteArray withBom = QByteArray("\xEF\xBB\xBF") + crlf(kDataFile);
    put("WBdata.ini", withBom);
    load();
    QStringList asked;
    // Builds the question callback that saveFuel() calls. It records each prompt in asked and
    // gives the fixed answer. yes is captured by copy, because it is a parameter of the outer
    // lambda and is gone once that returns; asked outlives both and can be held by reference.
    auto answer = [&](bool yes) {
        return [&asked, yes](const QString& title, const QString& text) {
            asked << title + " / " + text;
            return yes;
        };
    };

    // A "no" gives false and leaves the file as it was, byte order mark included.
    EXPECT_FALSE(store_.saveFuel("Ethanol (9.00)", 900, answer(false)));
    EXPECT_EQ(asked, QStringList({"Ethanol (9.00) can be saved / Write this value permanently?"}));
    EXPECT_EQ(get("WBdata.ini"), withBom);

    // Another program changed the file meanwhile: that change stays.
    QByteArray changed = withBom;
    // Changed after load(), so saveFuel() has to read the file again before it writes. Writing out
    // the copy from the load would bring back bars = 24.
    changed.replace("bars = 24", "bars = 20");
    put("WBdata.ini", changed);
    QString error;
    ASSERT_TRUE(store_.saveFuel("Ethanol (9.00)", 900, answer(true), &error)) << error.toStdString();
    QByteArray expected = changed;
    // The fuel is added as the last line of [AFR Conversions], ahead of [RPM Divisor], and the
    // other program's bars = 20 is kept.
    expected.replace("E85 (9.77) = 977\r\n", "E85 (9.77) = 977\r\nEthanol (9.00) = 900\r\n");
    EXPECT_EQ(get("WBdata.ini"), expected);
    // The list in memory gains the entry as well, without another load.
    EXPECT_EQ(store_.lists().fuels().back(), (ChoiceEntry{"Ethanol (9.00)", 900}));

    // Names that would break the file are refused before asking.
    asked.clear();
    // As a key, A=B would be cut at its first "=", ";x" would be a comment, "[x]" a group header
    // and "" no key at all. The bar is the separator of the list values.
    for (const char* bad : {"A=B (1.00)", "A|B", "", ";x", "[x]"}) {
        // Cleared each time, so that a message left by the previous name cannot satisfy the check.
        error.clear();
        EXPECT_FALSE(store_.saveFuel(bad, 100, answer(true), &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(get("WBdata.ini"), expected);
}

TEST_F(SettingsStoreTest, SaveFuelCreatesAMissingDataFileButNeverOverwritesAnUnreadableOne)
{
    QFile::remove(dir_.filePath("WBdata.ini"));
    load();
    auto yes = [](const QString&, const QString&) { return true; };
    ASSERT_TRUE(store_.saveFuel("LPG (15.50)", 1550, yes));
    // The new file starts with the built-in Default entry, so the list read from it later still
    // has that fuel in first place.
    EXPECT_EQ(get("WBdata.ini"), crlf("[AFR Conversions]\nDefault = 1470\nLPG (15.50) = 1550\n"));

    // 17 bytes of header, CR LF and two NULs make 21. The group name itself is readable, but the
    // NULs make the file as a whole no text.
    const QByteArray binary("[AFR Conversions]\r\n\0\0", 21);
    put("WBdata.ini", binary);
    QString error;
    // The answer is yes, so it is the unreadable file and not the user that stops the write.
    EXPECT_FALSE(store_.saveFuel("CNG (17.20)", 1720, yes, &error));
    EXPECT_TRUE(error.contains("WBdata.ini")) << error.toStdString();
    EXPECT_EQ(get("WBdata.ini"), binary);
}

TEST(ShippedDataFiles, LoadWithoutWarningsAndRewriteUnchanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The shipped files are copied into the temporary folder, so the store works on copies and not
    // on the originals.
    const QDir data(test::dataDir());
    for (const char* name : {"WBdata.ini", "dConf.ini"})
        ASSERT_TRUE(QFile::copy(data.filePath(name), dir.filePath(name))) << name;

    SettingsStore store;
    const LoadResult r = store.load(QDir(dir.path()));
    EXPECT_TRUE(r.ok()) << r.fatal.toStdString();
    EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join("\n").toStdString();
    EXPECT_TRUE(r.dataFileFound);

    const DataFileLists& l = store.lists();
    EXPECT_EQ(l.controllerList, store.dataFile().value("General", "Controller_List"));
    // Two empty texts would also be equal in the line above, so the list must have at least one
    // entry.
    EXPECT_GT(listCount(l.controllerList), 0);
    const auto fuels = l.fuels();
    // Must end the test when it fails, because front() on an empty vector is undefined.
    ASSERT_FALSE(fuels.empty());
    EXPECT_EQ(fuels.front(), (ChoiceEntry{"Default", 1470}));
    EXPECT_FALSE(l.rpmChoices().empty());
    for (int i = 0; i < listCount(l.displayList); ++i)
        EXPECT_GT(listNumber(l.bars, i), 0) << listField(l.displayList, i).toStdString();
    EXPECT_FALSE(store.frameTypesFile().groups().isEmpty());

    // Both files come back byte for byte when nothing changed.
    for (const char* name : {"WBdata.ini", "dConf.ini"}) {
        // Read from the shipped folder itself, so the comparison does not depend on what the store
        // did with the copies.
        QFile f(data.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        IniDocument doc;
        ASSERT_EQ(doc.parse(bytes), IniDocument::ParseStatus::Ok) << name;
        EXPECT_EQ(doc.toBytes(), bytes) << name;
    }
}

}  // namespace
}  // namespace sondeck
