// Sondeck from start to end in a temporary working folder: what start-up
// reads and shows, the remembered port, the menus' effects, received bytes,
// and the one shut-down path that writes "Sondeck.ini". Serial adapters are
// pseudo-terminals mapped in the settings' "Ports" group.
#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include <termios.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/app_command_line.h"
#include "app/app_controller.h"
#include "app/general_tab.h"
#include "app/main_window.h"
#include <QTextBrowser>

#include "gui/help_window.h"
#include "gui/ui_feedback.h"
#include "terminal/terminal_tab.h"
#include "tests/support/app_fixture.h"

using namespace sondeck;
using namespace std::chrono_literals;
using sondeck::test::addWaysToClose;
using sondeck::test::closeBy;
using sondeck::test::entryTexts;
using sondeck::test::PtyBank;
using sondeck::test::PtyPair;
using sondeck::test::RecordingBoxes;
using sondeck::test::Run;
using sondeck::test::WorkFolder;
using sondeck::test::WorkFolderWithPort;

namespace {

// The option entries expected in both modes, in menu order. The tests compare whole lists, so a
// renamed, moved or added entry in the menu has to be matched here, wording and order included.
const QStringList kMainOptions{"Auto Open COM Port", "Interpret commands intelligently", "Always collect Rx data",
                               "Ignore Rx CRC framing errors", "Auto Open Command File"};
// Expected in the menu just when advanced mode is on, as a block of their own between the main
// options and the font entry.
const QStringList kAdvancedOptions{"Enable advanced mode", "1200 baud (not 19k2) LSS port",
                                   "Loopback internally: Emulate -> Data"};

// Speed of the port as the device itself holds it. Line settings belong to the terminal device and
// not to one descriptor, so this sees what the program set through its own opening of the same
// pty. A failed read gives B0, which matches neither speed the tests expect, so it shows up as a
// failed comparison.
speed_t outputSpeed(const PtyPair& pty)
{
    termios t{};
    if (::tcgetattr(pty.slaveFd(), &t) != 0)
        return B0;
    return ::cfgetospeed(&t);
}

}  // namespace

// Qt Test runs each private slot as a test of its own. A slot named with "_data" fills a table
// first, and the slot of the same name then runs once per row. The class has no fields: every test
// builds its own folder and Run, so no test depends on what another left behind or on the order
// they run in.
class AppStartupTest : public QObject {
    Q_OBJECT
private slots:
    void frameTypesFileMissingEndsStartUp();
    void dataFileMissingWarnsAndCarriesOn();
    void optionsMenuFollowsAdvancedModeAtStart_data();
    void optionsMenuFollowsAdvancedModeAtStart();
    void advancedSwitchTurnsAdvancedModeOnAndItIsKept();
    void remembersTabAndGeometry_data();
    void remembersTabAndGeometry();
    void autoOpen_data();
    void autoOpen();
    void everyWayOutSavesTheSettings_data();
    void everyWayOutSavesTheSettings();
    void everyWayOutFromTheTerminalCommandLineSavesTheSettings_data();
    void everyWayOutFromTheTerminalCommandLineSavesTheSettings();
    void failedSaveIsReportedAndTheWindowStillCloses();
    void latin1SettingsFileKeepsEverySettingThroughStartAndExit();
    void shutDownWakesAWaitingProcedure();
    void optionEntriesActOnTheLink();
    void helpAndAboutTexts_data();
    void helpAndAboutTexts();
    void terminalFontIsChosenAndSaved();
    void droppingTheChooserDownRelistsAndChoosingOpens();
    void beatRunsWhileSomethingListens();
    void receivedBytesReachTheTerminalSink();
    void unpluggedAdapterIsReportedOnce();
    void titleNamesThePortOnlyWhileItIsOpen();
};

void AppStartupTest::frameTypesFileMissingEndsStartUp()
{
    // The two flags choose which data file the folder gets: the first stands for WBdata.ini, the
    // second for dConf.ini. Here the frame types file is the one left out, and that is fatal; the
    // next test swaps the flags and start-up goes on.
    WorkFolder folder(true, false);
    Run run;
    QVERIFY(!run.app.start(folder.dir()));
    QVERIFY(run.app.exitCode() != 0);
    QCOMPARE(run.boxes.notices,
             QStringList{QStringLiteral("Can't open Frame Types file 'dConf.ini'.\r\n\r\nAborting!")});
    // start() gives up before there is a window, so window() is null here. That is why the other
    // tests check the result of start() before they touch the window.
    QVERIFY(!run.window());
    // Nothing was written: the settings file appears only at a normal exit.
    QVERIFY(!QFile::exists(folder.path("Sondeck.ini")));
}

void AppStartupTest::dataFileMissingWarnsAndCarriesOn()
{
    WorkFolder folder(false, true);
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    // Comparing the whole list proves there was exactly one warning. The expected text comes from
    // the program's own function, so the line after it pins the wording separately; otherwise a
    // changed text would agree with itself.
    QCOMPARE(run.boxes.warnings, QStringList{SettingsStore::missingDataFileWarning("WBdata.ini")});
    QVERIFY(run.boxes.warnings.first().contains("Could not find the important data file 'WBdata.ini'."));
    QVERIFY(run.window());
}

// Each row gives the settings lines, the full list of menu entries and the texts of those that are
// checked. An empty settings list means that no settings file is written at all, which is a
// different start from an empty file.
void AppStartupTest::optionsMenuFollowsAdvancedModeAtStart_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("checked");

    const QStringList plain = kMainOptions + QStringList{"-", "Terminal Font ..."};
    const QStringList advanced = kMainOptions + QStringList{"-"} + kAdvancedOptions +
                                 QStringList{"-", "Terminal Font ..."};
    QTest::newRow("no settings file: defaults")
        << QStringList{} << plain << QStringList{"Auto Open COM Port", "Interpret commands intelligently"};
    // Options the file does not mention keep their defaults: "Auto Open COM Port" stays checked
    // without a line of its own, while Smart_Cmds = 0 takes away the other default check mark.
    QTest::newRow("advanced mode on")
        << QStringList{"[Main]", "Advanced_Mode = 1", "LSS_Baud = 1", "Smart_Cmds = 0", "Rx_Always = 1"} << advanced
        << QStringList{"Auto Open COM Port", "Always collect Rx data", "Enable advanced mode",
                       "1200 baud (not 19k2) LSS port"};
    // Emulate_Loopback is on in the file, yet neither its entry nor its check mark is expected,
    // because the menu leaves the advanced block out. AutoOpen_Port = 0 removes one default, so a
    // single check mark remains.
    QTest::newRow("advanced mode off, its options set")
        << QStringList{"[Main]", "Advanced_Mode = 0", "Emulate_Loopback = 1", "AutoOpen_Port = 0"} << plain
        << QStringList{"Interpret commands intelligently"};
}

void AppStartupTest::optionsMenuFollowsAdvancedModeAtStart()
{
    QFETCH(QStringList, settings);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, checked);
    WorkFolder folder;
    if (!settings.isEmpty())
        folder.writeSettings(settings);
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    const QMenu* menu = run.window()->optionsMenu();
    QCOMPARE(entryTexts(menu), entries);
    // Collected in menu order, so the "checked" column must list its texts in that order too.
    QStringList on;
    for (const QAction* a : menu->actions())
        if (a->isCheckable() && a->isChecked())
            on << a->text();
    QCOMPARE(on, checked);
    // The records, not only the menu, hold the state read.
    QCOMPARE(run.app.settings().options().isOn(Option::RxAlways), checked.contains("Always collect Rx data"));
}

void AppStartupTest::advancedSwitchTurnsAdvancedModeOnAndItIsKept()
{
    // Each case holds the arguments and what parsing them must give. The working folder is
    // accepted as two arguments and as one with "=", before or after the switch, and the shortened
    // "--advance" is refused instead of being taken for "--advanced".
    const struct {
        QStringList args;
        bool advanced;
        QString workdir;
        bool usageError;
    } cases[] = {
        {{}, false, {}, false},
        {{"--advanced"}, true, {}, false},
        {{"--workdir", "w", "--advanced"}, true, "w", false},
        {{"--advanced", "--workdir=w"}, true, "w", false},
        {{"--advance"}, false, {}, true},
    };
    for (const auto& c : cases) {
        const AppCommandLine line = parseAppCommandLine(c.args);
        QCOMPARE(line.action == AppCommandLine::Action::UsageError, c.usageError);
        // After a usage error the other fields are not looked at; the cases make no promise about
        // them.
        if (!c.usageError) {
            QCOMPARE(line.advanced, c.advanced);
            QCOMPARE(line.workdir, c.workdir);
        }
    }
    QVERIFY(appHelp().contains("--advanced"));

    // Off in the settings file; the switch turns it on for this start, and
    // it is saved like the option.
    WorkFolder folder;
    folder.writeSettings({"[Main]", "Advanced_Mode = 0", "AutoOpen_Port = 0"});
    {
        Run run;
        // The switch comes before start(), which then reads Advanced_Mode = 0 from the file. The
        // checks below therefore show that reading the settings does not undo the switch.
        run.app.turnOnAdvancedMode();
        QVERIFY(run.app.start(folder.dir()));
        QVERIFY(entryTexts(run.window()->optionsMenu()).contains("Enable advanced mode"));
        QVERIFY(run.app.settings().options().isOn(Option::AdvancedMode));
        run.app.shutdown();
    }
    QCOMPARE(folder.settingsValue("Main", "Advanced_Mode"), QStringLiteral("1"));
}

// Window_Params holds x, y, width and height, each followed by a bar: "40|30|600|560|" is position
// (40, 30) and size 600 by 560. The rows after it show that each value is corrected by itself and
// the good ones are kept.
void AppStartupTest::remembersTabAndGeometry_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QSize>("size");
    QTest::newRow("defaults") << QStringList{} << 0 << QPoint(0, 0) << QSize(425, 540);
    QTest::newRow("remembered") << QStringList{"[Main]", "Main_Panel = 3", "Window_Params = 40|30|600|560|"} << 3
                                << QPoint(40, 30) << QSize(600, 560);
    // Both negative coordinates become 0, while the size 500 by 600 and tab 5 are taken as they
    // stand.
    QTest::newRow("negative position opens at 0")
        << QStringList{"[Main]", "Main_Panel = 5", "Window_Params = -20|-7|500|600|"} << 5 << QPoint(0, 0)
        << QSize(500, 600);
    // 100 by 100 is raised to the default size of 425 by 540, the position (10, 20) is kept, and
    // tab 9 falls back to tab 0.
    QTest::newRow("too small, tab out of range")
        << QStringList{"[Main]", "Main_Panel = 9", "Window_Params = 10|20|100|100|"} << 0 << QPoint(10, 20)
        << QSize(425, 540);
}

void AppStartupTest::remembersTabAndGeometry()
{
    QFETCH(QStringList, settings);
    QFETCH(int, tab);
    QFETCH(QPoint, pos);
    QFETCH(QSize, size);
    WorkFolder folder;
    if (!settings.isEmpty())
        folder.writeSettings(settings);
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    run.window()->show();
    // Position and size are settled with the window system when the window is shown, so they are
    // compared after it is exposed and not straight after show().
    QVERIFY(QTest::qWaitForWindowExposed(run.window()));
    QCOMPARE(run.window()->currentTab(), tab);
    QCOMPARE(run.window()->pos(), pos);
    QCOMPARE(run.window()->size(), size);
}

// Each row says which names get a live pty, whether auto-open is on, which port was remembered,
// and what must come of it: an opened port, an alert, or neither.
void AppStartupTest::autoOpen_data()
{
    // mapped: COM names given a live pty; "COM4" is mapped to a device that
    // is gone in the "missing" case.
    QTest::addColumn<QStringList>("mapped");
    QTest::addColumn<bool>("autoOpenOn");
    QTest::addColumn<QString>("comPort");
    QTest::addColumn<QString>("opened");  // empty: no port opened
    QTest::addColumn<QString>("alert");   // empty: no alert

    QTest::newRow("remembered port present") << QStringList{"COM1", "COM3"} << true << "COM3" << "COM3" << "";
    QTest::newRow("remembered port missing") << QStringList{"COM1", "COM3"} << true << "COM4" << ""
                                             << "COM4 not available!";
    // The lower-case name must not find the mapped "COM3": port names are matched exactly, and the
    // alert repeats the name as it was written in the settings.
    QTest::newRow("case matters") << QStringList{"COM3"} << true << "com3" << "" << "com3 not available!";
    QTest::newRow("no remembered port") << QStringList{"COM1"} << true << "" << "" << "";
    QTest::newRow("auto-open off") << QStringList{"COM3"} << false << "COM3" << "" << "";
}

void AppStartupTest::autoOpen()
{
    QFETCH(QStringList, mapped);
    QFETCH(bool, autoOpenOn);
    QFETCH(QString, comPort);
    QFETCH(QString, opened);
    QFETCH(QString, alert);

    WorkFolder folder;
    // Declared before the Run, so the ptys are destroyed after it and the devices stay there for
    // as long as the program may have one open.
    PtyBank ptys;
    QStringList settings{"[Main]", QStringLiteral("AutoOpen_Port = %1").arg(autoOpenOn ? 1 : 0),
                         "COM_Port = " + comPort, "[Ports]"};
    // Remembers which pty stands behind each name, so that the test can later listen on the very
    // device that should have been opened.
    QHash<QString, PtyPair*> byName;
    for (const QString& name : mapped) {
        PtyPair* pty = ptys.add();
        QVERIFY2(pty, "a pseudo-terminal is needed");
        byName[name] = pty;
        // "[Ports]" is the last section in the list so far, so every line added from here on, the
        // one for the missing adapter included, becomes a port mapping.
        settings << name + " = " + pty->slavePath();
    }
    // An adapter that was there once and is unplugged now keeps its name.
    settings << "COM4 = " + folder.path("gone-ttyUSB0");
    folder.writeSettings(settings);

    Run run;
    QVERIFY(run.app.start(folder.dir()));
    // Gives anything start-up left in the event queue its turn before the results are looked at.
    QCoreApplication::processEvents();
    SerialPort& link = run.app.link();
    PortChooser* chooser = run.window()->generalTab()->portChooser();
    for (const QString& name : mapped)
        QVERIFY2(chooser->findText(name, Qt::MatchExactly) >= 0, qPrintable(name));
    // A mapping alone does not put a name in the list: COM4 is in the settings in every row, but
    // its device path does not exist. findText() gives -1 for a text it does not find.
    QCOMPARE(chooser->findText("COM4", Qt::MatchExactly), -1);

    if (opened.isEmpty()) {
        QVERIFY(!link.isOpen());
        QVERIFY(!run.window()->windowTitle().contains("COM"));
    } else {
        QVERIFY(link.isOpen());
        QCOMPARE(link.linkPortName(), opened);
        QCOMPARE(chooser->currentText(), opened);
        // The model chosen on the General tab (the data file's first
        // controller) follows the port.
        QCOMPARE(run.window()->windowTitle(), " Sondeck (Beta 6it)  " + opened + " T6B");
        // It is the remembered adapter that was opened.
        link.sendLine("v");
        // Two bytes are awaited, as sendLine() ends the line with a carriage return. With several
        // ptys mapped, reading from this one proves that the name led to the right device, which
        // the title and the chooser alone cannot show.
        QCOMPARE(byName[opened]->read(2, 5s), QByteArray("v\r"));
    }
    if (alert.isEmpty()) {
        QVERIFY(!run.fb()->alertShown());
        QCOMPARE(run.boxes.beeps, 0);
    } else {
        QCOMPARE(run.fb()->fieldText(0), alert);
        QVERIFY(run.fb()->alertShown());
        QCOMPARE(run.boxes.beeps, 1);  // shown once
    }
    // The remembered name stays shown and is kept for the next start.
    QCOMPARE(chooser->portName(), comPort);
    QVERIFY(run.boxes.notices.isEmpty());
    QVERIFY(run.boxes.warnings.isEmpty());
}

void AppStartupTest::everyWayOutSavesTheSettings_data()
{
    // The rows come from a shared helper, so this test and the one for the Terminal command line
    // go through the same ways to close. Each row carries the "how" that closeBy() takes.
    addWaysToClose();
}

void AppStartupTest::everyWayOutSavesTheSettings()
{
    QFETCH(QString, how);
    WorkFolder folder;
    PtyBank ptys;
    PtyPair* pty = ptys.add();
    QVERIFY2(pty, "a pseudo-terminal is needed");
    // The values here differ from those the session sets below, such as Main_Panel = 1 against the
    // Calibrate tab saved as 4, so a file left as it was cannot pass. The comment line and the
    // "[Mine]" section are not the program's own and must come through the save.
    folder.writeSettings({"; my notes stay", "[Main]", "Main_Panel = 1", "AutoOpen_Port = 0", "COM_Port = COM2",
                          "[Ports]", "COM2 = " + pty->slavePath(), "[Mine]", "Kept = yes"});

    Run run;
    QVERIFY(run.app.start(folder.dir()));
    MainWindow* w = run.window();
    w->show();
    w->activateWindow();
    // Keyboard shortcuts reach the active window, so a way out by key would do nothing if the
    // window were merely visible.
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->selectTab(MainWindow::kCalibrate);
    w->move(33, 44);
    w->resize(640, 600);
    // Options are looked up by their key in the settings file, not by the text in the menu.
    // Triggering the action does what a click on the entry does.
    w->optionAction("Ignore_CRC")->trigger();
    run.app.openPort("COM2");
    QVERIFY(run.app.link().isOpen());
    // Chosen from the list: the chooser's text is what is remembered.
    w->generalTab()->portChooser()->showPortName("COM2");

    // Set up before the closing, since a spy counts only signals sent after it was made. A count
    // of exactly 1 shows that the shut-down ran once, whichever way it was started.
    QSignalSpy stopping(&run.app, &AppController::shuttingDown);
    closeBy(w, how);

    QCOMPARE(stopping.count(), 1);
    QVERIFY(run.app.isShutDown());
    QVERIFY(!w->isVisible());
    QVERIFY(!run.app.link().isOpen());
    QVERIFY(!w->beatRunning());
    QCOMPARE(folder.settingsValue("Main", "Main_Panel"), QString("4"));
    QCOMPARE(folder.settingsValue("Main", "COM_Port"), QString("COM2"));
    // The position and size given to move() and resize() above, in the order x, y, width, height.
    QCOMPARE(folder.settingsValue("Main", "Window_Params"), QString("33|44|640|600|"));
    QCOMPARE(folder.settingsValue("Main", "Ignore_CRC"), QString("1"));
    QCOMPARE(folder.settingsValue("Main", "AutoOpen_Port"), QString("0"));
    QCOMPARE(folder.settingsValue("Ports", "COM2"), pty->slavePath());
    QCOMPARE(folder.settingsValue("Mine", "Kept"), QString("yes"));
    QVERIFY(folder.readSettings().startsWith("; my notes stay\r\n"));
    QVERIFY(run.boxes.warnings.isEmpty());

    // Closing once more does not write again.
    QFile::remove(folder.path("Sondeck.ini"));
    // With the file removed, a second save would bring it back. Its absence after both calls shows
    // that a repeated shutdown() or close() leaves the disk alone.
    run.app.shutdown();
    w->close();
    QVERIFY(!QFile::exists(folder.path("Sondeck.ini")));
}

void AppStartupTest::everyWayOutFromTheTerminalCommandLineSavesTheSettings_data()
{
    addWaysToClose();
}

// The same ways out as in the test before, but with the keyboard focus in a field that has its own
// meaning for Ctrl+X. It checks both sides: the window closes and saves, and the text, the
// clipboard and the field's own Cut entry are as they should be.
void AppStartupTest::everyWayOutFromTheTerminalCommandLineSavesTheSettings()
{
    // The Terminal tab's command line has the focus whenever the tab is
    // shown, and a line edit takes Ctrl+X as Cut: the window's Exit must
    // still win.
    QFETCH(QString, how);
    WorkFolder folder;
    folder.writeSettings({"[Main]", "Main_Panel = 1", "AutoOpen_Port = 0"});
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    MainWindow* w = run.window();
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QCOMPARE(w->currentTab(), int(MainWindow::kTerminal));
    QLineEdit* commandLine = run.app.terminalTab()->commandLine();
    // Focus is handed over through the event loop, so this waits for it. Without the focus in the
    // command line there would be no contest for the key and the test would prove nothing.
    QTRY_COMPARE(QApplication::focusWidget(), commandLine);
    commandLine->setText("typed, not sent");
    // Cut needs a selection. If nothing were selected, Ctrl+X could go to the line edit and still
    // leave the text unchanged, and the check at the end would miss it.
    commandLine->selectAll();
    w->selectTab(MainWindow::kTerminal);

    closeBy(w, how);

    QVERIFY(run.app.isShutDown());
    QVERIFY(!w->isVisible());
    QCOMPARE(folder.settingsValue("Main", "Main_Panel"), QString("1"));
    // Nothing was cut from the command line on the way out.
    QCOMPARE(commandLine->text(), QString("typed, not sent"));
    // The clipboard may hold anything from before the test, so it is only checked not to hold the
    // typed text.
    QVERIFY(QGuiApplication::clipboard()->text() != "typed, not sent");
    // Cut is still offered by the command line's own menu.
    std::unique_ptr<QMenu> menu(commandLine->createStandardContextMenu());
    // The "&" that marks the shortcut letter is dropped before comparing, and only the start of
    // the text counts, because the entry may show its key after the name. The entry is enabled
    // only with a selection, so this also shows that the selected text is still there.
    bool cutOffered = false;
    for (QAction* a : menu->actions())
        cutOffered = cutOffered || (a->text().remove('&').startsWith("Cut") && a->isEnabled());
    QVERIFY(cutOffered);
}

void AppStartupTest::failedSaveIsReportedAndTheWindowStillCloses()
{
    WorkFolder folder;
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    run.window()->show();
    // Something that is not a file where the settings file should be: the
    // save cannot replace it.
    QVERIFY(QDir(folder.dir()).mkdir("Sondeck.ini"));
    // The trailing slash makes the path match a folder and not a plain file, which confirms the
    // obstacle is in place before the save is tried.
    QVERIFY(QFile::exists(folder.path("Sondeck.ini/")));
    run.window()->close();
    // One warning, not one per attempt. The save fails, yet the window is gone and the shut-down
    // complete, so a settings file that cannot be written does not keep the user in the program.
    QCOMPARE(run.boxes.warnings.size(), 1);
    QVERIFY(run.boxes.warnings.first().startsWith("The settings could not be saved."));
    QVERIFY(run.boxes.warnings.first().contains("Sondeck.ini"));
    QVERIFY(!run.window()->isVisible());
    QVERIFY(run.app.isShutDown());
    QVERIFY(QFileInfo(folder.path("Sondeck.ini")).isDir());
}

void AppStartupTest::latin1SettingsFileKeepsEverySettingThroughStartAndExit()
{
    WorkFolder folder;
    PtyBank ptys;
    PtyPair* pty = ptys.add();
    QVERIFY2(pty, "a pseudo-terminal is needed");
    // One Latin-1 byte ("\u00e4" in a log file name) among the user's settings.
    const QByteArray before = "[Main]\r\nMain_Panel = 2\r\nCOM_Port = COM4\r\nCommand_History = v|g3B|\r\n"
                              "[Data]\r\nLog_Filename = Fahrt M\xE4rz.txt\r\n[Ports]\r\nCOM4 = " +
                              pty->slavePath().toLocal8Bit() + "\r\n";
    {
        // Written byte by byte as it stands, since the point is a lone 0xE4, which is not valid
        // UTF-8. The inner block closes the file, so all of it is on disk before start-up reads
        // it.
        QFile f(folder.path("Sondeck.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    QVERIFY2(run.boxes.warnings.isEmpty(), qPrintable(run.boxes.warnings.join("\n")));
    QCOMPARE(run.window()->currentTab(), int(MainWindow::kTables));
    // The file has no AutoOpen_Port line, so the default, on, applies and the remembered COM4 is
    // opened. That needs both the "[Main]" and the "[Ports]" lines to have been read despite the
    // odd byte between them.
    QVERIFY(run.app.link().isOpen());
    QCOMPARE(run.app.link().linkPortName(), QString("COM4"));
    run.window()->close();

    QVERIFY(!QFile::exists(folder.path("Sondeck.ini.bad")));
    QFile f(folder.path("Sondeck.ini"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Compared as raw bytes. Decoding the text first could turn the odd byte into something else
    // on both sides and hide a change.
    const QByteArray after = f.readAll();
    QVERIFY(after.contains("Log_Filename = Fahrt M\xE4rz.txt\r\n"));
    QVERIFY(after.contains("COM_Port = COM4\r\n"));
    QVERIFY(after.contains("Command_History = v|g3B|"));
    QVERIFY(after.contains("COM4 = " + pty->slavePath().toLocal8Bit()));
    QVERIFY(after.contains("Main_Panel = 2\r\n"));
}

// Checks that closing the window ends a wait that has no time limit of its own. The wait runs in a
// second thread, because in this one it would block the close that is meant to end it.
void AppStartupTest::shutDownWakesAWaitingProcedure()
{
    WorkFolderWithPort folder;
    PtyPair* pty = folder.pty();
    QVERIFY2(pty, "a pseudo-terminal is needed");
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    QVERIFY(run.app.link().isOpen());

    // A procedure waiting without limit for a reply that never comes.
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread procedure([&] {
        run.app.link().waitByte(Deadline::never());
        finished.set_value();
    });
    // Shows that the thread was still waiting after 50 ms. Had it already returned for some other
    // reason, being "woken" later would mean nothing.
    const bool doneEarly = done.wait_for(50ms) == std::future_status::ready;
    run.window()->close();
    const bool woken = done.wait_for(5s) == std::future_status::ready;
    if (!woken)
        run.app.link().requestAbort();  // let the thread end before failing
    // The results are kept in variables and checked after the join. A failed QVERIFY returns from
    // the function at once, and destroying a thread that is still joinable ends the whole test
    // program.
    procedure.join();
    QVERIFY(!doneEarly);
    QVERIFY2(woken, "the shut-down left a procedure waiting");
}

void AppStartupTest::optionEntriesActOnTheLink()
{
    // Advanced mode is on because the baud rate and loopback entries used below belong to the
    // advanced block of the menu.
    WorkFolderWithPort folder({"Advanced_Mode = 1"});
    PtyPair* pty = folder.pty();
    QVERIFY2(pty, "a pseudo-terminal is needed");
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    QVERIFY(run.app.link().isOpen());
    QCOMPARE(outputSpeed(*pty), speed_t(B19200));

    // "1200 baud" changes the open port's speed at once, and back.
    MainWindow* w = run.window();
    w->optionAction("LSS_Baud")->trigger();
    QVERIFY(run.app.settings().options().isOn(Option::LssBaud));
    // The record flips at once, but the speed of the device is polled, as the change need not have
    // reached the port when trigger() returns.
    QTRY_COMPARE_WITH_TIMEOUT(outputSpeed(*pty), speed_t(B1200), 5000);
    w->optionAction("LSS_Baud")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(outputSpeed(*pty), speed_t(B19200), 5000);

    // Loopback: what is put comes back without leaving the computer.
    w->optionAction("Emulate_Loopback")->trigger();
    QVERIFY(run.app.link().loopback());
    run.app.link().putByte(0x5A);
    QCOMPARE(run.app.link().bytesWaiting(), 1);
    // A full ring says so in one notice box, not one per byte.
    for (int i = 0; i < 70; ++i)
        run.app.link().putByte(uint8_t(i));
    // 1 byte from before and 70 from the loop make 71; the ring keeps 63, so 8 are refused. Those
    // 8 refusals must lead to the single notice checked next.
    QCOMPARE(run.app.link().bytesWaiting(), 63);
    QTRY_COMPARE_WITH_TIMEOUT(run.boxes.notices, QStringList{"No buffer space for Tx characters"}, 5000);
    // Leaves time for further notices to arrive, so that the count after it would catch a second
    // box.
    QTest::qWait(50);
    QCOMPARE(run.boxes.notices.size(), 1);
    w->optionAction("Emulate_Loopback")->trigger();
    QVERIFY(!run.app.link().loopback());

    // An ordinary option only flips its record and check mark.
    QVERIFY(run.app.settings().options().isOn(Option::SmartCmds));
    w->optionAction("Smart_Cmds")->trigger();
    QVERIFY(!run.app.settings().options().isOn(Option::SmartCmds));
    QVERIFY(!w->optionAction("Smart_Cmds")->isChecked());
}

void AppStartupTest::helpAndAboutTexts_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::newRow("plain") << false;
    QTest::newRow("advanced mode") << true;
}

void AppStartupTest::helpAndAboutTexts()
{
    QFETCH(bool, advanced);
    WorkFolder folder;
    folder.writeSettings({"[Main]", QStringLiteral("Advanced_Mode = %1").arg(advanced ? 1 : 0)});
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    const QList<QAction*> help = run.window()->helpMenu()->actions();
    // The entries are taken by position: the guide must stay first in the Help menu and "About"
    // last.
    help.first()->trigger();  // "Help ..."
    help.last()->trigger();   // "About"
    QString about = " Sondeck (Beta 6it) \r\n\r\n Emulator 0.9e \r\n Command Processor 0.4e \r\n Data Viewer 0.8d ";
    if (advanced)
        about += "\r\n ETAS Lambda 0.8 ";
    // A single notice, though two entries were triggered: the About text uses a box and the guide
    // does not. In advanced mode the text has one more line at its end.
    QCOMPARE(run.boxes.notices, QStringList{about});

    // "Help ..." opens the user guide in a window of the program, built in.
    HelpWindow* guide = HelpWindow::current();
    QVERIFY(guide != nullptr);
    QVERIFY(guide->isVisible());
    const QString shown = guide->browser()->toPlainText();
    for (const char* heading : {"Sondeck user guide", "General tab", "Re-Flash tab", "Rescue re-flash", "sondeck-cli",
                                "Ports and permissions", "Files"})
        QVERIFY2(shown.contains(QLatin1String(heading)), heading);
    QVERIFY(!shown.contains(QStringLiteral("coming in the next release")));
    // Asked again: the same window, not a second one.
    help.first()->trigger();
    // The pointers are compared, so a second window with the same content would fail here.
    QCOMPARE(HelpWindow::current(), guide);
    guide->close();
}

void AppStartupTest::terminalFontIsChosenAndSaved()
{
    WorkFolder folder;
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    QCOMPARE(run.app.fonts().terminal.family(), QStringLiteral("Verdana"));
    QCOMPARE(run.app.fonts().terminal.pointSize(), 9);

    // Taken by position, as the last entry of the menu; the text check after it keeps a new entry
    // at the end from being used by mistake.
    QAction* fontEntry = run.window()->optionsMenu()->actions().last();
    QCOMPARE(fontEntry->text(), QStringLiteral("Terminal Font ..."));

    // Cancelled: nothing changes.
    QSignalSpy changed(&run.app, &AppController::terminalFontChanged);
    // No font answer has been set yet, which the recording boxes treat as a cancelled dialog. They
    // still note the font the dialog was opened with, and that must be the current one.
    fontEntry->trigger();
    QCOMPARE(run.boxes.fontsOffered.size(), 1);
    QCOMPARE(run.boxes.fontsOffered.first().family(), QStringLiteral("Verdana"));
    QCOMPARE(changed.count(), 0);

    QFont chosen(QStringLiteral("DejaVu Sans Mono"));
    chosen.setPointSize(11);
    chosen.setBold(true);
    chosen.setUnderline(true);
    run.boxes.fontAnswer = chosen;
    fontEntry->trigger();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(run.app.fonts().terminal.family(), QStringLiteral("DejaVu Sans Mono"));
    run.window()->close();
    QCOMPARE(folder.settingsValue("Main", "Data_Font_Face"), QString("DejaVu Sans Mono"));
    QCOMPARE(folder.settingsValue("Main", "Data_Font_Size"), QString("11"));
    QCOMPARE(folder.settingsValue("Main", "Data_Font_Flags"), QString("260"));  // bold 256 + underlined 4
}

void AppStartupTest::droppingTheChooserDownRelistsAndChoosingOpens()
{
    WorkFolder folder;
    PtyBank ptys;
    PtyPair* first = ptys.add();
    // This pty exists from the beginning but has no name in the settings, so it cannot be listed
    // until the test maps it.
    PtyPair* later = ptys.add();
    QVERIFY2(first && later, "pseudo-terminals are needed");
    folder.writeSettings({"[Main]", "AutoOpen_Port = 0", "[Ports]", "COM1 = " + first->slavePath()});
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    MainWindow* w = run.window();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    PortChooser* chooser = w->generalTab()->portChooser();
    QVERIFY(chooser->findText("COM1") >= 0);
    QCOMPARE(chooser->findText("COM8"), -1);
    QVERIFY(run.fb()->fieldText(0).startsWith("COM port count = "));

    // A device mapped while Sondeck runs shows up when the list drops down,
    // with its device path as the entry's tool tip.
    run.app.settings().portMap().set("COM8", later->slavePath());
    chooser->showPopup();
    // Looked up after the list has dropped down, because that is when it is rebuilt. The index
    // holds just as long as the list is not built again.
    const int index = chooser->findText("COM8");
    QVERIFY(index >= 0);
    QVERIFY(chooser->itemData(index, Qt::ToolTipRole).toString().startsWith(later->slavePath()));
    chooser->hidePopup();

    // Choosing it opens it and the title names it.
    chooser->setCurrentIndex(index);
    // QComboBox sends activated() when the user picks an entry, not when code sets the index, so
    // the test sends it itself to stand for the user's choice.
    emit chooser->activated(index);
    QVERIFY(run.app.link().isOpen());
    QCOMPARE(run.app.link().linkPortName(), QStringLiteral("COM8"));
    QCOMPARE(w->windowTitle(), QStringLiteral(" Sondeck (Beta 6it)  COM8 T6B"));
    QCOMPARE(w->generalTab()->portDetails(), later->slavePath() + "  (pseudo-terminal)");
    run.app.link().sendLine("v");
    QCOMPARE(later->read(2, 5s), QByteArray("v\r"));
}

// The beat is a repeated tick that runs while something is connected to it. The test follows it
// from idle, through a listener that comes and goes, to one connected before start-up.
void AppStartupTest::beatRunsWhileSomethingListens()
{
    WorkFolder folder;
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    QCoreApplication::processEvents();
    QVERIFY(!run.window()->beatRunning());  // idle: nothing wakes the program

    // Serves as the context of the connection: deleting it breaks the connection to the lambda,
    // which is how the listener goes away further down.
    auto* listener = new QObject;
    int ticks = 0;
    connect(&run.app, &AppController::tick, listener, [&] { ++ticks; });
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, 5000);
    QVERIFY(run.window()->beatRunning());

    delete listener;
    QTRY_VERIFY_WITH_TIMEOUT(!run.window()->beatRunning(), 5000);
    // The count is taken once the beat has stopped and must be the same 50 ms later, so it is the
    // ticks themselves that have ended and not just the flag.
    const int after = ticks;
    QTest::qWait(50);
    QCOMPARE(ticks, after);

    // A listener from before start-up gets the beat from its end on.
    Run early;
    int earlyTicks = 0;
    // Declared after the Run, so it is destroyed first and its connection is gone before the
    // program object is.
    QObject holder;
    connect(&early.app, &AppController::tick, &holder, [&] { ++earlyTicks; });
    QCoreApplication::processEvents();
    QCOMPARE(earlyTicks, 0);
    QVERIFY(early.app.start(folder.dir()));
    QTRY_VERIFY_WITH_TIMEOUT(earlyTicks >= 1, 5000);
    early.window()->close();  // shut-down ends it
    QVERIFY(!early.window()->beatRunning());
}

void AppStartupTest::receivedBytesReachTheTerminalSink()
{
    WorkFolderWithPort folder;
    PtyPair* pty = folder.pty();
    QVERIFY2(pty, "a pseudo-terminal is needed");
    Run run;
    QByteArray received;
    int largestBatch = 0;
    QVERIFY(run.app.start(folder.dir()));
    QVERIFY(run.app.link().isOpen());
    // In place of the Terminal tab, which start-up made the sink.
    run.app.setTerminalSink([&](const QByteArray& bytes) {
        received += bytes;
        largestBatch = std::max(largestBatch, int(bytes.size()));
    });

    QVERIFY(pty->write("> 1234\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("> 1234\r\n"), 5000);
    // "> 1234" and the two line-end bytes make 8.
    QCOMPARE(run.app.bytesReceived(), qint64(8));

    // While a procedure owns the link, the bytes stay for it.
    run.app.link().rxSuspended = 1;
    // Four bytes that must stay in the link. The wait for bytesWaiting() shows that they have
    // arrived, so the unchanged size of "received" means they were held back and not merely late.
    QVERIFY(pty->write("E1\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(run.app.link().bytesWaiting(), 4, 5000);
    QTest::qWait(100);  // several beats
    QCOMPARE(run.app.link().bytesWaiting(), 4);
    QCOMPARE(received.size(), 8);
    run.app.link().rxSuspended = 0;
    // The 8 bytes from before and the 4 that were held: nothing is lost while the link is
    // suspended.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 12, 5000);
    QVERIFY(received.endsWith("E1\r\n"));

    // A flood arrives whole, in batches the window can take in one go.
    QByteArray flood;
    // A repeating run of digits, so a piece that is lost, doubled or out of place shows up in the
    // comparison of the size or of the content.
    for (int i = 0; i < 20000; ++i)
        flood.append(char('0' + i % 10));
    run.app.link().rxSuspended = 1;
    QVERIFY(pty->write(flood));
    // The whole flood is gathered before the link is released. If it came in bit by bit, each
    // batch might be small by chance and the limit on a batch would not be put to the test.
    QTRY_COMPARE_WITH_TIMEOUT(run.app.link().bytesWaiting(), int(flood.size()), 10000);
    run.app.link().rxSuspended = 0;
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 12 + flood.size(), 10000);
    QVERIFY(received.endsWith(flood));
    QVERIFY(largestBatch <= AppController::kMaxBytesPerRender);
}

void AppStartupTest::unpluggedAdapterIsReportedOnce()
{
    WorkFolderWithPort folder;
    PtyPair* pty = folder.pty();
    QVERIFY2(pty, "a pseudo-terminal is needed");
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    QVERIFY(run.app.link().isOpen());
    const int beepsBefore = run.boxes.beeps;

    // Closing the master side hangs up the slave, which is what the program meets when an adapter
    // is pulled out.
    pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(run.fb()->alertShown(), 5000);
    QVERIFY(run.fb()->fieldText(0).contains("COM1"));
    QVERIFY(!run.app.link().isOpen());
    // Time for the loss to be noticed again. One beep more than before shows that it is reported
    // once and not on every look at the port.
    QTest::qWait(200);
    QCOMPARE(run.boxes.beeps, beepsBefore + 1);
}

void AppStartupTest::titleNamesThePortOnlyWhileItIsOpen()
{
    WorkFolder folder;
    PtyBank ptys;
    PtyPair* free = ptys.add();
    PtyPair* held = ptys.add();
    QVERIFY2(free && held, "pseudo-terminals are needed");
    folder.writeSettings({"[Main]", "AutoOpen_Port = 0", "[Ports]", "COM1 = " + free->slavePath(),
                          "COM2 = " + held->slavePath()});
    // Another Sondeck holds COM2's device.
    SerialPort holder;
    // The device is held under another name, COM5, while the program knows it as COM2: what makes
    // it busy is the device and not the name. The holder is declared before the Run and so keeps
    // it for the whole test.
    QVERIFY(holder.openDevice(held->slavePath(), "COM5", false));

    Run run;
    QVERIFY(run.app.start(folder.dir()));
    MainWindow* w = run.window();
    PortChooser* chooser = w->generalTab()->portChooser();
    // Does what a user does in the list, with activated() sent by hand as setCurrentIndex() does
    // not send it. A failed check in here leaves only the lambda; the test is marked as failed but
    // goes on after the call.
    const auto choose = [&](const QString& name) {
        const int index = chooser->findText(name);
        QVERIFY2(index >= 0, qPrintable(name));
        chooser->setCurrentIndex(index);
        emit chooser->activated(index);
    };
    // The General tab's model (the data file's first controller) is named
    // from the start.
    const QString bare = QStringLiteral(" Sondeck (Beta 6it)   T6B");
    const QString withCom1 = QStringLiteral(" Sondeck (Beta 6it)  COM1 T6B");
    QCOMPARE(w->windowTitle(), bare);

    // A port that cannot be opened is not named.
    choose("COM2");
    QVERIFY(!run.app.link().isOpen());
    QVERIFY2(run.fb()->fieldText(0).contains("busy"), qPrintable(run.fb()->fieldText(0)));
    QCOMPARE(w->windowTitle(), bare);

    choose("COM1");
    QVERIFY(run.app.link().isOpen());
    QCOMPARE(w->windowTitle(), withCom1);

    // Choosing a port closes the open one, even when the new one fails.
    choose("COM2");
    // COM1 was open and COM2 is still busy, so the user is left with no port at all; the program
    // does not go back to the one it had.
    QVERIFY(!run.app.link().isOpen());
    QCOMPARE(w->windowTitle(), bare);

    // A lost port leaves the title.
    choose("COM1");
    QCOMPARE(w->windowTitle(), withCom1);
    free->closeMaster();
    // The loss is found while the event loop runs, so both the link and the title are polled
    // instead of being compared right after the close.
    QTRY_VERIFY_WITH_TIMEOUT(!run.app.link().isOpen(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), bare, 5000);
    QVERIFY2(run.fb()->fieldText(0).contains("COM1"), qPrintable(run.fb()->fieldText(0)));

    // The model chosen on the General tab stays in the title without a port.
    run.app.setDeviceName(QStringLiteral("RV22"));
    // The title follows the new model at once, without a pass through the event loop.
    QCOMPARE(w->windowTitle(), QStringLiteral(" Sondeck (Beta 6it)   RV22"));
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// meta-object code, required here because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_MAIN(AppStartupTest)
#include "app_startup_test.moc"
