// The "Display Config" tab in a running Sondeck, offscreen, with the virtual
// display unit on a pseudo-terminal: reading, editing, Write EE, Test
// Config, Save, the session across a restart, failures and ABORT, and the
// views of each panel (screenshots where `screenshotPath` puts them).
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <memory>
#include <string>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "display/display_config_tab.h"
#include "display/display_config_wiring.h"
#include "display/display_ee_file.h"
#include "display/display_ee_panel.h"
#include "display/display_sources_panel.h"
#include "display/display_table_graph.h"
#include "display/display_tables_panel.h"
#include "display/display_views_panel.h"
#include "display/segment_editor.h"
#include "frames/emulator_sender.h"
#include "frames/emulator_window.h"
#include "gui/ui_feedback.h"
#include "sim/display_unit.h"
#include "sim/pty_transport.h"
#include "tests/support/app_fixture.h"
#include "tests/support/sondeck_on_unit.h"

using namespace sondeck;
using sondeck::test::RecordingBoxes;
using sondeck::test::WorkFolder;

namespace {

constexpr int kTransferMs = 15000;

// A display configured for frame type "WB Lambda-16": sources 1-4 words
// 2-5, view 0 showing source 1 as L16 -> Lambda, a table rising.
DisplayEeBytes configuredEe()
{
    DisplayEeBytes ee = sim::defaultDisplayEe();
    ee[0x02] = 2;
    ee[0x03] = 3;
    ee[0x04] = 4;
    ee[0x05] = 5;
    ee[0x06] = 0x00;  // view 0 digits: source 1
    ee[0x0A] = 0x03;  // L16 -> Lambda
    ee[0x3C] = 0x46;  // low limit 70
    ee[0x54] = 0x00;
    ee[0x55] = 0x32;  // bar start 0x3200
    ee[0x56] = 0x94;  // bar scale 0x0094
    ee[0x4C] = 0x3F;
    ee[0x4D] = 0x06;
    for (int i = 0; i < eemap::kTableEntries; ++i) {
        const int v = i * 150;
        ee[size_t(eemap::tableEntry(0, i))] = uint8_t(v & 0xFF);
        ee[size_t(eemap::tableEntry(0, i) + 1)] = uint8_t(v >> 8);
    }
    return ee;
}

// Sondeck on the virtual display, the "Display Config" tab shown.
class Sondeck : public test::SondeckOnUnit {
public:
    Sondeck(sim::DisplayUnit& display, const WorkFolder& folder, sim::LineFaults faults = {})
        : SondeckOnUnit(display, {.faults = faults, .folder = &folder, .tab = MainTab::DisplayConfig, .show = true})
    {
    }
    DisplayConfigTab* tab() { return app.displayConfig().tab(); }
    DisplayConfigModel& model() { return app.displayConfig().model(); }
    DisplaySourcesPanel* sources() { return tab()->sources(); }
    UiFeedback* fb() { return app.feedback(); }
    int commandCount(char first) const { return int(commands(first).size()); }
    void choose(QComboBox* box, int index)
    {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    void chooseValue(QComboBox* box, int value) { choose(box, box->findData(value)); }
    // Read with the given data source; waits for a transfer to end.
    bool read(DisplayDataSource source)
    {
        if (sources()->dataSource() != int(source))
            chooseValue(sources()->dataSourceBox(), int(source));
        sources()->readButton()->click();
        return waitIdle();
    }
    bool waitIdle()
    {
        return settle([&] { return tab()->transferRunning() || app.displayConfig().worker().running(); },
                      kTransferMs);
    }
};

// Settings that open no port at start (the test opens the line); the frame
// type "WB Lambda-16" chosen when asked.
void prepare(const WorkFolder& folder, bool withFrameType = false)
{
    QStringList lines{QStringLiteral("[Main]"), QStringLiteral("AutoOpen_Port = 0")};
    if (withFrameType)
        lines << QStringLiteral("[Dconf]") << QStringLiteral("Source_Frame = WB Lambda-16");
    folder.writeSettings(lines);
}

QString shotPath(const QString& name)
{
    return test::screenshotPath(name + QStringLiteral(".png"));
}

QColor cellColour(DisplayEePanel* ee, int address)
{
    return ee->grid()->item((address % 256) / 16, address % 16)->background().color();
}

}  // namespace

class DisplayConfigTabTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void readFromTheDisplayFillsEveryPanel();
    void anEditWrittenWithCheckFirstSendsOnlyThatByte();
    void testConfigWritesOnlyEditsAndStartsTheEmulator();
    void fileSaveWritesTheSavedFileAndReadLoadsItBack();
    void theSessionSurvivesARestart();
    void aDamagedSessionIsRestoredAsFarAsItGoesAndSaidSo();
    void aDisplayThatDoesNotAnswerLeavesTheImageAsItWas();
    void abortStopsAReadAtOnce();
    void sourceEditsFollowTheRules();
    void viewEditsFollowTheRules();
    void segmentEditorAndTableGraphEditTheImage();
    void screenshotsOfEveryPanel();

private:
    std::unique_ptr<sim::DisplayUnit> display;
};

void DisplayConfigTabTest::init()
{
    display = std::make_unique<sim::DisplayUnit>();
    display->ee() = configuredEe();
}

void DisplayConfigTabTest::readFromTheDisplayFillsEveryPanel()
{
    WorkFolder folder;
    prepare(folder, /*withFrameType=*/true);
    Sondeck s(*display, folder);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QVERIFY(s.read(DisplayDataSource::Device));

    QCOMPARE(s.model().image().working(), configuredEe());
    QVERIFY(s.model().image().differingAddresses().empty());
    QCOMPARE(s.fb()->fieldText(0), QStringLiteral("Read EE from device"));
    QCOMPARE(s.sources()->wordBox(1)->currentText(), QStringLiteral("Ipx"));
    QCOMPARE(s.sources()->limitHexField()->text(), QStringLiteral("3F060000"));
    s.tab()->setPanel(DisplayConfigTab::Views);
    QCOMPARE(s.tab()->views()->digitAs()->currentText(), QStringLiteral("L16 -> Lambda"));
    QCOMPARE(s.tab()->views()->limitValue(0)->text(), QStringLiteral("00.70"));
    QVERIFY(!s.tab()->views()->decimalFormat()->isEnabled());
    s.tab()->setPanel(DisplayConfigTab::Tables);
    QCOMPARE(s.tab()->tables()->cell(2)->text(), QStringLiteral("300"));
    s.tab()->setPanel(DisplayConfigTab::Ee);
    QCOMPARE(s.tab()->ee()->grid()->item(0, 2)->text(), QStringLiteral("02"));
    QCOMPARE(cellColour(s.tab()->ee(), 2), QColor(Qt::white));
}

void DisplayConfigTabTest::anEditWrittenWithCheckFirstSendsOnlyThatByte()
{
    WorkFolder folder;
    prepare(folder, /*withFrameType=*/true);
    Sondeck s(*display, folder);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QVERIFY(s.read(DisplayDataSource::Device));

    // View 2's digits show the local VSS/RPM, no second source.
    s.tab()->setPanel(DisplayConfigTab::Views);
    DisplayViewsPanel* views = s.tab()->views();
    views->viewBar()->setCurrentIndex(2);
    s.chooseValue(views->digitSource(0), kSourceLocalVss);
    s.chooseValue(views->digitSource(1), 0);
    QCOMPARE(s.model().image().byte(0x08), 0x0D);
    s.tab()->setPanel(DisplayConfigTab::Ee);
    QCOMPARE(cellColour(s.tab()->ee(), 0x08), QColor(255, 255, 0));

    const int writesBefore = s.commandCount('s');
    s.tab()->ee()->checkFirstBox()->setChecked(true);
    s.tab()->ee()->writeButton()->click();
    QVERIFY(s.waitIdle());
    QCOMPARE(s.commandCount('s') - writesBefore, 1);
    QCOMPARE(int(s.line.withUnit([&] { return display->ee()[0x08]; })), 0x0D);
    QCOMPARE(cellColour(s.tab()->ee(), 0x08), QColor(0, 220, 0));
    QCOMPARE(s.fb()->fieldText(0), QStringLiteral("Wrote 1 byte(s) to the display, each read back"));

    // Edited again after the write: it differs from the unit again (yellow).
    s.tab()->setPanel(DisplayConfigTab::Views);
    s.chooseValue(views->digitSource(0), kSourceLocalVss - 1);
    s.tab()->setPanel(DisplayConfigTab::Ee);
    QVERIFY(s.model().image().byte(0x08) != 0x0D);
    QCOMPARE(cellColour(s.tab()->ee(), 0x08), QColor(255, 255, 0));
    s.chooseValue(views->digitSource(0), kSourceLocalVss);  // back to what the unit holds
    s.tab()->ee()->refresh();
    QCOMPARE(cellColour(s.tab()->ee(), 0x08), QColor(0, 220, 0));

    // A table byte beyond 0xFF is named by its low byte, as the unit's
    // commands name it: table 0's last byte is 0x17D.
    s.model().image().setByte(0x17D, s.model().image().byte(0x17D) ^ 0x01);
    s.tab()->setPanel(DisplayConfigTab::Tables);
    s.tab()->tables()->writeButton()->click();
    QVERIFY(s.waitIdle());
    QVERIFY2(s.fb()->fieldText(2).startsWith(QStringLiteral("#7D <- [")), qPrintable(s.fb()->fieldText(2)));

    // Read back, the display holds the edited image.
    QVERIFY(s.read(DisplayDataSource::Device));
    DisplayEeBytes expected = configuredEe();
    expected[0x08] = 0x0D;
    expected[0x17D] ^= 0x01;  // the table byte written above
    QCOMPARE(s.model().image().working(), expected);
}

void DisplayConfigTabTest::testConfigWritesOnlyEditsAndStartsTheEmulator()
{
    WorkFolder folder;
    prepare(folder);
    Sondeck s(*display, folder);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QVERIFY(s.read(DisplayDataSource::Device));

    // No edits: nothing written, and the emulator sends frames.
    s.tab()->testConfigButton()->click();
    QVERIFY(s.waitIdle());
    QCOMPARE(s.commandCount('s') + s.commandCount('e'), 0);
    QVERIFY(s.app.emulatorWindow());
    QVERIFY(s.app.emulationSender().running());
    QVERIFY(QTest::qWaitFor([&] { return s.line.withUnit([&] { return display->goodFrames() > 2; }); }, 5000));
    QCOMPARE(s.line.withUnit([&] { return display->mode(); }), sim::DisplayUnit::Mode::Display);

    // One edit: written each time, since the reference image stays as read.
    s.model().image().setByte(0x1C, 0x21);
    for (int round = 1; round <= 2; ++round) {
        s.tab()->testConfigButton()->click();
        QVERIFY(s.waitIdle());
        QCOMPARE(s.commandCount('s'), round);
        QVERIFY(s.app.emulationSender().running());
    }
    QCOMPARE(int(s.line.withUnit([&] { return display->ee()[0x1C]; })), 0x21);
}

void DisplayConfigTabTest::fileSaveWritesTheSavedFileAndReadLoadsItBack()
{
    WorkFolder folder;
    prepare(folder);
    Sondeck s(*display, folder);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QVERIFY(s.read(DisplayDataSource::Device));

    const QString path = folder.path(QStringLiteral("mine.sav.hxf"));
    s.chooseValue(s.sources()->dataSourceBox(), int(DisplayDataSource::SavedSession));
    s.sources()->fileField()->setText(path);
    emit s.sources()->fileField()->textEdited(path);
    s.app.window()->saveAction()->trigger();
    QCOMPARE(s.fb()->fieldText(0), QStringLiteral("Wrote ") + path);
    const DisplayEeFileRead saved = readDisplayEeFile(path);
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    QCOMPARE(*saved.bytes, configuredEe());

    // Edited, then read from the saved file: back to what was saved.
    s.model().image().setByte(0x10, 0x77);
    QVERIFY(s.read(DisplayDataSource::SavedSession));
    QCOMPARE(s.model().image().working(), configuredEe());

    // A save that cannot be written says so.
    s.sources()->fileField()->setText(folder.path(QStringLiteral("no/such/folder/x.sav.hxf")));
    s.app.window()->saveAction()->trigger();
    QVERIFY2(s.fb()->alertShown(), qPrintable(s.fb()->fieldText(0)));

    // Another source: the field names a file read from (a firmware file,
    // say), which a save must not overwrite; the Save dialog asks instead.
    const QString firmware = folder.path(QStringLiteral("fw.hxf"));
    {
        QFile fw(firmware);
        QVERIFY(fw.open(QIODevice::WriteOnly));
        fw.write("!firmware\r\nE:00000001FF\r\n");
    }
    s.chooseValue(s.sources()->dataSourceBox(), int(DisplayDataSource::HxfFile));
    s.sources()->fileField()->setText(firmware);
    s.boxes.fileAnswer = folder.path(QStringLiteral("asked"));
    s.app.window()->saveAction()->trigger();
    QCOMPARE(s.boxes.fileDialogs.last(), QStringLiteral("Save EE HXF File"));
    QCOMPARE(s.fb()->fieldText(0), QStringLiteral("Wrote ") + folder.path(QStringLiteral("asked.sav.hxf")));
    QVERIFY(readDisplayEeFile(folder.path(QStringLiteral("asked.sav.hxf"))).ok());
    {
        QFile fw(firmware);
        QVERIFY(fw.open(QIODevice::ReadOnly));
        QCOMPARE(fw.readAll(), QByteArray("!firmware\r\nE:00000001FF\r\n"));
    }
    // No name at all: asked too; cancelled, nothing is written.
    s.chooseValue(s.sources()->dataSourceBox(), int(DisplayDataSource::SavedSession));
    s.sources()->fileField()->setText(QString());
    s.boxes.fileAnswer.reset();
    const int dialogs = int(s.boxes.fileDialogs.size());
    s.app.window()->saveAction()->trigger();
    QCOMPARE(int(s.boxes.fileDialogs.size()), dialogs + 1);
    QVERIFY(!s.fb()->fieldText(0).startsWith(QStringLiteral("No file name")));

    // A file that is not a display image is refused; the image stays.
    QFile bad(folder.path(QStringLiteral("bad.hxf")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("garbage\r\n");
    bad.close();
    s.model().image().setByte(0x10, 0x77);
    s.sources()->fileField()->setText(bad.fileName());
    QVERIFY(s.read(DisplayDataSource::SavedSession));
    QVERIFY(s.fb()->alertShown());
    QCOMPARE(s.model().image().byte(0x10), 0x77);

    // The file dialog: a name without a dot gets ".hxf"; a missing file is refused.
    s.boxes.fileAnswer = folder.path(QStringLiteral("mine.sav"));
    s.sources()->fileButton()->click();
    QCOMPARE(s.boxes.fileDialogs.last(), QStringLiteral("Open EE HXF File"));
    QCOMPARE(s.fb()->fieldText(0), QStringLiteral("Error opening HXF file ") + folder.path(QStringLiteral("mine.sav")));
    QCOMPARE(s.sources()->fileName(), bad.fileName());
}

void DisplayConfigTabTest::theSessionSurvivesARestart()
{
    WorkFolder folder;
    prepare(folder);
    {
        Sondeck s(*display, folder);
        QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
        QVERIFY(s.read(DisplayDataSource::Device));
        s.model().image().setByte(0x1D, 0x42);
        s.tab()->setPanel(DisplayConfigTab::Tables);
        s.tab()->tables()->tableBar()->setCurrentIndex(1);
    }
    QVERIFY(folder.settingsValue(QStringLiteral("Dconf"), QStringLiteral("Session_Data")).has_value());
    DisplayEeBytes expected = configuredEe();
    expected[0x1D] = 0x42;
    Sondeck again(*display, folder);
    QVERIFY2(again.failure.isEmpty(), qPrintable(again.failure));
    QCOMPARE(again.model().image().working(), expected);
    QCOMPARE(again.tab()->panel(), int(DisplayConfigTab::Tables));
    QCOMPARE(again.tab()->tables()->table(), 1);
    QCOMPARE(again.sources()->dataSource(), int(DisplayDataSource::Device));

    // "Last Session" restores the image of this start, not of the last read.
    again.model().image().setByte(0x1D, 0x01);
    QVERIFY(again.read(DisplayDataSource::LastSession));
    QCOMPARE(again.model().image().working(), expected);
    QCOMPARE(again.fb()->fieldText(0), QStringLiteral("Copied EE from last session"));
}

void DisplayConfigTabTest::aDamagedSessionIsRestoredAsFarAsItGoesAndSaidSo()
{
    WorkFolder folder;
    folder.writeSettings({QStringLiteral("[Main]"), QStringLiteral("AutoOpen_Port = 0"), QStringLiteral("[Dconf]"),
                          QStringLiteral("Session_Data = 01|02|zz|04|")});
    Sondeck s(*display, folder);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QCOMPARE(s.model().image().byte(0x01), 0x02);
    QCOMPARE(s.model().image().byte(0x1FF), 0);
    QCOMPARE(s.boxes.warnings.size(), 1);
    QVERIFY(s.boxes.warnings.first().contains(QStringLiteral("holds 4 bytes instead of 512")));
}

void DisplayConfigTabTest::aDisplayThatDoesNotAnswerLeavesTheImageAsItWas()
{
    WorkFolder folder;
    prepare(folder);
    sim::LineFaults silent;
    silent.silent = true;
    Sondeck s(*display, folder, silent);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    s.model().image().setByte(0x30, 0x99);
    const DisplayEeBytes before = s.model().image().working();
    QVERIFY(s.read(DisplayDataSource::Device));
    QCOMPARE(s.model().image().working(), before);
    QVERIFY(s.fb()->alertShown());
    QVERIFY(s.fb()->fieldText(0).startsWith(QStringLiteral("Could not enter CONFIG mode")));
    QVERIFY(s.tab()->testConfigButton()->isEnabled());
}

void DisplayConfigTabTest::abortStopsAReadAtOnce()
{
    WorkFolder folder;
    prepare(folder);
    sim::LineFaults paced;
    paced.baud = 1200;
    Sondeck s(*display, folder, paced);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    const DisplayEeBytes before = s.model().image().working();
    s.chooseValue(s.sources()->dataSourceBox(), int(DisplayDataSource::Device));
    s.sources()->readButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return s.tab()->progressBar()->isVisible() && s.tab()->progressBar()->value() >= 2; },
                            kTransferMs));
    QVERIFY(!s.tab()->testConfigButton()->isEnabled());
    test::saveScreenshot(s.app.window(), QStringLiteral("transfer-running"));
    s.tab()->abortButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return !s.tab()->transferRunning(); }, 1000));
    QCOMPARE(s.model().image().working(), before);
    // The status bar takes the worker's last text in its next batch.
    QTRY_VERIFY_WITH_TIMEOUT(s.fb()->fieldText(0).startsWith(QStringLiteral("Aborted at #")), 1000);
    QVERIFY(!s.app.link().abortRequested());
    QVERIFY(s.tab()->testConfigButton()->isEnabled());
}

void DisplayConfigTabTest::sourceEditsFollowTheRules()
{
    WorkFolder folder;
    prepare(folder, /*withFrameType=*/true);
    Sondeck s(*display, folder);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QVERIFY(s.read(DisplayDataSource::Device));
    DisplaySourcesPanel* sources = s.sources();
    QVERIFY(sources->hasThermistor()->isChecked());  // the type's default names word 10, which it has

    // Word 3 as source 2: bits 0-4 of 0x03, bits 5-7 kept.
    s.model().image().setByte(0x03, 0xE0 | 2);
    s.chooseValue(sources->wordBox(1), 3);
    QCOMPARE(s.model().image().byte(0x03), 0xE3);

    // The local VSS as filter 1's input: 13, and the filter's source items say so.
    s.chooseValue(sources->filterBox(0), kSourceLocalVss);
    QCOMPARE(s.model().image().field(0x0E, 0x1F), 13);
    s.tab()->setPanel(DisplayConfigTab::Views);
    QComboBox* digits = s.tab()->views()->digitSource(0);
    QCOMPARE(digits->itemText(digits->findData(kSourceFilter1Digit)), QStringLiteral("Digit Filter 1 ((*) VSS/RPM (local))"));

    // A strength of 300 keeps its low byte.
    sources->strengthField(0)->setText(QStringLiteral("300"));
    emit sources->strengthField(0)->textEdited(QStringLiteral("300"));
    QCOMPARE(s.model().image().byte(0x0F), 44);

    // Offset 100, scale 2000: Start 3, End 253; Start 6 gives offset 196, End 255.
    for (auto [field, text] : {std::pair{0, "100"}, std::pair{1, "2000"}}) {
        sources->linearField(field)->setText(QLatin1String(text));
        emit sources->linearField(field)->textEdited(QLatin1String(text));
    }
    QCOMPARE(sources->linearField(2)->text(), QStringLiteral("3"));
    QCOMPARE(sources->linearField(3)->text(), QStringLiteral("253"));
    sources->linearField(2)->setText(QStringLiteral("6"));
    emit sources->linearField(2)->textEdited(QStringLiteral("6"));
    QCOMPARE(s.model().image().read16(0x7E), 196);
    QCOMPARE(sources->linearField(0)->text(), QStringLiteral("196"));
    QCOMPARE(sources->linearField(3)->text(), QStringLiteral("255"));
    // Scale 0: no offset gives a start; the image keeps its offset.
    sources->linearField(1)->setText(QStringLiteral("0"));
    emit sources->linearField(1)->textEdited(QStringLiteral("0"));
    sources->linearField(2)->setText(QStringLiteral("9"));
    emit sources->linearField(2)->textEdited(QStringLiteral("9"));
    QCOMPARE(s.model().image().read16(0x7E), 196);

    // Page 1 of the EE grid: rows 100 to 1F0.
    s.tab()->setPanel(DisplayConfigTab::Ee);
    s.tab()->ee()->pageBar()->setCurrentIndex(1);
    QTableWidget* grid = s.tab()->ee()->grid();
    QCOMPARE(grid->verticalHeaderItem(0)->text(), QStringLiteral("100"));
    QCOMPARE(grid->verticalHeaderItem(15)->text(), QStringLiteral("1F0"));
    QCOMPARE(grid->item(15, 15)->text(),
             QStringLiteral("%1").arg(configuredEe()[0x1FF], 2, 16, QLatin1Char('0')).toUpper());
}

void DisplayConfigTabTest::viewEditsFollowTheRules()
{
    WorkFolder folder;
    prepare(folder, /*withFrameType=*/true);
    Sondeck s(*display, folder);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QVERIFY(s.read(DisplayDataSource::Device));
    s.tab()->setPanel(DisplayConfigTab::Views);
    DisplayViewsPanel* views = s.tab()->views();
    views->viewBar()->setCurrentIndex(1);

    // "None?" on view 1's high limit writes 0 there.
    s.model().image().write16(0x42, 1234);
    views->refresh();
    views->limitNone(1)->click();
    QCOMPARE(s.model().image().read16(0x42), 0);
    QCOMPARE(views->limitValue(1)->text(), QStringLiteral("n/a"));
    QVERIFY(!views->limitValue(1)->isEnabled());

    // A limit that breaks the rules is marked and not stored.
    views->limitNone(0)->setChecked(false);
    emit views->limitNone(0)->clicked(false);
    s.model().image().write16(0x40, 500);
    views->limitValue(0)->setText(QStringLiteral("14.705"));
    emit views->limitValue(0)->textEdited(QStringLiteral("14.705"));
    QCOMPARE(views->limitValue(0)->palette().color(QPalette::Base), QColor(255, 255, 0));
    QCOMPARE(s.model().image().read16(0x40), 500);

    // Thermistor as the digit source: its conversion first, the others marked.
    s.chooseValue(views->digitSource(0), kSourceThermistor);
    QCOMPARE(views->digitAs()->itemText(0), QStringLiteral("Thermistor"));
    QVERIFY(views->digitAs()->itemText(1).startsWith(QStringLiteral("(?) ")));

    // Bar fields for a 30-segment display at 2 decimals.
    s.model().setBars(30);
    s.model().image().write16(eemap::barStart(1), 0x3200);
    s.model().image().write16(eemap::digitFormat(1), 0x20 | 9);  // Linear, 2 decimals
    views->refresh();
    views->barScaleHex()->setText(QStringLiteral("0094"));
    emit views->barScaleHex()->textEdited(QStringLiteral("0094"));
    QCOMPARE(views->barStartValue()->text(), QStringLiteral("01.000"));
    QCOMPARE(views->barDelta()->text(), QStringLiteral("01.003"));
    QCOMPARE(views->barEnd()->text(), QStringLiteral("02.003"));
}

void DisplayConfigTabTest::segmentEditorAndTableGraphEditTheImage()
{
    WorkFolder folder;
    prepare(folder);
    Sondeck s(*display, folder);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QVERIFY(s.read(DisplayDataSource::Device));

    // The middle segment of character 4 of the high limit text.
    s.choose(s.sources()->limitBox(), 1);
    const int before = s.model().image().byte(0x53);
    SegmentEditor* editor = s.sources()->segmentEditor();
    QTest::mouseClick(editor, Qt::LeftButton, {}, editor->segmentRect(3, LimitText::SegG).center().toPoint());
    QCOMPARE(s.model().image().byte(0x53), before ^ 0x40);
    QCOMPARE(s.sources()->limitHexField()->text().right(2), QStringLiteral("%1").arg(before ^ 0x40, 2, 16, QLatin1Char('0')).toUpper());
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(1, 1));  // between segments: nothing
    QCOMPARE(s.model().image().byte(0x53), before ^ 0x40);

    // Typing a limit text sets the characters given and clears the rest.
    s.sources()->limitHexField()->setText(QStringLiteral("3f06"));
    emit s.sources()->limitHexField()->textEdited(QStringLiteral("3f06"));
    QCOMPARE(s.model().image().readText(0x50), 0x3F060000u);

    // The graph: a click away from entry 10's point sets it; on it only selects.
    s.tab()->setPanel(DisplayConfigTab::Tables);
    DisplayTablesPanel* tables = s.tab()->tables();
    DisplayTableGraph* graph = tables->graph();
    const DisplayGraphGeometry g = graph->geometry();
    const int x = g.xOf(10);
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(x, g.yOf(5000, graph->window())));
    const int set = s.model().image().read16(eemap::tableEntry(0, 10));
    QVERIFY2(std::abs(set - 5000) < 100, qPrintable(QString::number(set)));
    QCOMPARE(tables->cell(10)->text(), QString::number(set));
    QCOMPARE(tables->selectedEntry(), 10);
    QCOMPARE(tables->voltsField()->text(), QStringLiteral("0.781"));
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(x, g.yOf(set, graph->window()) - 2));
    QCOMPARE(s.model().image().read16(eemap::tableEntry(0, 10)), set);

    // Magnification 5 around the selected entry.
    s.model().image().write16(eemap::tableEntry(0, 10), 1234);
    tables->refresh();
    s.choose(tables->magnificationBox(), 2);
    QCOMPARE(graph->window().bottom, 130);
    QCOMPARE(graph->window().top, 2330);

    // A typed cell goes to the image.
    tables->cell(3)->setText(QStringLiteral("777"));
    emit tables->cell(3)->textEdited(QStringLiteral("777"));
    QCOMPARE(s.model().image().read16(eemap::tableEntry(0, 3)), 777);

    // Data Items 1 leaves only pair 0, ending at 5 V; Init. Table needs two.
    s.choose(tables->dataItemsBox(), 1);
    QVERIFY(!tables->pairShown(1)->isEnabled());
    QCOMPARE(tables->pairVolts(0)->text(), QStringLiteral("5.000"));
    tables->initButton()->click();
    QVERIFY(s.fb()->alertShown());
    s.choose(tables->dataItemsBox(), 2);
    tables->pairShown(0)->setText(QStringLiteral("0"));
    tables->pairShown(1)->setText(QStringLiteral("6400"));
    tables->initButton()->click();
    QCOMPARE(s.model().image().read16(eemap::tableEntry(0, 32)), 3200);
    QCOMPARE(s.model().image().read16(eemap::tableEntry(0, 64)), 6400);
}

void DisplayConfigTabTest::screenshotsOfEveryPanel()
{
    WorkFolder folder;
    prepare(folder, /*withFrameType=*/true);
    Sondeck s(*display, folder);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QVERIFY(s.read(DisplayDataSource::Device));
    s.model().image().setByte(0x12, 0x55);  // one edit: yellow on the EE page
    s.app.window()->resize(760, 720);
    const char* names[] = {"sources", "views", "tables", "ee"};
    for (int p = 0; p < DisplayConfigTab::PanelCount; ++p) {
        s.tab()->setPanel(p);
        QTest::qWait(30);
        test::saveScreenshot(s.app.window(), QStringLiteral("panel-") + QLatin1String(names[p]));
    }
    s.app.window()->resize(s.app.window()->minimumSize());
    s.tab()->setPanel(DisplayConfigTab::Sources);
    QTest::qWait(30);
    test::saveScreenshot(s.app.window(), QStringLiteral("panel-sources-small"));
    // The low limit text 3F 06 00 00: "0" then "1", lit segments green.
    SegmentEditor* editor = s.sources()->segmentEditor();
    const QImage segments = editor->grab().toImage();
    editor->grab().scaled(editor->size() * 3).save(shotPath(QStringLiteral("segment-editor")));
    const QColor lit(0, 200, 0);
    for (int seg : {LimitText::SegA, LimitText::SegB, LimitText::SegC, LimitText::SegF})
        QCOMPARE(segments.pixelColor(editor->segmentRect(0, seg).center().toPoint()), lit);
    QCOMPARE(segments.pixelColor(editor->segmentRect(0, LimitText::SegG).center().toPoint()), QColor(Qt::white));
    QCOMPARE(segments.pixelColor(editor->segmentRect(1, LimitText::SegC).center().toPoint()), lit);
    QCOMPARE(segments.pixelColor(editor->segmentRect(1, LimitText::SegA).center().toPoint()), QColor(Qt::white));
    s.tab()->setPanel(DisplayConfigTab::Tables);
    QTest::qWait(30);
    test::saveScreenshot(s.tab()->tables()->graph(), QStringLiteral("table-graph"));
    QVERIFY(QFile::exists(shotPath(QStringLiteral("panel-ee"))));
}

QTEST_MAIN(DisplayConfigTabTest)
#include "display_config_tab_test.moc"
