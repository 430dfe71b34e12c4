// The main window on its own: menus, tabs, status bar, resizing, "Save",
// closing, and the COM port chooser.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <thread>

#include "app/general_tab.h"
#include "app/main_window.h"
#include "display/display_config_tab.h"
#include "display/display_config_wiring.h"
#include "display/display_sources_panel.h"
#include "gui/ui_feedback.h"
#include "tests/support/app_fixture.h"

using namespace sondeck;
using sondeck::test::addWaysToClose;
using sondeck::test::closeBy;
using sondeck::test::entryTexts;
using sondeck::test::RecordingBoxes;

namespace {

// Grabs the bar as it is drawn and reads one pixel at half height near the right edge. The result
// depends on the style in use, so the test that needs the normal colour samples it first and
// compares later samples with that one. The window has to be shown and exposed before the call.
QColor barColour(MainWindow& w)
{
    // What is painted, not what was asked for: a pixel of the bar beside the
    // fields' text.
    const QImage image = w.statusBar()->grab().toImage();
    // The width and height come from the grabbed image, so the 30 columns are counted in the
    // image's own pixels, which on a scaled screen are smaller than the widget's units.
    return image.pixelColor(image.width() - 30, image.height() / 2);
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. The class has no members: each test
// builds what it needs on its own stack, so the order of the tests does not matter.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void openDialogLetsANameWithoutItsSuffixThrough();
    void menusAndEntries();
    void optionEntriesAndTheirCheckMarks();
    void menuEntriesAskForTheirWindows_data();
    void menuEntriesAskForTheirWindows();
    void saveInARunningSondeckWritesTheDisplayConfiguration();
    void sixTabsInOrder();
    void statusBarFields();
    void alertColourStaysUntilNextNormalWrite();
    void statusWritesFromAnotherThreadReachTheBar();
    void resizeShowsSizeAndSpringsBack();
    void saveActsOnlyOnDisplayConfig_data();
    void saveActsOnlyOnDisplayConfig();
    void leavingCalibrateIsAnnounced();
    void exitAndCloseBoxCloseOnce_data();
    void exitAndCloseBoxCloseOnce();
    void titleShowsPortAndDevice();
    void portChooserKeepsTheShownName();
    void portChooserAsksForAFreshListOnDropDown();
    void portChooserReportsTheUsersChoice();
    void boxesShowTheirTitlesAndLines_data();
    void boxesShowTheirTitlesAndLines();
    void screenshotsOfEachTab();
};

// The Command window adds ".ccf" to a name without a dot, whatever the
// pattern: with "Text File (*.txt)" chosen, "prog" typed while only
// "prog.ccf" exists must come back from the dialog, not be refused.
void MainWindowTest::openDialogLetsANameWithoutItsSuffixThrough()
{
    QTemporaryDir dir;
    QFile ccf(dir.filePath(QStringLiteral("prog.ccf")));
    QVERIFY(ccf.open(QIODevice::WriteOnly));
    ccf.close();
    DialogBoxPresenter boxes;
    QWidget parent;
    // The timer is set before the dialog is asked for, because that call returns only when the
    // dialog is done. The zero timeout fires inside the event loop the dialog runs, where it is
    // the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->objectName(), QStringLiteral("openFileToComplete"));
        // This is the object name Qt gives the name field in its own widget-based file dialog, so
        // the lookup needs that dialog and not one drawn by the platform.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name != nullptr);
        name->setText(QStringLiteral("prog"));
        // QFileDialog::accept() is protected. Calling it by name through the meta-object gets past
        // that and runs the same code as the dialog's Open button.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    // An index counted from zero, so 1 is "Text File (*.txt)". It goes in by address and is
    // compared again at the end: taking a name without a suffix must not change the chosen
    // pattern.
    int pattern = 1;
    const QStringList patterns{QStringLiteral("Command File (*.ccf)"), QStringLiteral("Text File (*.txt)"),
                               QStringLiteral("All (*.*)")};
    const std::optional<QString> chosen =
        boxes.openFileNameToComplete(&parent, QStringLiteral("Open Command File"), dir.path() + QLatin1Char('/'), patterns, &pattern);
    QVERIFY(chosen.has_value());
    QCOMPARE(QFileInfo(*chosen).fileName(), QStringLiteral("prog"));
    // The folder was handed over with a slash at its end. Passing both sides through QFileInfo
    // leaves only the folder itself to compare.
    QCOMPARE(QFileInfo(*chosen).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    QCOMPARE(pattern, 1);
}

void MainWindowTest::menusAndEntries()
{
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    QStringList titles;
    for (const QAction* a : w.menuBar()->actions())
        titles << a->text();
    // The blank at the end of each title is part of the text, and the comparison is exact.
    QCOMPARE(titles, (QStringList{"File ", "Options ", "Tools ", "Help "}));
    // entryTexts() gives a separator as "-". The part after the tab is only text shown in the
    // shortcut column, so the key itself is checked separately on the action.
    QCOMPARE(entryTexts(w.fileMenu()), (QStringList{"Save", "-", "Exit\tCtrl+X"}));
    QCOMPARE(w.exitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));
    QCOMPARE(entryTexts(w.toolsMenu()), (QStringList{"Emulator", "Commands from a file"}));
    QCOMPARE(entryTexts(w.helpMenu()), (QStringList{"Help ...", "-", "About"}));
    // A new window has no option entries until buildOptionsMenu() is called, which leaves the
    // separator and the font entry.
    QCOMPARE(entryTexts(w.optionsMenu()), (QStringList{"-", "Terminal Font ..."}));
}

void MainWindowTest::optionEntriesAndTheirCheckMarks()
{
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    // Each entry is a key, the text shown and the first check mark. The second list is the
    // advanced group, which gets a separator of its own: two entries, "-", one entry, "-", font.
    w.buildOptionsMenu({{"A", "Entry A", true}, {"B", "Entry B", false}}, {{"C", "Entry C", true}});
    QCOMPARE(entryTexts(w.optionsMenu()),
             (QStringList{"Entry A", "Entry B", "-", "Entry C", "-", "Terminal Font ..."}));
    QVERIFY(w.optionAction("A")->isChecked());
    QVERIFY(!w.optionAction("B")->isChecked());

    QSignalSpy toggled(&w, &MainWindow::optionToggled);
    // Triggering flips the check mark and announces the key with the new state: B starts
    // unchecked, so the signal carries "B" and true.
    w.optionAction("B")->trigger();
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.at(0).at(0).toString(), QStringLiteral("B"));
    QCOMPARE(toggled.at(0).at(1).toBool(), true);
    QVERIFY(w.optionAction("B")->isChecked());

    // Setting a check mark from outside does not announce a toggle.
    w.setOptionChecked("A", false);
    QVERIFY(!w.optionAction("A")->isChecked());
    QCOMPARE(toggled.count(), 1);

    // Rebuilt without the advanced group: one separator before the font entry.
    w.buildOptionsMenu({{"A", "Entry A", true}}, {});
    QCOMPARE(entryTexts(w.optionsMenu()), (QStringList{"Entry A", "-", "Terminal Font ..."}));
    // A rebuild forgets the old keys: looking up an entry that is no longer in the menu gives
    // null, so a caller has to check the result before using it.
    QVERIFY(!w.optionAction("C"));
}

// The number in the "signal" column is also the index into the array of counters in the test, so
// the rows and the three connections there must keep the same order.
void MainWindowTest::menuEntriesAskForTheirWindows_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("signal");  // 0 emulator, 1 command file, 2 save
    QTest::newRow("Emulator") << "Emulator" << 0;
    QTest::newRow("Commands from a file") << "Commands from a file" << 1;
    QTest::newRow("Save") << "Save" << 2;
}

// Every entry asks for its window (nothing is "not available"); the running
// program's routes are checked where each window is tested.
void MainWindowTest::menuEntriesAskForTheirWindows()
{
    QFETCH(QString, entry);
    QFETCH(int, signal);
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    // Save raises saveDisplayConfigRequested only while this tab is current. On another tab the
    // "Save" row would count nothing.
    w.selectTab(MainWindow::kDisplayConfig);
    QAction* action = nullptr;
    for (QMenu* menu : {w.fileMenu(), w.toolsMenu()})
        for (QAction* a : menu->actions())
            if (a->text() == entry)
                action = a;
    QVERIFY(action);

    int requests[3] = {0, 0, 0};
    connect(&w, &MainWindow::emulatorRequested, this, [&] { ++requests[0]; });
    connect(&w, &MainWindow::commandFileRequested, this, [&] { ++requests[1]; });
    connect(&w, &MainWindow::saveDisplayConfigRequested, this, [&] { ++requests[2]; });
    // A known text is put in field 0 first, so the last check can tell that the entry wrote no
    // message of its own.
    w.feedback()->status(QStringLiteral("!"));
    action->trigger();
    // Checks the other counters as well as the expected one: for "Emulator" the three must read 1,
    // 0, 0, so an entry wired to two signals would fail.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(requests[i], i == signal ? 1 : 0);
    QCOMPARE(w.feedback()->fieldText(0), QStringLiteral("!"));
}

// The window alone asks for Save (above); in a running Sondeck the
// "Display Config" tab takes it and writes its file.
void MainWindowTest::saveInARunningSondeckWritesTheDisplayConfiguration()
{
    sondeck::test::WorkFolder folder;
    // The saved session is the source, so the file field names where to save.
    folder.writeSettings({QStringLiteral("[Main]"), QStringLiteral("AutoOpen_Port = 0"), QStringLiteral("[dConf]"),
                          QStringLiteral("Data_Source = 3")});
    // Declared after the folder, so it is destroyed before it. The settings are already written
    // when start() is given the folder.
    sondeck::test::Run run;
    QVERIFY(run.app.start(folder.dir()));
    run.window()->selectTab(MainWindow::kDisplayConfig);
    const QString path = folder.path(QStringLiteral("conf.sav.hxf"));
    // The name goes straight into the file field, so no file dialog is needed. The same path is
    // then expected in the status text and on disk.
    run.app.displayConfig().tab()->sources()->setFileName(path);
    run.window()->saveAction()->trigger();
    QCOMPARE(run.fb()->fieldText(0), QStringLiteral("Wrote ") + path);
    QVERIFY(QFile::exists(path));
    run.app.shutdown();
}

void MainWindowTest::sixTabsInOrder()
{
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    QStringList titles;
    for (int i = 0; i < w.tabs()->count(); ++i)
        titles << w.tabs()->tabText(i);
    QCOMPARE(titles, (QStringList{"General", "Terminal", "WB Tables", "Re-Flash", "Calibrate", "Display Config"}));
    QVERIFY(qobject_cast<GeneralTab*>(w.tabs()->widget(0)));

    // A tab's own page replaces the empty one under the same title.
    auto* page = new QLabel(QStringLiteral("terminal page"));
    // Standing on a tab behind the replaced one gives the last check its meaning: taking a page
    // out of a QTabWidget and putting one in shifts the indexes after it, and the current tab must
    // still be 2.
    w.selectTab(2);
    w.setTabPage(1, page);
    QCOMPARE(w.tabs()->widget(1), page);
    QCOMPARE(w.tabs()->tabText(1), QStringLiteral("Terminal"));
    QCOMPARE(w.currentTab(), 2);

    w.selectTab(17);  // out of range: "General"
    // The window stood on tab 2, so 0 shows that a bad index really moves to the first tab and is
    // not just ignored.
    QCOMPARE(w.currentTab(), 0);
}

void MainWindowTest::statusBarFields()
{
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    UiFeedback* fb = w.feedback();
    QCOMPARE(fb->fieldText(0), QStringLiteral("!"));
    // Field 0 takes the room the other two leave, and a long message neither
    // widens the window nor is lost: the tool tip has it whole.
    w.resize(1000, 750);
    // The layout settles in the event loop after the resize, so the first width is polled. Once it
    // is right, the other two can be read directly.
    QTRY_COMPARE(fb->fieldLabel(2)->width(), 90);
    QCOMPARE(fb->fieldLabel(1)->width(), 90);
    // With the window 1000 wide and two fields of 90, the limit is 1000 - 180 - 60 = 760. The 60
    // allows for margins and gaps, and the real width is printed on failure.
    QVERIFY2(fb->fieldLabel(0)->width() > 1000 - 2 * 90 - 60, qPrintable(QString::number(fb->fieldLabel(0)->width())));
    const QString longText = QStringLiteral("Wrote 252 byte(s) to the display, each read back and compared: ") +
                             QString(200, QLatin1Char('x'));
    fb->status(longText);
    QCOMPARE(fb->fieldLabel(0)->toolTip(), longText);
    fb->setField(1, QStringLiteral("narrowband.ipx"));
    QCOMPARE(fb->fieldLabel(1)->toolTip(), QStringLiteral("narrowband.ipx"));
    // Fields 1 and 2 grow to show a short text whole.
    QTRY_VERIFY(fb->fieldLabel(1)->width() >= fb->fieldLabel(1)->fontMetrics().horizontalAdvance(QStringLiteral("narrowband.ipx")));
    // Emptying the field lets it shrink back to 90, which the check in the small window below
    // relies on.
    fb->setField(1, QString());

    // The smallest window has less room than the three widths: the last field
    // gives way, none overlaps another.
    w.resize(425, 540);
    QTRY_COMPARE(w.width(), 425);
    // The lower limits add up to 200 + 90 + 30 = 320, which leaves 105 of the 425 for gaps and
    // margins.
    QVERIFY(fb->fieldLabel(0)->width() >= 200);
    QCOMPARE(fb->fieldLabel(1)->width(), 90);
    QVERIFY(fb->fieldLabel(2)->width() >= 30);
    // QRect::right() is the last column inside the rectangle, so a label starting at 0 and 200
    // wide ends at 199. A neighbour starting at 200 touches it and passes, while one starting at
    // 199 fails.
    for (int i = 0; i < 2; ++i)
        QVERIFY(fb->fieldLabel(i)->geometry().right() < fb->fieldLabel(i + 1)->geometry().left());
    QVERIFY(fb->fieldLabel(2)->geometry().right() < w.statusBar()->width());
}

void MainWindowTest::alertColourStaysUntilNextNormalWrite()
{
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    UiFeedback* fb = w.feedback();
    // Sampled before the alert, because the normal colour belongs to the style and is not a fixed
    // value. The check after it makes sure the two colours differ; otherwise the comparisons below
    // would prove nothing.
    const QColor normal = barColour(w);
    QVERIFY(normal != alertColour());

    fb->alert(QStringLiteral("COM4 not available!"));
    QCOMPARE(fb->fieldText(0), QStringLiteral("COM4 not available!"));
    QCOMPARE(boxes.beeps, 1);
    QVERIFY(fb->alertShown());
    QCOMPARE(barColour(w), alertColour());

    // Fields 1 and 2 leave the colour alone.
    fb->setField(1, QStringLiteral("v"));
    fb->setField(2, QStringLiteral("1.23"));
    QCOMPARE(barColour(w), alertColour());
    QCOMPARE(fb->fieldText(1), QStringLiteral("v"));
    QCOMPARE(fb->fieldText(2), QStringLiteral("1.23"));

    // A normal write to field 0 is what ends an alert: it replaces the text, clears the flag and
    // brings back the sampled colour in one call.
    fb->status(QStringLiteral("Opening COM3"));
    QCOMPARE(fb->fieldText(0), QStringLiteral("Opening COM3"));
    QVERIFY(!fb->alertShown());
    QCOMPARE(barColour(w), normal);
    QCOMPARE(boxes.beeps, 1);  // a normal write does not beep
}

void MainWindowTest::statusWritesFromAnotherThreadReachTheBar()
{
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    UiFeedback* fb = w.feedback();
    std::thread worker([fb] {
        fb->setField(2, QStringLiteral("write"));
        fb->alert(QStringLiteral("from a worker"));
    });
    // Joining first means both calls have returned while the GUI thread has not yet run its event
    // loop. The old "!" must therefore still be there, whatever the timing of the two threads.
    worker.join();
    // Nothing is touched on the worker's thread; the GUI thread applies it.
    QCOMPARE(fb->fieldText(0), QStringLiteral("!"));
    QTRY_COMPARE_WITH_TIMEOUT(fb->fieldText(0), QStringLiteral("from a worker"), 5000);
    // Needs no wait of its own: the worker wrote this field before it raised the alert, and the
    // alert has already arrived.
    QCOMPARE(fb->fieldText(2), QStringLiteral("write"));
    QVERIFY(fb->alertShown());
    QCOMPARE(boxes.beeps, 1);
}

void MainWindowTest::resizeShowsSizeAndSpringsBack()
{
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.minimumSize(), QSize(425, 540));

    w.resize(600, 700);
    // Read straight after resize() without running the event loop, so the size must be written
    // while the resize is handled. The trailing blanks are part of the expected text.
    QCOMPARE(w.feedback()->fieldText(1), QStringLiteral("600 x 700     "));

    // A window manager that ignores the minimum lets the window get smaller:
    // it shows the size, then springs back to the minimum in each direction
    // that was too small.
    w.setMinimumSize(0, 0);
    w.resize(300, 600);
    QCOMPARE(w.size(), QSize(300, 600));
    QCOMPARE(w.feedback()->fieldText(1), QStringLiteral("300 x 600     "));
    // Only the width was too small: 300 becomes 425, while 600 is above 540 and stays. The
    // spring-back comes later from the event loop, which is why the small size could be seen
    // first. The next case is the reverse, with 100 becoming 540 and the width of 500 kept.
    QTRY_COMPARE_WITH_TIMEOUT(w.size(), QSize(425, 600), 5000);
    QCOMPARE(w.feedback()->fieldText(1), QStringLiteral("425 x 600     "));

    w.resize(500, 100);
    QTRY_COMPARE_WITH_TIMEOUT(w.size(), QSize(500, 540), 5000);
}

void MainWindowTest::saveActsOnlyOnDisplayConfig_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("saves");
    const char* names[] = {"General", "Terminal", "WB Tables", "Re-Flash", "Calibrate", "Display Config"};
    // The index is the tab that gets selected and the name only labels the row, so the names must
    // stand in tab order. Two tabs can save: kDisplayConfig and kTables.
    for (int i = 0; i < 6; ++i)
        QTest::newRow(names[i]) << i << (i == MainWindow::kDisplayConfig || i == MainWindow::kTables);
}

void MainWindowTest::saveActsOnlyOnDisplayConfig()
{
    QFETCH(int, tab);
    QFETCH(bool, saves);
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    QSignalSpy saved(&w, &MainWindow::saveDisplayConfigRequested);
    QSignalSpy savedTable(&w, &MainWindow::saveTableRequested);
    w.selectTab(tab);
    w.saveAction()->trigger();
    // Both signals are counted on every tab, so a Save on kTables that also asked for the display
    // configuration would fail. On the other four tabs neither signal may come.
    QCOMPARE(saved.count(), tab == MainWindow::kDisplayConfig ? 1 : 0);
    QCOMPARE(savedTable.count(), tab == MainWindow::kTables ? 1 : 0);
    QCOMPARE(w.saveAction()->isEnabled(), saves);
}

void MainWindowTest::leavingCalibrateIsAnnounced()
{
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    QSignalSpy left(&w, &MainWindow::leftCalibrateTab);
    QSignalSpy switched(&w, &MainWindow::tabSwitched);
    w.selectTab(MainWindow::kTables);
    w.selectTab(MainWindow::kCalibrate);
    // Entering the tab is not leaving it, so nothing is announced until the next switch.
    QCOMPARE(left.count(), 0);
    w.selectTab(MainWindow::kGeneral);
    QCOMPARE(left.count(), 1);
    QCOMPARE(switched.count(), 3);
    // tabSwitched carries the tab left and then the tab entered. The enum values are cast because
    // QCOMPARE wants the same type on both sides.
    QCOMPARE(switched.last().at(0).toInt(), int(MainWindow::kCalibrate));
    QCOMPARE(switched.last().at(1).toInt(), int(MainWindow::kGeneral));
}

void MainWindowTest::exitAndCloseBoxCloseOnce_data()
{
    addWaysToClose();
}

void MainWindowTest::exitAndCloseBoxCloseOnce()
{
    // The column comes from addWaysToClose(), and closeBy() understands its values. A new way to
    // close is added there and not in this test.
    QFETCH(QString, how);
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Started so that the later check means something: a beat that had never run would also count
    // as not running.
    w.startBeat();
    QSignalSpy closing(&w, &MainWindow::closing);
    closeBy(&w, how);
    QCOMPARE(closing.count(), 1);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.beatRunning());
    w.close();  // a second close does not run the shut-down again
    QCOMPARE(closing.count(), 1);
}

void MainWindowTest::titleShowsPortAndDevice()
{
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    QCOMPARE(w.windowTitle(), QStringLiteral(" Sondeck (Beta 6it) "));
    w.refreshTitle(QStringLiteral("COM3"), QStringLiteral("T6B"));
    // The port and device are added to the plain title, which already ends in a blank, with a
    // blank of their own. That gives the two blanks before "COM3".
    QCOMPARE(w.windowTitle(), QStringLiteral(" Sondeck (Beta 6it)  COM3 T6B"));
}

void MainWindowTest::portChooserKeepsTheShownName()
{
    PortChooser chooser;
    QCOMPARE(chooser.toolTip(), QStringLiteral("Select the COM port the WB unit is connected to"));
    chooser.setPorts({{"COM1", "/dev/ttyS0", ""}, {"COM3", "/dev/ttyUSB0", "FT232R USB UART"}});
    QCOMPARE(chooser.count(), 2);
    // An entry is a name, a device path and a description. The tool tip is the path, then two
    // blanks and the description in brackets, or the path alone when the description is empty.
    QCOMPARE(chooser.itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyUSB0  (FT232R USB UART)"));
    QCOMPARE(chooser.itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyS0"));

    // Exact match only: case matters.
    QVERIFY(!chooser.showPortName(QStringLiteral("com3")));
    QCOMPARE(chooser.currentIndex(), -1);
    // A name that is not in the list is refused as a selection but still kept as the shown port,
    // so portName() and currentIndex() can disagree. Code that needs the port should not go by the
    // index.
    QCOMPARE(chooser.portName(), QStringLiteral("com3"));
    QVERIFY(chooser.showPortName(QStringLiteral("COM3")));
    QCOMPARE(chooser.currentIndex(), 1);

    // A rebuilt list keeps the shown port, at its new position or as a name
    // without an entry when it has gone.
    chooser.setPorts({{"COM2", "/dev/ttyACM0", ""}, {"COM3", "/dev/ttyUSB0", ""}, {"COM5", "/dev/ttyUSB1", ""}});
    QCOMPARE(chooser.currentText(), QStringLiteral("COM3"));
    chooser.setPorts({{"COM2", "/dev/ttyACM0", ""}});
    QCOMPARE(chooser.currentIndex(), -1);
    QCOMPARE(chooser.portName(), QStringLiteral("COM3"));
    QCOMPARE(chooser.placeholderText(), QStringLiteral("COM3"));
    // The kept name is matched again on each new list, so a port that comes back is selected
    // without another call to showPortName().
    chooser.setPorts({{"COM3", "/dev/ttyUSB0", ""}});
    QCOMPARE(chooser.currentText(), QStringLiteral("COM3"));
}

void MainWindowTest::portChooserAsksForAFreshListOnDropDown()
{
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PortChooser* chooser = w.generalTab()->portChooser();
    // Starts at a value no list can have: 0 afterwards proves both that the signal came and that
    // the list was still empty then.
    int countWhenAsked = -1;
    // The owner rebuilds the list while being asked; the popup shows it.
    connect(chooser, &PortChooser::aboutToDropDown, chooser, [&] {
        countWhenAsked = chooser->count();
        chooser->setPorts({{"COM1", "/dev/ttyS0", ""}, {"COM7", "/dev/pts/9", "pseudo-terminal"}});
    });
    // QComboBox opens no popup for an empty list, so the signal has to come before the base class
    // looks at the entries. Asked any later, the popup would stay shut here.
    chooser->showPopup();
    QCOMPARE(countWhenAsked, 0);
    QCOMPARE(chooser->count(), 2);
    QVERIFY(chooser->view()->isVisible());
    chooser->hidePopup();
}

void MainWindowTest::portChooserReportsTheUsersChoice()
{
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    w.show();
    GeneralTab* tab = w.generalTab();
    PortChooser* chooser = tab->portChooser();
    chooser->setPorts({{"COM1", "/dev/ttyS0", ""}, {"COM3", "/dev/ttyUSB0", "FT232R USB UART"}});
    chooser->showPortName(QStringLiteral("COM1"));
    QCOMPARE(tab->portDetails(), QStringLiteral("/dev/ttyS0"));

    QSignalSpy chosen(chooser, &PortChooser::portChosen);
    chooser->setFocus();
    // A key press stands for the user's choice: Down moves from COM1 to the next entry, COM3, and
    // must be reported once, with its name.
    QTest::keyClick(chooser, Qt::Key_Down);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("COM3"));
    QCOMPARE(chooser->portName(), QStringLiteral("COM3"));
    QCOMPARE(tab->portDetails(), QStringLiteral("/dev/ttyUSB0  (FT232R USB UART)"));

    // Setting the list or the name from the program is not a choice.
    chooser->setPorts({{"COM3", "/dev/ttyUSB0", ""}});
    chooser->showPortName(QStringLiteral("COM9"));
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(tab->portDetails(), QStringLiteral("not available"));
}

void MainWindowTest::boxesShowTheirTitlesAndLines_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("press");  // the button pressed
    QTest::addColumn<bool>("answer");
    // The answer for a notice and a warning is false because those calls return nothing and the
    // test's result keeps its first value. Their titles are set by the presenter, while the
    // question is given its title by the caller.
    QTest::newRow("notice") << "notice" << "Sondeck Notice!" << int(QMessageBox::Information)
                            << int(QMessageBox::Ok) << false;
    QTest::newRow("warning") << "warning" << "Sondeck" << int(QMessageBox::Warning) << int(QMessageBox::Ok)
                             << false;
    QTest::newRow("question, Yes") << "question" << "RON can be saved" << int(QMessageBox::Question)
                                   << int(QMessageBox::Yes) << true;
    QTest::newRow("question, No") << "question" << "RON can be saved" << int(QMessageBox::Question)
                                  << int(QMessageBox::No) << false;
}

void MainWindowTest::boxesShowTheirTitlesAndLines()
{
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(int, press);
    QFETCH(bool, answer);
    // "\r\n" counts as one line break and a lone "\r" as another, so this gives four lines without
    // an empty one between a and b.
    QCOMPARE(displayText(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("a\nb\nc\nd"));

    DialogBoxPresenter boxes;
    QString seenTitle;
    QString seenText;
    int seenIcon = -1;
    // The box is modal: look at it and answer it from the event loop it runs.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Title, text and icon are copied out before the click, because the click ends the box's
        // event loop and the box need not exist after that.
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenIcon = int(box->icon());
        box->button(QMessageBox::StandardButton(press))->click();
    });
    const QString text = QStringLiteral("first line\r\nsecond line");
    bool result = false;
    if (kind == "notice")
        boxes.notice(nullptr, text);
    else if (kind == "warning")
        boxes.warning(nullptr, text);
    else
        result = boxes.question(nullptr, title, text);
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenText, QStringLiteral("first line\nsecond line"));
    QCOMPARE(seenIcon, icon);
    QCOMPARE(result, answer);
}

void MainWindowTest::screenshotsOfEachTab()
{
    RecordingBoxes boxes;
    MainWindow w(&boxes);
    w.generalTab()->portChooser()->setPorts(
        {{"COM1", "/dev/ttyS0", ""}, {"COM3", "/dev/ttyUSB0", "FT232R USB UART, FTDI"}});
    w.generalTab()->portChooser()->showPortName(QStringLiteral("COM3"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Where to keep the pictures for a look by eye (optional).
    const QString outDir = qEnvironmentVariable("SONDECK_SCREENSHOT_DIR");
    for (int i = 0; i < w.tabs()->count(); ++i) {
        w.selectTab(i);
        const QImage image = w.grab().toImage();
        // The picture is in device pixels: at a ratio of 2, a window of 425 x 540 gives 850 x
        // 1080.
        QCOMPARE(image.size(), w.size() * image.devicePixelRatio());
        // Every tab fits the smallest window: nothing asks for more room, and
        // the six titles sit side by side without being shortened.
        QVERIFY2(w.tabs()->widget(i)->minimumSizeHint().width() <= w.tabs()->width(),
                 qPrintable(w.tabs()->tabText(i)));
        QVERIFY(w.tabs()->tabBar()->sizeHint().width() <= w.tabs()->width());
        // With the variable unset the folder name is empty and no file is written. The layout
        // checks above run either way.
        if (!outDir.isEmpty())
            QVERIFY(image.save(QDir(outDir).filePath(QStringLiteral("sondeck-tab%1.png").arg(i))));
    }
}

// Supplies main() with a QApplication, which widgets need. The .moc file is included below because
// the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
