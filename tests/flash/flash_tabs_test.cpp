// The Re-Flash and Calibrate tabs in a running Sondeck, offscreen, with the
// virtual controller on a pseudo-terminal: the options and their rules,
// reading files, FLASH with its progress window, ROM?, a calibration run
// stopped by leaving the tab or by closing the program. Screenshots go to
// the folder SONDECK_SCREENSHOT_DIR names, when it is set, to be looked at.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <chrono>
#include <string>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "flash/calibrate_tab.h"
#include "flash/calibrate_wiring.h"
#include "flash/flash_progress_window.h"
#include "flash/flash_worker.h"
#include "link/hxf_file.h"
#include "flash/reflash_tab.h"
#include "flash/reflash_wiring.h"
#include "gui/ui_feedback.h"
#include "link/calibration.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"
#include "tests/flash/flash_test_support.h"
#include "tests/support/app_fixture.h"
#include "tests/support/sondeck_on_unit.h"

using namespace sondeck;
using namespace std::chrono_literals;

namespace {

// Drives the two tabs as a user would: each test builds its own Run, checks that it started, then
// clicks and types in the real widgets. Flashing and calibration go on while the test waits, so
// results are awaited with the QTRY macros, up to 30 seconds where a run has to get somewhere.
// What the window shows is then held against the virtual controller's own registers, flash or EE,
// which are reached through line.withUnit while the program is talking to it. A run's end takes
// two steps: the worker is no longer running, then its report is flushed so that the buttons and
// texts can be checked.
constexpr int kRunEndsMs = 30000;

// The widget is rendered even when no folder is set, so painting is exercised on each call. A
// QVERIFY that fails here records the failure but returns only from this helper; the calling test
// goes on.
void shoot(QWidget* w, const QString& name)
{
    const QImage image = w->grab().toImage();
    QVERIFY(!image.isNull());
    const QString outDir = qEnvironmentVariable("SONDECK_SCREENSHOT_DIR");
    if (!outDir.isEmpty())
        QVERIFY(image.save(QDir(outDir).filePath(name + QStringLiteral(".png"))));
}

// Version $30 lies below the $48 limit for heater status, so calibration runs with these options
// ignore the heater. The ROM text the tests expect, 3C30, ends in the same two digits.
sim::ControllerOptions recent()
{
    sim::ControllerOptions o;
    o.version = 0x30;
    return o;
}

// A recent virtual controller with a Cal. Value of $1122.
struct CalibratedController : sim::Controller {
    // Register 3 holds the high byte and register 4 the low one: $11 and $22 make $1122. Tests
    // that end a calibration expect exactly this pair back, so changing it here means changing
    // them too.
    explicit CalibratedController(sim::ControllerOptions options) : sim::Controller(options)
    {
        registers()[3] = 0x11;
        registers()[4] = 0x22;
        makePermanent();
    }
};

// Sondeck started in a working folder, its link port on the virtual
// controller's line.
class Run : public test::UnitFirst<CalibratedController>, public test::SondeckOnUnit {
public:
    // The order of the base classes matters: C++ builds bases in the order they are declared, so
    // the unit exists before Sondeck is started on it, and it is destroyed after Sondeck is gone.
    explicit Run(const QStringList& lines = {}, sim::ControllerOptions options = recent())
        : UnitFirst(options), SondeckOnUnit(unit, lines)
    {
    }
    sim::Controller& controller = unit;
    ReflashTab* reflash() { return app.reflash().tab(); }
    CalibrateTab* calibrate() { return app.calibrate().tab(); }
    // Used as a polled condition, and it has a side effect: once the worker has stopped it flushes
    // the report before looking at the FLASH button. It can also be true before a run has begun,
    // so the tests pair it with proof of a result, such as a question asked or a text shown.
    bool flashIdle()
    {
        if (app.reflash().worker().running())
            return false;
        app.reflash().report().flush();
        return reflash()->flashButton()->isEnabled();
    }
    // The main window shown on the Calibrate tab.
    MainWindow* showCalibrate()
    {
        MainWindow* w = app.window();
        w->selectTab(MainWindow::kCalibrate);
        w->resize(560, 600);
        w->show();
        return w;
    }
    // Both registers are read in one withUnit call, so the pair comes from a single visit to the
    // unit and not from two moments of a run.
    std::pair<int, int> registers34()
    {
        return line.withUnit([&] { return std::pair<int, int>(controller.registers()[3], controller.registers()[4]); });
    }

};

}  // namespace

// The slots share no state: each has its own working folder, program and unit through its local
// Run, so they can be run singly or in another order.
class FlashTabsTest : public QObject {
    Q_OBJECT
private slots:
    void advancedOptionRulesAndTheirSettings();
    void readingFilesShowsTheModelsMessages();
    void flashShowsProgressAndEndsWithTheSummary();
    void bothTabsFitTheSmallestWindow();
    void rescueAsksBeforeAnythingIsSent();
    void romNamesTheUnit();
    void getEeSavesTheUnitsEe();
    void calibrationStopsWhenTheTabIsLeft();
    void shutDownDuringCalibrationRestoresRegisters();
    void calibrationAlertsStayUntilTheNextAction();
    void aTypedCalValueIsSentWholeAndNotRewritten();
};

void FlashTabsTest::advancedOptionRulesAndTheirSettings()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    ReflashTab* tab = run.reflash();
    // These three controls stay disabled until Show Advanced is ticked, which is why
    // getEeSavesTheUnitsEe ticks it first.
    QVERIFY(!tab->checkBox(ReflashTab::CodeOnly)->isEnabled());
    QVERIFY(!tab->checkBox(ReflashTab::DataOnly)->isEnabled());
    QVERIFY(!tab->getEeButton()->isEnabled());

    tab->checkBox(ReflashTab::ShowAdvanced)->click();
    QCOMPARE(run.boxes.beeps, 1);
    QVERIFY(tab->information().contains(QStringLiteral("Checking the advanced option is ADVISED against!")));
    QVERIFY(tab->getEeButton()->isEnabled());
    // The two options exclude each other and the last click wins: ticking DataOnly clears
    // CodeOnly.
    tab->checkBox(ReflashTab::CodeOnly)->click();
    tab->checkBox(ReflashTab::DataOnly)->click();
    QVERIFY(tab->option(ReflashTab::DataOnly));
    QVERIFY(!tab->option(ReflashTab::CodeOnly));
    QVERIFY(tab->information().endsWith(QStringLiteral("updates where data/addresses have NOT changed.")));

    // Unticking Show Advanced also takes back what it allowed: DataOnly is cleared, not just
    // hidden, and the advice text goes with it.
    tab->checkBox(ReflashTab::ShowAdvanced)->click();
    QVERIFY(!tab->option(ReflashTab::DataOnly));
    QVERIFY(tab->information().isEmpty());

    tab->checkBox(ReflashTab::Rescue)->click();
    QVERIFY(tab->information().contains(QStringLiteral("seems to be a bad controller or display cable.")));
    tab->checkBox(ReflashTab::IgnoreErrors)->click();
    run.app.shutdown();
    // Read after shutdown, so this is what the closed program leaves for its next start. The text
    // is five flags, each followed by a bar, and only the first is set although two boxes were
    // clicked just before.
    QCOMPARE(run.folder.settingsValue(QStringLiteral("Flash"), QStringLiteral("Chk_Options")).value_or(QString()),
             QStringLiteral("1|0|0|0|0|"));
}

void FlashTabsTest::readingFilesShowsTheModelsMessages()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    ReflashTab* tab = run.reflash();
    tab->setFileName(run.file(QStringLiteral("fw.hxf"), test::hxfText(test::patternBytes(64, 1), QByteArray(32, 'x'))));
    tab->readButton()->click();
    QVERIFY(tab->information().contains(QStringLiteral("64 bytes Flash code")));
    QCOMPARE(run.app.feedback()->fieldText(0), QStringLiteral("Read file OK (9 lines)"));

    tab->setFileName(run.file(QStringLiteral("plain.hex"), ":00000001FF\r\n"));
    // Return in the file name field reads the file just as the READ button does; the two halves of
    // this test take one route each.
    QTest::keyClick(tab->fileField(), Qt::Key_Return);
    QVERIFY(tab->information().contains(QStringLiteral("Bad Hex data format @ line 1")));
    QVERIFY(run.app.feedback()->alertShown());

    // FLASH with that file: refused before the unit is spoken to.
    tab->flashButton()->click();
    QCOMPARE(run.boxes.warnings.last(), QStringLiteral("No flash file found"));
    // An empty transcript is the proof that no command went out on the line, which the warning
    // alone would not show.
    QVERIFY(run.line.transcript().commandTexts().empty());
}

void FlashTabsTest::flashShowsProgressAndEndsWithTheSummary()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    // Pages slow enough to be seen on their way.
    run.line.withUnit([&] { run.controller.bootloader().setPageWriteTime(3ms); });
    const sim::FlashDevice device = sim::controllerFlashDevice();
    // Code and EE are sized from the device so that they fill the whole application area and the
    // whole EE. The two patterns use different seeds, 9 and 10.
    const QByteArray code = test::patternBytes(int(device.applicationBytes()), 9);
    const QByteArray ee = test::patternBytes(int(device.eeSize), 10);
    ReflashTab* tab = run.reflash();
    run.app.window()->selectTab(MainWindow::kReflash);
    run.app.window()->resize(560, 600);
    run.app.window()->show();
    tab->setFileName(run.file(QStringLiteral("fw.hxf"), test::hxfText(code, ee)));
    tab->flashButton()->click();
    FlashProgressWindow* progress = tab->progressWindow();
    // Waits for a moment in mid-run. The checks that follow need the run to be still going, which
    // is what the slowed page writes are for; with fast pages the window could be gone before it
    // is looked at.
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && progress->flashBar()->value() >= 40, kRunEndsMs);
    QVERIFY(!tab->flashButton()->isEnabled());
    QCOMPARE(progress->windowTitle(), QStringLiteral("Flashing in Progress"));
    shoot(progress, QStringLiteral("progress-window"));
    shoot(run.app.window(), QStringLiteral("reflash-tab-running"));

    QTRY_VERIFY_WITH_TIMEOUT(run.flashIdle(), kRunEndsMs);
    QVERIFY(!progress->isVisible());
    // Both bars end full, and a run that did everything ends with
    // information, not a warning.
    QCOMPARE(progress->flashBar()->value(), 100);
    QCOMPARE(progress->eeBar()->value(), 100);
    QVERIFY(run.boxes.warnings.isEmpty());
    QVERIFY(!run.boxes.notices.isEmpty());
    QVERIFY2(run.boxes.notices.last().startsWith(QStringLiteral("Flash programming complete (0 retries).")),
             qPrintable(run.boxes.notices.last()));
    // The bytes are copied into a QByteArray inside withUnit, so the comparison works on its own
    // copy. Only code.size() bytes from the start of the flash are compared.
    const QByteArray flashed = run.line.withUnit([&] {
        const auto& f = run.controller.bootloader().flash();
        return QByteArray(reinterpret_cast<const char*>(f.data()), code.size());
    });
    QCOMPARE(flashed, code);
    QCOMPARE(tab->romField()->text(), QStringLiteral("3C30"));
    // A flash run leaves a backup of the EE in the working folder; the name varies, hence the
    // wildcard.
    QVERIFY(!QDir(run.folder.dir()).entryList({QStringLiteral("EE-backup-*.hxf")}).isEmpty());
    shoot(run.app.window(), QStringLiteral("reflash-tab-done"));
}

void FlashTabsTest::bothTabsFitTheSmallestWindow()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    MainWindow* w = run.app.window();
    w->resize(w->minimumSize());
    w->show();
    // The sizes compared below count only once the window has been laid out at its minimum size,
    // so its exposure is awaited first.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    for (const int tab : {int(MainWindow::kReflash), int(MainWindow::kCalibrate)}) {
        w->selectTab(tab);
        // A page fits when its own minimum size hint is no larger than the tab widget holding it.
        // The tab's title is printed on failure to tell which of the two is too big.
        QVERIFY2(w->tabs()->widget(tab)->minimumSizeHint().width() <= w->tabs()->width(),
                 qPrintable(w->tabs()->tabText(tab)));
        QVERIFY2(w->tabs()->widget(tab)->minimumSizeHint().height() <= w->tabs()->height(),
                 qPrintable(w->tabs()->tabText(tab)));
    }
    run.reflash()->checkBox(ReflashTab::ShowAdvanced)->click();
    w->selectTab(MainWindow::kReflash);
    shoot(w, QStringLiteral("reflash-tab-smallest"));
    w->selectTab(MainWindow::kCalibrate);
    shoot(w, QStringLiteral("calibrate-tab-smallest"));
}

void FlashTabsTest::rescueAsksBeforeAnythingIsSent()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    ReflashTab* tab = run.reflash();
    tab->setFileName(run.file(QStringLiteral("fw.hxf"), test::hxfText(test::patternBytes(256, 4), QByteArray())));
    tab->checkBox(ReflashTab::Rescue)->click();
    run.boxes.questionAnswer = false;  // "Press NO to cancel the operation."
    tab->flashButton()->click();
    // The second condition is needed: straight after the click flashIdle() may be true because
    // nothing has started yet. A question on record shows that the run got as far as asking.
    QTRY_VERIFY_WITH_TIMEOUT(run.flashIdle() && !run.boxes.questions.isEmpty(), kRunEndsMs);
    QCOMPARE(run.boxes.questions.first().first, QStringLiteral("Rescue Re-Flash"));
    QVERIFY(run.boxes.questions.first().second.startsWith(QStringLiteral("Switch OFF the unit and take the cover OFF.")));
    // The bootloader counts how often it was entered; zero after the answer NO shows that the unit
    // was left alone.
    QCOMPARE(run.line.withUnit([&] { return run.controller.bootloader().stats().entries; }), 0u);
    QVERIFY(!tab->progressWindow()->isVisible());
    QVERIFY(tab->flashButton()->isEnabled());
}

void FlashTabsTest::romNamesTheUnit()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    ReflashTab* tab = run.reflash();
    tab->romButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(run.flashIdle() && tab->romField()->text() == QStringLiteral("3C30"), kRunEndsMs);
    // The status bar field is awaited separately because it may be filled later than the ROM
    // field.
    QTRY_COMPARE(run.app.feedback()->fieldText(2), QStringLiteral("= T6B"));
    QVERIFY(!tab->progressWindow()->isVisible());
}

void FlashTabsTest::getEeSavesTheUnitsEe()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    ReflashTab* tab = run.reflash();
    tab->checkBox(ReflashTab::ShowAdvanced)->click();
    tab->getEeButton()->click();
    // Idle alone could be the state before the click, so the "Wrote " message is awaited as the
    // sign that the file has been saved and can be read back.
    QTRY_VERIFY_WITH_TIMEOUT(run.flashIdle() && run.app.feedback()->fieldText(0).startsWith(QStringLiteral("Wrote ")),
                             kRunEndsMs);
    HxfImage saved;
    QVERIFY(readHxfFile(run.folder.path(QStringLiteral("~EE.hxf")), saved).ok());
    const QByteArray unitEe = run.line.withUnit([&] {
        const auto e = run.controller.ee();
        return QByteArray(reinterpret_cast<const char*>(e.data()), qsizetype(e.size()));
    });
    // The length comes from the unit's EE, so saved.ee must hold at least that many bytes;
    // anything beyond them is not compared.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(saved.ee.data()), unitEe.size()), unitEe);
    QVERIFY(tab->information().contains(QStringLiteral("E:00000001FF")));
    QVERIFY(!tab->progressWindow()->isVisible());
}

void FlashTabsTest::calibrationStopsWhenTheTabIsLeft()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    MainWindow* w = run.app.window();
    w->selectTab(MainWindow::kCalibrate);
    w->resize(560, 600);
    w->show();
    CalibrateTab* tab = run.calibrate();
    QVERIFY(tab->updateButton()->isEnabled());
    tab->startButton()->click();
    // One button starts and stops the run; its text tells which of the two the next click does.
    // UPDATE is locked while the run goes on.
    QCOMPARE(tab->startButton()->text(), QStringLiteral("STOP"));
    QVERIFY(!tab->updateButton()->isEnabled());
    // An empty field converts to 0, so the test for text makes sure that a value was really shown,
    // whatever the target and tolerance are.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(tab->ipxField()->text().toInt() - kIpxTarget) <= kIpxTolerance &&
                                 !tab->ipxField()->text().isEmpty(),
                             kRunEndsMs);
    // calValue is atomic and changes while the run works; the spin box follows it with a delay, so
    // the two are compared until they agree.
    QTRY_COMPARE(tab->fineSpin()->value(), run.app.calibrate().calibration().calValue.load());
    shoot(w, QStringLiteral("calibrate-tab-running"));

    w->selectTab(MainWindow::kReflash);
    // Leaving the tab only asks for the stop. The registers and the button are looked at after the
    // run has really ended and its report has been flushed.
    QTRY_VERIFY_WITH_TIMEOUT(!run.app.calibrate().calibration().running(), kRunEndsMs);
    run.app.calibrate().report().flush();
    QTRY_COMPARE(tab->startButton()->text(), QStringLiteral("Start"));
    QCOMPARE(run.registers34(), std::make_pair(0x11, 0x22));
    // Stopped, and (the run having reached the target) what to do next.
    QVERIFY2(run.app.feedback()->fieldText(0).startsWith(kCalibrateStopped), qPrintable(run.app.feedback()->fieldText(0)));
    QVERIFY(tab->updateButton()->isEnabled());
    w->selectTab(MainWindow::kCalibrate);
    shoot(w, QStringLiteral("calibrate-tab-stopped"));

    // UPDATE makes the value found permanent.
    tab->updateButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(run.line.withUnit([&] { return run.controller.permanentWrites(); }) == 1u, kRunEndsMs);
    // ...and the status bar says so in words, not the unit's replies.
    QTRY_VERIFY_WITH_TIMEOUT(run.app.feedback()->fieldText(0).startsWith(QStringLiteral("UPDATE done: the controller keeps Cal. Value ")),
                             kRunEndsMs);
}

void FlashTabsTest::shutDownDuringCalibrationRestoresRegisters()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    run.app.window()->selectTab(MainWindow::kCalibrate);
    CalibrateTab* tab = run.calibrate();
    tab->manualBox()->click();
    tab->startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!tab->ipxField()->text().isEmpty(), kRunEndsMs);
    // During the run register 3 holds $82 instead of $11. Without this check the later comparison
    // with $11 and $22 would also pass if the run had never touched the registers.
    QCOMPARE(run.line.withUnit([&] { return int(run.controller.registers()[3]); }), 0x82);
    QElapsedTimer clock;
    clock.start();
    run.app.shutdown();
    // Closing must cut the run short within three seconds. The next line checks running() without
    // waiting, so shutdown() has to return only after the run has ended.
    QVERIFY(clock.elapsed() < 3000);
    QVERIFY(!run.app.calibrate().calibration().running());
    QCOMPARE(run.registers34(), std::make_pair(0x11, 0x22));
    // Firmware up to version 48 has no heater status: the run ticked "Ignore
    // Heater status?" and it is kept.
    QCOMPARE(run.folder.settingsValue(QStringLiteral("Cal"), QStringLiteral("Chk_Options")).value_or(QString()),
             QStringLiteral("1|1|"));
}

void FlashTabsTest::calibrationAlertsStayUntilTheNextAction()
{
    // A firmware that reports its heater, and a heater that never gets ready.
    sim::ControllerOptions o = recent();
    // $50 is above the $48 limit, so here the heater status counts and the run ends by itself with
    // the alert. With $30 the same heater would be ignored, as the next test shows.
    o.version = 0x50;
    o.heaterReady = false;
    Run run({}, o);
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    MainWindow* w = run.showCalibrate();
    CalibrateTab* tab = run.calibrate();
    tab->startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!run.app.calibrate().calibration().running(), kRunEndsMs);
    run.app.calibrate().report().flush();
    QTRY_COMPARE(tab->startButton()->text(), QStringLiteral("Start"));
    const QString alert = QStringLiteral("Heater status ($0200) indicates 'not ready'!");
    QCOMPARE(run.app.feedback()->fieldText(0), alert);
    QVERIFY(run.app.feedback()->alertShown());
    // Still there a while later: nothing replaced it.
    QTest::qWait(300);
    QCoreApplication::processEvents();
    QCOMPARE(run.app.feedback()->fieldText(0), alert);
    // The registers are restored also when the run gives up on its own, not only when it is
    // stopped.
    QCOMPARE(run.registers34(), std::make_pair(0x11, 0x22));
    shoot(w, QStringLiteral("calibrate-tab-heater-not-ready"));
}

void FlashTabsTest::aTypedCalValueIsSentWholeAndNotRewritten()
{
    // Firmware 30 has no heater status: the not-ready status is ignored,
    // and the tab says so.
    sim::ControllerOptions o = recent();
    o.heaterReady = false;
    Run run({}, o);
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    MainWindow* w = run.showCalibrate();
    // isVisible() on the heater note below is true only when its window is shown too, and the
    // typing needs a window on screen.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    CalibrateTab* tab = run.calibrate();
    tab->manualBox()->click();
    tab->startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!tab->ipxField()->text().isEmpty(), kRunEndsMs);
    QTRY_COMPARE(tab->fineSpin()->value(), 4900);  // read from the controller
    QTRY_VERIFY(tab->heaterNote()->isVisible());
    QCOMPARE(tab->heaterNote()->text(), QStringLiteral("Heater status ($0200) ignored: firmware version $30 (up to $48) "
                                                       "has no heater status in its CAL line"));

    // Typed slowly while the passes go on: each key lands where it was typed.
    QSpinBox* fine = tab->fineSpin();
    fine->setFocus();
    // With 4900 selected, the first key replaces it; otherwise the digits would be added to the
    // old number.
    fine->selectAll();
    QString typed;
    for (const char key : QByteArray("5010")) {
        QTest::keyClick(fine, key);
        typed += QLatin1Char(key);
        // The pause leaves time for a pass to report between two keys. If such a report rewrote
        // the field, the text would no longer equal what has been typed so far.
        QTest::qWait(150);
        QCOMPARE(fine->text(), typed);
    }
    QTest::keyClick(fine, Qt::Key_Return);
    QCOMPARE(fine->value(), 5010);
    // Here the low byte comes first: register $3B is the low half and $3C the high half. 5010 is
    // $1392, so $92 is expected in $3B and $13 in $3C.
    const auto cal = [&] {
        return run.line.withUnit([&] { return run.controller.registers()[0x3B] | run.controller.registers()[0x3C] << 8; });
    };
    QTRY_COMPARE_WITH_TIMEOUT(cal(), 5010, kRunEndsMs);
    // Gives later passes a chance to put an older value back into the field before it is checked
    // again.
    QTest::qWait(200);
    QCOMPARE(fine->value(), 5010);
    // Only the whole value went out: never 5, 50 or 501.
    const auto commands = run.line.transcript().commandTexts();
    // The high byte gives a partial value away: 5 and 50 have $00 there and 501, which is $01F5,
    // has $01. The whole value 5010 has $13, so neither of these two commands may appear.
    for (const char* partial : {"s3C00", "s3C01"})
        QVERIFY2(std::find(commands.begin(), commands.end(), std::string(partial)) == commands.end(), partial);
    shoot(w, QStringLiteral("calibrate-tab-manual-typed"));
    // The same button now means STOP. The end is awaited so that the run is over before Run and
    // its unit are destroyed.
    tab->startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!run.app.calibrate().calibration().running(), kRunEndsMs);
}

// Supplies main() with a QApplication and runs the slots. The test class is declared in this
// source file, so its moc output has to be included after it.
QTEST_MAIN(FlashTabsTest)
#include "flash_tabs_test.moc"
