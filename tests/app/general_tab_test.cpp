// The "General" tab in a running Sondeck, offscreen, on the virtual
// controller or display unit: "?" finds the unit and selects its page and
// model, the fuel reaches the tables and the emulator, a display's settings
// are read and written (bytes checked in the unit), "Add" keeps a fuel, the
// choices are saved at exit, and screenshots of both pages.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <memory>

#include "app/general_tab.h"
#include "app/general_wiring.h"
#include "display/display_config_model.h"
#include "display/display_config_wiring.h"
#include "display/display_registers.h"
#include "flash/flash_worker.h"
#include "flash/reflash_tab.h"
#include "flash/reflash_wiring.h"
#include "frames/emulator_model.h"
#include "frames/emulator_window.h"
#include "sim/controller.h"
#include "sim/display_unit.h"
#include "tables/tables_tab.h"
#include "tables/tables_wiring.h"
#include "tests/support/sondeck_on_unit.h"

using namespace sondeck;
using sondeck::test::SondeckOnUnit;

namespace {

// Upper limit in milliseconds for one wait. A procedure still running then makes settle return
// false, which fails the QVERIFY around it.
constexpr int kEndsMs = 10000;

// Picks an entry the way a user does. QComboBox emits activated only for a user's choice, not for
// setCurrentIndex, so code listening to that signal would miss the change without the emit. A text
// that findText does not find arrives as -1, which clears the selection.
void choose(QComboBox* box, int index)
{
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Waits until the tab's procedures have ended and their last texts are shown.
bool settle(SondeckOnUnit& s)
{
    // Either one being busy keeps the wait going: the tab's register procedures and the re-flash
    // worker are separate, and a click may occupy one or the other.
    return s.settle([&] { return s.app.general().registers().running() || s.app.reflash().worker().running(); },
                    kEndsMs);
}

}  // namespace

// QtTest runs the private slots as separate tests, in the order declared. Each builds its own
// simulated unit and its own Sondeck, so no settings or typed values pass from one to the next.
class GeneralTabTest : public QObject {
    Q_OBJECT
private slots:
    void identifyFindsAController();
    void identifyFindsADisplay();
    void identifyWithNoAnswerTurnsRed();
    void theFuelReachesTheTablesAndTheEmulator();
    void displaySettingsAreReadAndWritten();
    void valuesThatCannotBeSentAreRefused();
    void addKeepsANewFuelWhenAsked();
    void choicesAreSavedAtExit();
    void screenshotsOfBothPages();
};

void GeneralTabTest::identifyFindsAController()
{
    // Declared before s so that it is destroyed after it: the running program must not outlive the
    // unit it talks to. The other tests keep the same order.
    sim::Controller controller;
    // The display page shown, so that "?" has a page to switch.
    SondeckOnUnit s(controller, {QStringLiteral("Device_Selected = 1")});
    // Checked before anything is used: QVERIFY2 leaves the test at once on a failed start and
    // prints the reason.
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    GeneralTab* tab = s.app.general().tab();
    QCOMPARE(tab->devicePanel()->currentIndex(), 1);

    // The click only starts the exchange with the unit, so the results are read after settle.
    tab->identifyButton()->click();
    QVERIFY(settle(s));
    QCOMPARE(tab->devicePanel()->currentIndex(), 0);
    QCOMPARE(tab->controllerChooser()->currentText(), QStringLiteral("T6B"));
    QCOMPARE(tab->identifyButton()->property("identified").toBool(), true);
    QVERIFY(tab->identifyButton()->styleSheet().contains(QStringLiteral("0, 255, 0")));
    // The firmware is shown on the Re-Flash tab too, the model in the title.
    QCOMPARE(s.app.reflash().tab()->romField()->text(), QStringLiteral("3C12"));
    QVERIFY2(s.app.window()->windowTitle().endsWith(QStringLiteral(" T6B")), qPrintable(s.app.window()->windowTitle()));
    // The settings in memory follow at once, without waiting for exit: the 1 given at the start
    // has become 0.
    QCOMPARE(s.app.settings().main().deviceSelected, 0);
    // One "?" asks for the model once. The size_t is needed because QCOMPARE wants the same type
    // on both sides.
    QCOMPARE(s.commands('i').size(), size_t(1));
    // What the unit is stays in sight on both tabs...
    QCOMPARE(tab->unitShown(), QStringLiteral("Firmware 3C12, model T6B, flash device C32A"));
    QCOMPARE(s.app.reflash().tab()->unitDeviceShown(), QStringLiteral("C32A (T6B)"));
    // A later status message takes over the status bar but must leave the unit's description
    // alone.
    s.app.feedback()->status(QStringLiteral("something else"));
    QCOMPARE(tab->unitShown(), QStringLiteral("Firmware 3C12, model T6B, flash device C32A"));
    // ...until the port changes.
    s.app.link().closeLinkPort();
    QCOMPARE(tab->unitShown(), QString());
    QCOMPARE(s.app.reflash().tab()->unitDeviceShown(), QString());
}

void GeneralTabTest::identifyFindsADisplay()
{
    sim::DisplayUnit display;
    // The saved model differs from the RV22 the unit reports, so the checks below can tell a found
    // model from one merely left as it was.
    SondeckOnUnit s(display, {QStringLiteral("Display_List = RV26")});
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    GeneralTab* tab = s.app.general().tab();
    QCOMPARE(tab->devicePanel()->currentIndex(), 0);

    // The display answers "i01" with "Err": a display unit.
    tab->identifyButton()->click();
    QVERIFY(settle(s));
    QCOMPARE(tab->devicePanel()->currentIndex(), 1);
    QCOMPARE(tab->displayChooser()->currentText(), QStringLiteral("RV22"));
    QCOMPARE(tab->devicePanel()->tabText(1), QStringLiteral("     Display RV22     "));
    QCOMPARE(s.app.reflash().tab()->romField()->text(), QStringLiteral("5207"));
    QCOMPARE(s.app.settings().main().display, QStringLiteral("RV22"));
    QVERIFY(s.app.window()->windowTitle().endsWith(QStringLiteral(" RV22")));
    // The re-flash side must also know that a display is connected, as it keeps its own record of
    // the kind.
    QCOMPARE(s.app.reflash().unitKind(), 1);
}

void GeneralTabTest::identifyWithNoAnswerTurnsRed()
{
    sim::Controller controller;
    sim::LineFaults silent;
    silent.silent = true;
    // The saved model is not the T6B this controller reports when it answers, so an unwanted
    // change would show.
    SondeckOnUnit s(controller, {QStringLiteral("Controller_Used = K5C")}, silent);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    GeneralTab* tab = s.app.general().tab();
    tab->identifyButton()->click();
    QVERIFY(settle(s));
    // A property that was never set also reads as false, so the red colour below is what proves
    // the failure was handled.
    QCOMPARE(tab->identifyButton()->property("identified").toBool(), false);
    QVERIFY(tab->identifyButton()->styleSheet().contains(QStringLiteral("255, 0, 0")));
    // Nothing else changes: no "i01", the model as it was.
    QVERIFY(s.commands('i').empty());
    QCOMPARE(tab->controllerChooser()->currentText(), QStringLiteral("K5C"));
    QCOMPARE(s.app.reflash().tab()->romField()->text(), QStringLiteral("????"));
}

void GeneralTabTest::theFuelReachesTheTablesAndTheEmulator()
{
    sim::Controller controller;
    // Lines given before a section heading belong to "Main"; the "[Conf]" line is needed to put
    // Pin_Name in the other section.
    SondeckOnUnit s(controller, {QStringLiteral("[Conf]"), QStringLiteral("Pin_Name = Voltrak 12 bit DAC")});
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    GeneralTab* tab = s.app.general().tab();
    TablesTab* tables = s.app.tables().tab();
    QCOMPARE(tab->afrField()->text(), QStringLiteral("14.7"));
    QCOMPARE(tab->fuelChooser()->currentIndex(), 0);
    // Entry 0 is selected both for 14.7 and for a value no fuel has, so the index alone does not
    // tell them apart. The disabled "Add" shows that 14.7 is known.
    QVERIFY(!tab->addButton()->isEnabled());

    s.app.openEmulator();
    EmulatorWindow* emulator = s.app.emulatorWindow();
    QVERIFY(emulator);
    // Kept so that the fuel change can be seen to move a readout in the open window, not just the
    // value in the model.
    const QString readoutBefore = emulator->readoutField(2)->text();

    // E85: 9.77 everywhere.
    choose(tab->fuelChooser(), tab->fuelChooser()->findText(QStringLiteral("E85 (9.77)")));
    QCOMPARE(tab->afrField()->text(), QStringLiteral("9.77"));
    QCOMPARE(tables->stoichAfrText(), QStringLiteral("9.77"));
    QCOMPARE(tables->model().points().text(PointField::StoichAfr), QStringLiteral("9.77"));
    QCOMPARE(s.app.emulatorModel().stoichAfr(), 9.77);
    QVERIFY2(emulator->readoutField(2)->text() != readoutBefore, qPrintable(readoutBefore));

    // Typed: a value no fuel has selects entry 0 and offers "Add".
    tab->afrField()->selectAll();
    // The keys arrive one at a time, so the field passes through "1", "14" and so on, and only the
    // final state is checked. Without selectAll the digits would join the old text.
    QTest::keyClicks(tab->afrField(), QStringLiteral("14.65"));
    QCOMPARE(tab->fuelChooser()->currentIndex(), 0);
    QVERIFY(tab->addButton()->isEnabled());
    QCOMPARE(tables->stoichAfrText(), QStringLiteral("14.65"));
    QCOMPARE(s.app.emulatorModel().stoichAfr(), 14.65);
    tab->afrField()->selectAll();
    QTest::keyClicks(tab->afrField(), QStringLiteral("14.1"));
    // The match is by number, not by text: "14.1" finds the entry written as 14.10.
    QCOMPARE(tab->fuelChooser()->currentText(), QStringLiteral("E10 (14.10)"));
    QVERIFY(!tab->addButton()->isEnabled());

    // Pulses per revolution to the emulator's field.
    choose(tab->rpmChooser(), tab->rpmChooser()->findText(QStringLiteral("4 -> 8 cyl 4-stroke")));
    QCOMPARE(tab->divisorField()->text(), QStringLiteral("3000000"));
    QCOMPARE(emulator->pulsesPerRevField()->text(), QStringLiteral("4.00"));
    emulator->close();
}

void GeneralTabTest::displaySettingsAreReadAndWritten()
{
    sim::DisplayUnit display;
    display.setWriteTime(std::chrono::milliseconds(10));
    DisplayGeneralValues held;
    held.stoichAfr = 9.77;
    held.divisor = 3000000;
    held.maxViews = 3;
    held.defaultView = 2;
    held.digitsRate = 3;
    held.barsRate = 24;
    // The unit's memory can be filled directly here because no line uses it yet. Once s exists,
    // access goes through withUnit.
    for (const auto& [reg, byte] : encodeDisplayRegisters(held))
        display.ee()[size_t(reg)] = byte;
    // The WB Tables tab builds its table from a file; it follows the AFR
    // the Read brings without taking the status bar from the Read.
    SondeckOnUnit s(display, {QStringLiteral("Device_Selected = 1"), QStringLiteral("[Conf]"),
                              QStringLiteral("Data_Point_Source = Data from File"),
                              QStringLiteral("Last_Filename = curve.ipx")});
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QByteArray curve = "!a curve\r\n";
    // 65 values in steps of 60, from 0 to 3840. The file comes after s because the folder it goes
    // into belongs to s.
    for (int i = 0; i < 65; ++i)
        curve += QByteArray::number(i * 60) + "\r\n";
    s.file(QStringLiteral("curve.ipx"), curve);
    GeneralTab* tab = s.app.general().tab();

    tab->displayReadButton()->click();
    QVERIFY(settle(s));
    QCOMPARE(s.app.feedback()->fieldText(0), QStringLiteral("Read the display's settings"));
    // The last of the 65 entries, 64 * 60 = 3840, shows that the whole file reached the table.
    QCOMPARE(s.app.tables().tab()->model().table().entries[64].dacCount, 64 * 60);
    QCOMPARE(tab->afrField()->text(), QStringLiteral("9.77"));
    QCOMPARE(tab->fuelChooser()->currentText(), QStringLiteral("E85 (9.77)"));
    QCOMPARE(s.app.tables().tab()->stoichAfrText(), QStringLiteral("9.77"));
    QCOMPARE(tab->divisorField()->text(), QStringLiteral("3000000"));
    QCOMPARE(tab->rpmChooser()->currentText(), QStringLiteral("4 -> 8 cyl 4-stroke"));
    QCOMPARE(tab->maxViewsSpin()->value(), 3);
    QCOMPARE(tab->defaultViewSpin()->value(), 2);
    // The rate spins show a converted figure, so the text is compared here: the stored 3 appears
    // as 250 and the stored 24 as 240.
    QCOMPARE(tab->digitsSpin()->text(), QStringLiteral("250"));
    QCOMPARE(tab->barsSpin()->text(), QStringLiteral("240"));
    QVERIFY(s.commands('s').empty());

    // Changed by hand and written: each register in the unit.
    tab->afrField()->selectAll();
    QTest::keyClicks(tab->afrField(), QStringLiteral("14.7"));
    tab->divisorField()->selectAll();
    QTest::keyClicks(tab->divisorField(), QStringLiteral("6000000"));
    // Lowering the count from 3 to 2 leaves 0 and 1 as valid views, so the default of 2 read from
    // the unit no longer fits.
    tab->maxViewsSpin()->setValue(2);
    QCOMPARE(tab->defaultViewSpin()->value(), 1);  // above the max view index: dropped
    tab->digitsSpin()->setValue(5);
    tab->barsSpin()->setValue(7);
    tab->displayWriteButton()->click();
    QVERIFY(settle(s));
    // Reads one byte while the line holds the unit still, since the line is serving it at the same
    // time.
    const auto ee = [&](int a) { return s.line.withUnit([&] { return display.ee()[size_t(a)]; }); };
    // 14.7 * 512 = 7526.4, kept as 7526. The low byte is at the lower address. Literal bytes are
    // used here, not encodeDisplayRegisters, so an error in the encoder cannot hide in its own
    // result.
    QCOMPARE(ee(0x24), uint8_t(0x66));  // 7526 = $1D66
    QCOMPARE(ee(0x25), uint8_t(0x1D));
    // Four bytes, lowest first, so the top byte at 0x23 is zero for this value.
    QCOMPARE(ee(0x20), uint8_t(0x80));  // 6000000 = $005B8D80
    QCOMPARE(ee(0x21), uint8_t(0x8D));
    QCOMPARE(ee(0x22), uint8_t(0x5B));
    QCOMPARE(ee(0x23), uint8_t(0x00));
    QCOMPARE(ee(0x3A), uint8_t(5));
    QCOMPARE(ee(0x3B), uint8_t(7));
    // The view settings count from zero in the unit: two views are kept as the highest index, 1,
    // and the default view is also 1.
    QCOMPARE(ee(0x1F), uint8_t(1));
    QCOMPARE(ee(0x2F), uint8_t(1));
    // All registers travel in a single write command, not one for each setting.
    QCOMPARE(s.commands('w').size(), size_t(1));
    QVERIFY(s.boxes.warnings.isEmpty());
}

void GeneralTabTest::valuesThatCannotBeSentAreRefused()
{
    // A display that does not answer.
    sim::DisplayUnit display;
    sim::LineFaults silent;
    silent.silent = true;
    SondeckOnUnit s(display, {QStringLiteral("Device_Selected = 1")}, silent);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    GeneralTab* tab = s.app.general().tab();
    tab->divisorField()->selectAll();
    // The divisor has four bytes in the unit, so 4294967295 is the largest that fits, and this
    // value is above it.
    QTest::keyClicks(tab->divisorField(), QStringLiteral("99999999999"));
    tab->displayWriteButton()->click();
    QVERIFY(settle(s));
    QCOMPARE(s.boxes.warnings.size(), 1);
    QVERIFY2(s.boxes.warnings[0].contains(QStringLiteral("nothing was written")), qPrintable(s.boxes.warnings[0]));
    // The refusal comes before any traffic: not even a first command went out to the silent unit.
    QVERIFY(s.line.transcript().commandTexts().empty());

    // Read: the warning, nothing changed.
    tab->afrField()->selectAll();
    QTest::keyClicks(tab->afrField(), QStringLiteral("14.1"));
    tab->displayReadButton()->click();
    QVERIFY(settle(s));
    // The warning may appear a little after the procedure has ended, so it is polled for. The list
    // keeps growing, hence 2 and not 1.
    QTRY_COMPARE_WITH_TIMEOUT(s.boxes.warnings.size(), 2, 5000);
    QCOMPARE(s.boxes.warnings[1], QStringLiteral("Can't Read Display Data"));
    QCOMPARE(tab->afrField()->text(), QStringLiteral("14.1"));
    QCOMPARE(tab->divisorField()->text(), QStringLiteral("99999999999"));
    // The Read gives up before it asks for any register.
    QVERIFY(s.commands('g').empty());
}

void GeneralTabTest::addKeepsANewFuelWhenAsked()
{
    sim::Controller controller;
    SondeckOnUnit s(controller);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    GeneralTab* tab = s.app.general().tab();
    tab->afrField()->selectAll();
    // A value no fuel has is needed first: click() does nothing on a disabled button.
    QTest::keyClicks(tab->afrField(), QStringLiteral("14.65"));
    const int before = tab->fuelChooser()->count();

    // Blank input: nothing.
    s.boxes.inputAnswer = QString();
    tab->addButton()->click();
    QCOMPARE(tab->fuelChooser()->count(), before);
    QCOMPARE(s.boxes.inputs.size(), 1);
    QCOMPARE(s.boxes.inputs[0].first, QStringLiteral("Enter new fuel name"));
    QCOMPARE(s.boxes.inputs[0].second, QStringLiteral("Fuel has AFR = 14.65 -- blank input (or ESC) to ignore"));

    // The answers are set before the click because the boxes take them while the click is being
    // handled; no settle is needed.
    s.boxes.inputAnswer = QStringLiteral("Race");
    s.boxes.questionAnswer = true;
    tab->addButton()->click();
    QCOMPARE(tab->fuelChooser()->count(), before + 1);
    QCOMPARE(tab->fuelChooser()->currentText(), QStringLiteral("Race (14.65)"));
    QVERIFY(!tab->addButton()->isEnabled());
    QCOMPARE(s.boxes.questions.size(), 1);
    QCOMPARE(s.boxes.questions[0].first, QStringLiteral("Race (14.65) can be saved"));
    QFile data(s.folder.path(QStringLiteral("WBdata.ini")));
    QVERIFY(data.open(QIODevice::ReadOnly));
    // The key is the entry's full text and the value is the AFR times 100: 14.65 becomes 1465.
    QVERIFY(data.readAll().contains("Race (14.65) = 1465"));
}

void GeneralTabTest::choicesAreSavedAtExit()
{
    sim::Controller controller;
    auto s = std::make_unique<SondeckOnUnit>(controller);
    QVERIFY2(s->failure.isEmpty(), qPrintable(s->failure));
    GeneralTab* tab = s->app.general().tab();
    choose(tab->controllerChooser(), tab->controllerChooser()->findText(QStringLiteral("K5C")));
    // The tables' pins are those of the model now chosen.
    QVERIFY2(s->app.feedback()->fieldText(1).startsWith(QStringLiteral("K5C=")),
             qPrintable(s->app.feedback()->fieldText(1)));
    choose(tab->sensorChooser(), 1);
    choose(tab->rpmChooser(), tab->rpmChooser()->findText(QStringLiteral("3 -> 6 cyl 4-stroke")));
    // Showing the display page is enough to put the display's model in the title in place of the
    // controller's.
    tab->devicePanel()->setCurrentIndex(1);
    tab->maxViewsSpin()->setValue(3);
    tab->digitsSpin()->setValue(2);
    QCOMPARE(s->app.window()->windowTitle(), QStringLiteral(" Sondeck (Beta 6it)  COM1 RV22"));
    // The display configuration takes the bar layout of the model chosen.
    QCOMPARE(s->app.displayConfig().model().bars(), 10);
    choose(tab->displayChooser(), tab->displayChooser()->findText(QStringLiteral("RV26")));
    QCOMPARE(s->app.displayConfig().model().bars(), 20);
    QCOMPARE(s->app.window()->windowTitle(), QStringLiteral(" Sondeck (Beta 6it)  COM1 RV26"));
    // The checks below read the settings file, so the shutdown that writes it must come first.
    s->app.shutdown();
    const test::WorkFolder& folder = s->folder;
    // An optional is compared so that a missing key differs from one saved with an empty value.
    QCOMPARE(folder.settingsValue("Main", "Controller_Used"), std::optional<QString>("K5C"));
    QCOMPARE(folder.settingsValue("Main", "Sensor_List"), std::optional<QString>("17025 LSU 4.9"));
    QCOMPARE(folder.settingsValue("Main", "Pulses_Per_Rev"), std::optional<QString>("3 -> 6 cyl 4-stroke"));
    QCOMPARE(folder.settingsValue("Main", "Device_Selected"), std::optional<QString>("1"));
    QCOMPARE(folder.settingsValue("Main", "Display_List"), std::optional<QString>("RV26"));
    // The 3 and the 2 are the view count and digits rate set above; the 0 and the 1 come from
    // spins left untouched. The closing bar is part of the format.
    QCOMPARE(folder.settingsValue("Main", "Display_Spin_Values"), std::optional<QString>("3|0|2|1|"));
}

void GeneralTabTest::screenshotsOfBothPages()
{
    sim::Controller controller;
    SondeckOnUnit s(controller);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    MainWindow* w = s.app.window();
    w->resize(425, 540);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    GeneralTab* tab = s.app.general().tab();
    // Identifying first puts the unit's details and the green button in the picture.
    tab->identifyButton()->click();
    QVERIFY(settle(s));
    test::saveScreenshot(w, QStringLiteral("general-wideband"));
    tab->devicePanel()->setCurrentIndex(1);
    // Lets the event loop lay out and paint the other page before it is captured.
    QTest::qWait(20);
    test::saveScreenshot(w, QStringLiteral("general-display"));
    // Neither page may force the window larger than the size it was given.
    QCOMPARE(w->size(), QSize(425, 540));
}

QTEST_MAIN(GeneralTabTest)
#include "general_tab_test.moc"
