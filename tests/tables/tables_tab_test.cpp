// The "WB Tables" tab in a running Sondeck, offscreen, with the virtual
// controller on a pseudo-terminal: the pin list and the three sources, the
// linear points' checks, .ipx files and drops, the clipboard, the graph's
// pixels, Read and WRITE against the unit, the output test's commands and
// countdowns, and the settings kept at exit.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "gui/ui_feedback.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"
#include "tables/output_test_window.h"
#include "tables/ipx_file.h"
#include "tables/tables_tab.h"
#include "tables/tables_wiring.h"
#include "tests/support/app_fixture.h"
#include "tests/support/sondeck_on_unit.h"

using namespace sondeck;

namespace {

// Drives the Tables tab through its real widgets and checks what reaches the screen, the settings
// file and the simulated unit's memory. Run joins the virtual unit to a started Sondeck and adds
// shortcuts for finding widgets, choosing a source and seeing when a transfer has ended. Each test
// builds its own Sondeck, checks its failure text before touching a widget, then clicks or types
// and compares. Transfers and the output test's countdown go on after the click returns, so the
// tests wait on a condition with the limit below, and a wait ends as soon as its condition holds.
constexpr int kEndsMs = 10000;

// Sondeck started in a working folder with the shipped data files, its link
// port on the virtual controller's line, the Tables tab current.
class Run : public test::UnitFirst<sim::Controller>, public test::SondeckOnUnit {
public:
    // Base classes are built in the order they are listed, so the unit exists before Sondeck is
    // started on it and is destroyed after Sondeck is gone. Swapping the two bases would hand
    // Sondeck a unit not yet constructed. The lines given here go below a "[Conf]" heading, so a
    // test that passes its own list must repeat Pin_Name if it needs a certain pin.
    explicit Run(const QStringList& confLines = {QStringLiteral("Pin_Name = Voltrak 12 bit DAC")},
                 sim::LineFaults faults = {})
        : SondeckOnUnit(unit, {.settings = QStringList{QStringLiteral("[Conf]")} + confLines,
                               .faults = faults,
                               .tab = MainTab::Tables,
                               .windowSize = QSize(760, 640)})
    {
    }
    // Another name for the inherited unit, not a copy: a byte or fault set through it acts on the
    // unit Sondeck is talking to.
    sim::Controller& controller = unit;

    TablesTab* tab() { return app.tables().tab(); }
    template <typename T>
    T* child(const QString& name)
    {
        // Gives null when no widget of that type has that object name. The callers use the result
        // unchecked, so renaming a widget in the tab ends a test with a crash, not with a failed
        // comparison.
        return tab()->findChild<T*>(name);
    }
    // The point fields are named "point" plus the number of the enumerator, so the order of
    // PointField and the object names have to change together.
    QLineEdit* point(PointField f) { return child<QLineEdit>(QStringLiteral("point%1").arg(int(f))); }
    // Searches by object name, not by caption. The two agree for the buttons asked for here, but
    // the button captioned "Set" is named "action" and has to be fetched with child.
    QPushButton* button(const QString& text) { return child<QPushButton>(text); }
    void chooseSource(TableSource s)
    {
        // The object name is the label text beside the box, and the index is the enumerator's
        // number, so the box must list the sources in the order of TableSource.
        auto* combo = child<QComboBox>(QStringLiteral("Source Is"));
        combo->setCurrentIndex(int(s));
        // Qt emits activated for a user's choice but not for setCurrentIndex, so the test emits it
        // itself. Without this line the box would show the new source and the tab would not act on
        // it.
        emit combo->activated(int(s));
    }
    bool transferIdle()
    {
        // The worker is asked first, because the buttons can lag behind it: they change when its
        // last events are handled in this thread.
        if (app.tables().worker().running())
            return false;
        // Delivers what the worker posted before it stopped, so that the button states, and the
        // table and messages checked after the wait, are the final ones.
        QCoreApplication::processEvents();
        return button(QStringLiteral("Abort"))->isHidden() && button(QStringLiteral("WRITE"))->isEnabled();
    }
    int unitEntry(int address, int i) const
    {
        // Each entry takes two bytes, low byte first. Entry 10 of the table at 0x7A is at 0x8E and
        // 0x8F, and the bytes BC 0A make 0x0ABC.
        return controller.ee()[address + 2 * i] | controller.ee()[address + 2 * i + 1] << 8;
    }
};

// Reads the palette's Base colour, so the tab has to mark its fields through the palette: a colour
// set by a style sheet need not show up here.
QColor fieldColour(QLineEdit* e)
{
    return e->palette().color(QPalette::Base);
}

// Builds n equal entries with CR LF line ends and no title or comment lines, so the line count the
// tab reports for such a file equals n.
QByteArray ipxLines(int n, int value)
{
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text += QByteArray::number(value) + "\r\n";
    return text;
}

}  // namespace

// The slots share no members: a table, pin or fault left by one test cannot reach the next. The
// clipboard is the exception, since it belongs to the process.
class TablesTabTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithThePinsOfTheControllerAndALinearTable();
    void linearPointChecksColourFieldsAndKeepTheTable_data();
    void linearPointChecksColourFieldsAndKeepTheTable();
    void midPointsAndLimitVoltsShowTheirFields();
    void axisChangeConvertsThePoints();
    void ipxFilesFillTheTableAndReport();
    void dropsAndBrowse();
    void predefinedTables();
    void clipboardHoldsTheByteImage();
    void graphPixelsShowTheCurveAndFrame();
    void graphRedrawsOnlyOnChangeAndOptionsPersist();
    void writeThenReadAgainstTheUnit();
    void aFailedWriteMarksTheTableAsNotMatching();
    void outputTestSendsItsCommandsInOrder();
    void settingsAreKeptAtExit();
    void aFileSourceWithoutAFileSaysWhatToDoNotAnError();
    void aTableReadFromTheUnitSaysSoAndCanBeSaved();
    void aPinTheModelDoesNotHaveGivesWayToItsFirst();
    void withoutAPinNothingIsSentToTheUnit();
    void abortStopsAfterTheEntryInProgress();
    void clicksOnTheGraphAndTheListSelectRows();
    void closingSondeckMidTransferEndsItAtOnce();
    void writeRefusesATableFromAnIncompleteFile();
    void outputTestOnASilentLineOpensNothing();
};

void TablesTabTest::startsWithThePinsOfTheControllerAndALinearTable()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    // Combo boxes, like the buttons, are found by the wording shown in the tab, here "Output Pin".
    auto* pins = run.child<QComboBox>(QStringLiteral("Output Pin"));
    QCOMPARE(pins->count(), 4);
    QCOMPARE(pins->itemText(0), QStringLiteral("Voltrak 12 bit DAC"));
    QCOMPARE(pins->itemText(2), QStringLiteral("NBout 10 bit PWM A"));
    QCOMPARE(run.tab()->source(), TableSource::Linear);
    QCOMPARE(run.app.feedback()->fieldText(2), QStringLiteral("T6B tables"));
    QCOMPARE(run.app.feedback()->fieldText(1), QStringLiteral("T6B=T6B tables"));
    QVERIFY(run.point(PointField::RichVariable)->text() == QStringLiteral("9.0000"));
    // Default points: entry 64 (lambda 207) is lean of 19 AFR: full scale.
    QCOMPARE(run.tab()->model().table().entries[64].dacCount, 4095);
    // Found by type alone, as in the tests below, so it relies on the tab's first QTableWidget
    // being the entry list. Column 0 holds the address and column 1 the count, both as four hex
    // digits.
    auto* list = run.tab()->findChild<QTableWidget*>();
    QCOMPARE(list->item(0, 0)->text(), QStringLiteral("007A"));
    // 4095 is 0x0FFF: the list shows the same full-scale count that the model was just checked
    // for.
    QCOMPARE(list->item(64, 1)->text(), QStringLiteral("0FFF"));
    QVERIFY(run.button(QStringLiteral("Abort"))->isHidden());

    // Another pin: its address and the same table in its counts.
    pins->setCurrentIndex(2);
    emit pins->activated(2);
    // 0x17E lies 260 bytes above 0x7A, which is two tables of 65 entries at 2 bytes each.
    QCOMPARE(run.app.feedback()->fieldText(0), QStringLiteral("Addr=017E, Count=4095, Max V=5.000 PWA"));
    QCOMPARE(list->item(0, 0)->text(), QStringLiteral("017E"));
    run.app.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(run.app.window()));
    test::saveScreenshot(run.app.window(), QStringLiteral("tables-tab-linear.png"));
}

// One row is one text typed into one field. An empty message means that the text is accepted and
// the field merely coloured. The yellow field is given apart from the typed one because they can
// differ: a lean value of 8 lies below the rich 9.0000, and it is the rich field that is marked.
void TablesTabTest::linearPointChecksColourFieldsAndKeepTheTable_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("yellowField");
    QTest::newRow("variables fall") << int(PointField::LeanVariable) << QStringLiteral("8")
                                    << QStringLiteral("AFR must increase left to right")
                                    << int(PointField::RichVariable);
    QTest::newRow("volts over full scale") << int(PointField::LeanVolts) << QStringLiteral("5.01")
                                           << QStringLiteral("Voltage outside range") << int(PointField::LeanVolts);
    QTest::newRow("two points in a number") << int(PointField::RichVolts) << QStringLiteral("1.2.3")
                                            << QStringLiteral("") << int(PointField::RichVolts);
}

// Types the text key by key, so the tab checks each partial text on the way. This shapes the rows:
// "5", "5." and "5.0" are the same full-scale voltage as before, so the table is still equal to
// the saved one when "5.01" is refused.
void TablesTabTest::linearPointChecksColourFieldsAndKeepTheTable()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(int, yellowField);
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    // A copy, not a reference, so that it still holds the old table after the typing.
    const OutputTable before = run.tab()->model().table();
    QLineEdit* e = run.point(PointField(field));
    // With the old text selected, the first key replaces it; otherwise the new text would be added
    // to the old.
    e->selectAll();
    QTest::keyClicks(e, text);
    if (!message.isEmpty()) {
        QCOMPARE(run.app.feedback()->fieldText(0), message);
        QVERIFY(run.app.feedback()->alertShown());
        QVERIFY(run.tab()->model().table() == before);
    } else {
        // Only coloured: generation goes on with "1.2".
        // Entry 0 at 9.3677 AFR: 1.2 + 0.3677 x 3.8 / 10 = 1.3397 V, count 1097.
        QCOMPARE(run.tab()->model().table().entries[0].dacCount, 1097);
    }
    // Pure yellow marks a field in question; the same colour marks an entry that failed to write
    // in the list.
    QCOMPARE(fieldColour(run.point(PointField(yellowField))), QColor(255, 255, 0));
    // Put right, the field turns white again.
    e->selectAll();
    // Picks a valid text for the field: "0" for the rich volts, "19" for the lean variable and "5"
    // for the lean volts. While "19" is typed the field holds "1" for a moment, which is below 9
    // and refused again, so the checks below also show that a refusal clears on the next good key.
    QTest::keyClicks(e, run.tab()->model().points().texts[size_t(field)] == QStringLiteral("1.2.3")
                            ? QStringLiteral("0")
                            : (field == int(PointField::LeanVariable) ? QStringLiteral("19") : QStringLiteral("5")));
    QCOMPARE(fieldColour(run.point(PointField(yellowField))), QColor(Qt::white));
    if (!message.isEmpty()) {  // and the refusal is not left on show
        QCOMPARE(run.app.feedback()->fieldText(0), QStringLiteral("Table generated from the points"));
        QVERIFY(!run.app.feedback()->alertShown());
    }
}

// Uses isHidden, not isVisible, because the window is not shown here: a child of a hidden window
// is not visible, whatever its own state.
void TablesTabTest::midPointsAndLimitVoltsShowTheirFields()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QVERIFY(run.point(PointField::Mid1Variable)->isHidden());
    QVERIFY(run.point(PointField::UnderVolts)->isHidden());
    run.child<QRadioButton>(QStringLiteral("mid2"))->click();
    QVERIFY(!run.point(PointField::Mid2Variable)->isHidden());
    // "midn" stays disabled after "mid2" is chosen, so this button cannot be reached by a click.
    QVERIFY(!run.child<QRadioButton>(QStringLiteral("midn"))->isEnabled());
    // Takes the first check box found in the tab. Another one placed before it would be clicked in
    // its stead, and the useLimitVolts check below would then fail.
    run.tab()->findChild<QCheckBox*>()->click();  // "Volts?": 0.1 V outside the points
    QVERIFY(!run.point(PointField::UnderVolts)->isHidden());
    QVERIFY(run.tab()->model().points().useLimitVolts);
    const int tenthVolt = 82;  // 0.1 x 4095 / 5 = 81.9
    // Entry 64 lies outside the lean point, so it takes the limit voltage in place of the full
    // scale it has by default.
    QCOMPARE(run.tab()->model().table().entries[64].dacCount, tenthVolt);
}

// The points are divided by the stoichiometric ratio of 14.7: 9 / 14.7 = 0.6122 and 19 / 14.7 =
// 1.2925. That ratio cannot be edited while the axis is lambda, as its disabled field shows.
void TablesTabTest::axisChangeConvertsThePoints()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    auto* axis = run.child<QComboBox>(QStringLiteral("X Axis is"));
    axis->setCurrentIndex(1);
    emit axis->activated(1);
    QCOMPARE(run.point(PointField::RichVariable)->text(), QStringLiteral("0.6122"));
    QCOMPARE(run.point(PointField::LeanVariable)->text(), QStringLiteral("1.2925"));
    QVERIFY(!run.point(PointField::StoichAfr)->isEnabled());
    QCOMPARE(run.tab()->model().axisVariable(), AxisVariable::Lambda);
    // Grid lines to the last step: 1.7 (dashed) is there.
    TableGraphView* graph = run.tab()->graph();
    // A fixed size makes the pixel positions known. The redraw is asked for directly because the
    // window is not shown, and the scale and image are fetched after it so that they belong to
    // this size.
    graph->resize(600, 300);
    graph->redraw();
    const GraphScale s = graph->scale();
    const QImage image = graph->image();
    image.save(test::screenshotPath(QStringLiteral("tables-graph-lambda.png")));
    int grey = 0;
    // Walks down the single pixel column at 1.7. Image rows count from the top, so 5.5 V has a
    // smaller y than 0 V and the loop runs upwards in y. A dashed line leaves gaps, hence a count
    // of grey pixels and not a test of each one.
    for (int y = s.yAt(5.5); y < s.yAt(0); ++y)
        grey += image.pixelColor(s.xAt(1.7), y) == QColor(0xC0, 0xC0, 0xC0);
    QVERIFY2(grey > 20, qPrintable(QString::number(grey)));
}

// Loads four files one after another into the same table. The order matters: the later checks rely
// on entries left by the file before, which shows what a short or missing file leaves alone.
void TablesTabTest::ipxFilesFillTheTableAndReport()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    auto* name = run.child<QLineEdit>(QStringLiteral("fileName"));
    auto* notes = run.child<QPlainTextEdit>(QStringLiteral("notes"));
    // The title and the comment count as lines: 2 + 65 gives the 67 in the message, though 65 of
    // them are entries. The title reaches the notes without its "!".
    run.file(QStringLiteral("flat.ipx"), "!Flat full scale\r\n; comment\r\n" + ipxLines(65, 4095));
    name->setText(QStringLiteral("flat.ipx"));
    run.chooseSource(TableSource::File);
    QVERIFY(run.child<QPushButton>(QStringLiteral("Generate Table"))->isEnabled() == false);
    QVERIFY(notes->toPlainText().startsWith(QStringLiteral("Flat full scale")));
    QCOMPARE(run.app.feedback()->fieldText(0), QStringLiteral("Read 67 lines flat.ipx"));
    QCOMPARE(run.tab()->model().table().entries[30].dacCount, 4095);

    // Too many lines: the first 65 kept, the warning.
    run.file(QStringLiteral("long.ipx"), ipxLines(70, 100));
    name->setText(QStringLiteral("long.ipx"));
    // Return in the name field loads the file again; setting the text alone does not, as the
    // source is already File.
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(run.app.feedback()->fieldText(0), QStringLiteral("Expecting 65 table entries, Read 70"));
    QVERIFY(run.app.feedback()->alertShown());
    QCOMPARE(run.tab()->model().table().entries[64].dacCount, 100);

    // Bad words reported by line; what was read stays.
    run.file(QStringLiteral("bad.ipx"), "12.5\r\n7\r\n");
    name->setText(QStringLiteral("bad.ipx"));
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(notes->toPlainText().contains(QStringLiteral("12.5 - not a decimal number, on line 1")));
    QCOMPARE(run.tab()->model().table().entries[0].dacCount, 7);
    QCOMPARE(run.tab()->model().table().entries[1].dacCount, 100);

    name->setText(QStringLiteral("missing.ipx"));
    // The Down key loads the named file just as Return does.
    QTest::keyClick(name, Qt::Key_Down);
    QCOMPARE(run.app.feedback()->fieldText(0), QStringLiteral("Error opening missing.ipx"));
    // A file that cannot be opened leaves the table as it was, still with the 7 from bad.ipx.
    QCOMPARE(run.tab()->model().table().entries[0].dacCount, 7);
    run.app.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(run.app.window()));
    test::saveScreenshot(run.app.window(), QStringLiteral("tables-tab-file.png"));
}

void TablesTabTest::dropsAndBrowse()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    // The helper returns the full path, which is what the name field must show after the drop.
    const QString flat = run.file(QStringLiteral("drop.ipx"), ipxLines(65, 1234));
    // Refused while the source is not a file.
    run.tab()->dropFileName(flat);
    QCOMPARE(run.boxes.beeps, 1);
    QCOMPARE(run.app.feedback()->fieldText(0), QStringLiteral("Set \"Source Is\" to \"Data from File\" first, then drop the file."));

    run.chooseSource(TableSource::File);
    auto* notes = run.child<QPlainTextEdit>(QStringLiteral("notes"));
    // The events keep a pointer to this object and do not copy it, so it has to outlive both of
    // them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(flat)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drop area is a scroll area, and Qt delivers mouse and drag events to its viewport, not
    // to the outer widget. The enter event must be accepted, or in real use no drop would follow.
    QCoreApplication::sendEvent(notes->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(notes->viewport(), &drop);
    QCOMPARE(run.child<QLineEdit>(QStringLiteral("fileName"))->text(), flat);
    QCOMPARE(run.tab()->model().table().entries[10].dacCount, 1234);

    // Browse: a name without an extension gets ".ipx".
    run.file(QStringLiteral("chosen.ipx"), ipxLines(65, 321));
    run.boxes.fileAnswer = run.folder.path(QStringLiteral("chosen"));
    run.button(QStringLiteral("Browse for File"))->click();
    QCOMPARE(run.boxes.fileDialogs.last(), QStringLiteral("Open Command File"));
    QCOMPARE(run.tab()->model().table().entries[0].dacCount, 321);
    // This name has an extension and must be kept as it is, which the warning text proves by
    // quoting it unchanged.
    run.boxes.fileAnswer = run.folder.path(QStringLiteral("absent.txt"));
    run.button(QStringLiteral("Browse for File"))->click();
    QCOMPARE(run.boxes.warnings.last(), QStringLiteral("Error opening Config file ") + *run.boxes.fileAnswer);
    // A failed Browse leaves the earlier name in the field.
    QVERIFY(run.child<QLineEdit>(QStringLiteral("fileName"))->text().endsWith(QStringLiteral("chosen.ipx")));
}

void TablesTabTest::predefinedTables()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    run.chooseSource(TableSource::Predefined);
    QCOMPARE(run.child<QPushButton>(QStringLiteral("action"))->text(), QStringLiteral("Set"));
    QVERIFY(run.child<QPlainTextEdit>(QStringLiteral("notes"))->toPlainText().contains(QStringLiteral("WBdata.ini")));
    // One volt is 4095 / 5 = 819 counts, so 4.0 V is 3276. The 0.880 V of the second table is
    // 720.7, rounded to 721.
    QCOMPARE(run.tab()->model().table().entries[64].dacCount, 3276);  // 4.0 V
    auto* predefined = run.child<QComboBox>(QStringLiteral("predefined"));
    predefined->setCurrentIndex(1);
    emit predefined->activated(1);
    QCOMPARE(run.tab()->model().table().entries[0].dacCount, 721);  // 0.880 V
}

void TablesTabTest::clipboardHoldsTheByteImage()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    run.button(QStringLiteral("to Clipboard"))->click();
    const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    QCOMPARE(lines.value(0), QStringLiteral("Table Voltrak 12 bit DAC"));
    QCOMPARE(lines.value(1), QStringLiteral("Addr\tData (byte)"));
    QCOMPARE(lines.value(130), QStringLiteral("00FA\tFF"));
    QCOMPARE(lines.value(131), QStringLiteral("00FB\t0F"));
}

void TablesTabTest::graphPixelsShowTheCurveAndFrame()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    // A flat 2.5 V table: the curve is one horizontal line across the plot.
    run.file(QStringLiteral("flat.ipx"), ipxLines(65, 2048));
    run.child<QLineEdit>(QStringLiteral("fileName"))->setText(QStringLiteral("flat.ipx"));
    run.chooseSource(TableSource::File);
    TableGraphView* graph = run.tab()->graph();
    graph->resize(500, 300);
    graph->redraw();
    const QImage image = graph->image();
    QCOMPARE(image.size(), QSize(500, 300));
    const GraphScale s = graph->scale();
    // Gives the height in volts, as the scale expects: 2048 x 5 / 4095 = 2.5006 V. Drawing and
    // test use the same scale, so rounding to a pixel agrees.
    const int y = s.yAt(2048 * 5.0 / 4095);
    const QColor red(255, 0, 0);
    // The two end probes sit 2 pixels inside the plot's edges, clear of the frame, whose colour
    // would otherwise be found there.
    QCOMPARE(image.pixelColor(s.xAt(8) + 2, y), red);     // left end, held at the minimum
    QCOMPARE(image.pixelColor(s.xAt(24) - 2, y), red);    // right end
    QCOMPARE(image.pixelColor(s.xAt(16) + 1, y), red);
    QCOMPARE(image.pixelColor(5, 5), QColor(255, 255, 255));  // background
    const QColor axis(0x3F, 0x3F, 0x3F);
    QCOMPARE(image.pixelColor(s.xAt(12) + 1, s.yAt(0)), axis);    // bottom edge
    QCOMPARE(image.pixelColor(s.xAt(8), s.yAt(1.5) + 1), axis);   // left edge
    // The stoich line at 14.7 AFR, in its colour (0x00FF80 is BBGGRR).
    QCOMPARE(image.pixelColor(s.xAt(14.7), s.yAt(0.7)), QColor(0x80, 0xFF, 0x00));
    image.save(test::screenshotPath(QStringLiteral("tables-graph-flat.png")));
}

void TablesTabTest::graphRedrawsOnlyOnChangeAndOptionsPersist()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    TableGraphView* graph = run.tab()->graph();
    run.app.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(run.app.window()));
    // The count is taken after the window is exposed, so the drawing done on first show is not
    // mistaken for one caused by the repaint below.
    const int before = graph->redraws();
    graph->repaint();
    QTest::qWait(30);
    QCOMPARE(graph->redraws(), before);  // painting only shows the image

    // The menu comes back to the test, which triggers its actions by position and deletes it at
    // the end. Entries 0 and 6 are headings, and entries 7 and 8 belong to colours 0 and 1, so a
    // new menu entry shifts these numbers.
    QMenu* menu = run.tab()->optionsMenu(QPoint(), false);
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(actions.value(0)->text(), QStringLiteral("GRAPH OPTIONS"));
    QCOMPARE(actions.value(1)->text(), QStringLiteral("Ipx lines on graph"));
    QVERIFY(actions.value(1)->isChecked());
    actions.value(2)->trigger();  // "Show Ideal Curve" on
    QVERIFY(run.app.settings().options().isOn(Option::ShowIdealCurve));
    QVERIFY(graph->redraws() > before);
    QCOMPARE(actions.value(6)->text(), QStringLiteral("SET COLOURS"));
    run.boxes.colourAnswer = QColor(0x12, 0x34, 0x56);
    actions.value(7)->trigger();  // "Table Data"
    // Colours are kept with blue in the high byte and red in the low one: red 0x12, green 0x34,
    // blue 0x56 become 0x563412. The settings file holds the same order as hex text, "563412".
    QCOMPARE(run.tab()->graphState().colours[0], 0x563412u);
    // An empty answer stands for a dialog that was cancelled.
    run.boxes.colourAnswer.reset();
    actions.value(8)->trigger();  // cancelled: unchanged
    QCOMPARE(run.tab()->graphState().colours[1], 0x3F3F3Fu);
    delete menu;
    // The settings are looked up in the file after shutdown, since exit is when they are written.
    run.app.shutdown();
    QCOMPARE(run.folder.settingsValue(QStringLiteral("Conf"), QStringLiteral("Show_Ideal_Curve")).value_or(QString()),
             QStringLiteral("1"));
    QVERIFY(run.folder.settingsValue(QStringLiteral("Conf"), QStringLiteral("Graph_Colours"))
                .value_or(QString())
                .startsWith(QStringLiteral("563412|3F3F3F|")));
}

void TablesTabTest::writeThenReadAgainstTheUnit()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    run.button(QStringLiteral("WRITE"))->click();
    // The transfer runs on after the click, so the unit's memory is compared once the worker has
    // stopped and the buttons are back.
    QVERIFY(QTest::qWaitFor([&] { return run.transferIdle(); }, kEndsMs));
    for (int i = 0; i < 65; ++i)
        QCOMPARE(run.unitEntry(0x7A, i), run.tab()->model().table().entries[size_t(i)].dacCount);
    QVERIFY(!run.tab()->showsMismatch());
    QVERIFY(run.app.link().rxSuspended.load() == 0);  // the link handed back

    // The unit's table changes; Read brings it onto the screen and the graph.
    run.controller.ee()[0x7A] = 0xBC;
    run.controller.ee()[0x7B] = 0x0A;
    run.button(QStringLiteral("Read"))->click();
    QVERIFY(QTest::qWaitFor([&] { return run.transferIdle(); }, kEndsMs));
    QCOMPARE(run.tab()->model().table().entries[0].dacCount, 0x0ABC);
    // A read fills both the table's own counts and the record of what the unit holds, so the two
    // agree afterwards.
    QCOMPARE(run.tab()->model().table().unitCounts[0], 0x0ABC);
    QCOMPARE(run.tab()->findChild<QTableWidget*>()->item(0, 1)->text(), QStringLiteral("0ABC"));
    QCOMPARE(run.app.feedback()->fieldText(0), QStringLiteral("Table read: 130 bytes at 007A"));
}

void TablesTabTest::aFailedWriteMarksTheTableAsNotMatching()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    // Entry 10 takes bytes 20 and 21 of the table, so this is address 0x8F, the one the message
    // must name. The table written has to change that byte, or a stuck cell would already hold the
    // right value and the write would pass.
    run.controller.faults().stuckEeAddress = 0x7A + 21;  // entry 10's high byte
    // A table whose entry 10 differs from the unit's in both bytes.
    run.chooseSource(TableSource::Predefined);
    run.button(QStringLiteral("WRITE"))->click();
    QVERIFY(QTest::qWaitFor([&] { return run.transferIdle(); }, kEndsMs));
    QVERIFY(run.tab()->showsMismatch());
    QVERIFY2(run.app.feedback()->alertShown(), qPrintable(run.app.feedback()->fieldText(0)));
    QVERIFY2(run.app.feedback()->fieldText(0).startsWith(QStringLiteral("Write failed at entry 10, address 008F")),
             qPrintable(run.app.feedback()->fieldText(0)));
    auto* list = run.tab()->findChild<QTableWidget*>();
    QCOMPARE(list->item(10, 1)->background().color(), QColor(255, 255, 0));
    run.app.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(run.app.window()));
    test::saveScreenshot(run.app.window(), QStringLiteral("tables-tab-write-failed.png"));
}

// Follows the whole command log of the unit, so an extra or misplaced command fails the comparison
// as surely as a missing one. The test window is opened, stepped and closed, and the last value is
// then looked for in the settings.
void TablesTabTest::outputTestSendsItsCommandsInOrder()
{
    Run run({QStringLiteral("Pin_Name = Voltrak 12 bit DAC"), QStringLiteral("Pin_Value = 1000")});
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    run.button(QStringLiteral("Test Output"))->click();
    OutputTestWindow* w = run.app.tables().outputTest();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Test Hardware Output - D12 T6B Voltrak"));
    // The main window is disabled while the output is under test, and enabled again once the test
    // window has gone.
    QVERIFY(!run.app.window()->isEnabled());
    // The unit is asked what it is (two agreeing versions) before "m0".
    QCOMPARE(run.commands(), (std::vector<std::string>{"v", "v", "m0"}));
    // Pin_Value is decimal in the settings and hex in the field: 1000 is 0x3E8. The command pads
    // it to four digits, "d03E8".
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Data"))->text(), QStringLiteral("3E8"));

    // The beat counts down 60 ticks, then "m2"; 200 ms later the value goes out.
    QVERIFY(QTest::qWaitFor([&] { return run.commands().size() >= 5; }, kEndsMs));
    QCOMPARE(run.commands(), (std::vector<std::string>{"v", "v", "m0", "m2", "d03E8"}));
    // The graph marks the point that the test window currently reads out.
    QCOMPARE(run.tab()->graphState().testMarkerIpx, w->readout().ipx);
    w->findChild<QPushButton*>(QStringLiteral("up"))->click();
    QCOMPARE(run.commands().back(), std::string("d03E9"));
    // 0xFFF is the top of a 12 bit output. A step up from there beeps and keeps the value, so it
    // does not wrap to 0.
    w->setValue(0xFFF);
    w->findChild<QPushButton*>(QStringLiteral("up"))->click();
    QCOMPARE(w->value(), 0xFFF);
    QCOMPARE(run.boxes.beeps, 1);
    test::saveScreenshot(w, QStringLiteral("output-test.png"));

    // The close box leaves as Exit does: "m0", the countdown, "m1", closed.
    w->close();
    // Closing does not remove the window at once: it stays until the second countdown has run and
    // "m1" has been sent. The marker on the graph, however, is cleared immediately.
    QVERIFY(run.app.tables().outputTest());
    QCOMPARE(run.commands().back(), std::string("m0"));
    QCOMPARE(run.tab()->graphState().testMarkerIpx, 0);
    QVERIFY(QTest::qWaitFor([&] { return run.app.tables().outputTest() == nullptr; }, kEndsMs));
    QCOMPARE(run.commands().back(), std::string("m1"));
    QVERIFY(run.app.window()->isEnabled());
    // The value left in the window is kept for the next start, in decimal again: 0xFFF is 4095.
    run.app.shutdown();
    QCOMPARE(run.folder.settingsValue(QStringLiteral("Conf"), QStringLiteral("Pin_Value")).value_or(QString()),
             QStringLiteral("4095"));
}

void TablesTabTest::settingsAreKeptAtExit()
{
    // Param_List holds four variables, then four voltages, then the two limit voltages and the
    // stoichiometric ratio. The eighth item is the lean voltage, which the typing below changes
    // from 5 to 4.5.
    Run run({QStringLiteral("Pin_Name = NBout 10 bit PWM A"), QStringLiteral("Mid_Points = 1"),
             QStringLiteral("Param_List = 9|12|9|19|0|2|0|5|0.1|0.1|14.7|")});
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QCOMPARE(run.tab()->pinText(), QStringLiteral("NBout 10 bit PWM A"));
    QVERIFY(!run.point(PointField::Mid1Variable)->isHidden());
    QLineEdit* lean = run.point(PointField::LeanVolts);
    lean->selectAll();
    QTest::keyClicks(lean, QStringLiteral("4.5"));
    // Chosen after the edit, to show that the typed points are kept even when another source is
    // current at exit.
    run.chooseSource(TableSource::Predefined);
    run.app.shutdown();
    const auto value = [&](const char* key) {
        return run.folder.settingsValue(QStringLiteral("Conf"), QString::fromLatin1(key)).value_or(QString());
    };
    QCOMPARE(value("Pin_Name"), QStringLiteral("NBout 10 bit PWM A"));
    QCOMPARE(value("Data_Point_Source"), QStringLiteral("Predefined Tables"));
    // The variables are written back with four decimals, while the voltages keep the text as
    // typed: "9" becomes "9.0000", but "0" and "4.5" stay.
    QVERIFY2(value("Param_List").startsWith(QStringLiteral("9.0000|12.0000|9.0000|19.0000|0|2|0|4.5|")),
             qPrintable(value("Param_List")));
    QCOMPARE(value("Mid_Points"), QStringLiteral("1"));
}

// The same absent file is met twice. When it is merely the remembered name, choosing the source
// gives advice in the notes; when the user asks for it with Return, it is an error.
void TablesTabTest::aFileSourceWithoutAFileSaysWhatToDoNotAnError()
{
    Run run({QStringLiteral("Pin_Name = Voltrak 12 bit DAC"), QStringLiteral("Last_Filename = conf.ipx")});
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    run.chooseSource(TableSource::File);
    QVERIFY(!run.app.feedback()->alertShown());
    QVERIFY2(!run.app.feedback()->fieldText(0).contains(QStringLiteral("Error opening")),
             qPrintable(run.app.feedback()->fieldText(0)));
    QVERIFY(run.child<QPlainTextEdit>(QStringLiteral("notes"))->toPlainText().contains(QStringLiteral("Browse for File")));
    // Asked for by name (Return in the field), a missing file is an error.
    QTest::keyClick(run.child<QLineEdit>(QStringLiteral("fileName")), Qt::Key_Return);
    QCOMPARE(run.app.feedback()->fieldText(0), QStringLiteral("Error opening conf.ipx"));
}

void TablesTabTest::aTableReadFromTheUnitSaysSoAndCanBeSaved()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QVERIFY(run.tab()->originText().isEmpty());
    run.button(QStringLiteral("Read"))->click();
    QVERIFY(QTest::qWaitFor([&] { return run.transferIdle(); }, kEndsMs));
    QVERIFY2(run.tab()->originText().startsWith(QStringLiteral("The table on screen is the unit's: Voltrak 12 bit DAC")),
             qPrintable(run.tab()->originText()));

    // File > Save on this tab: a .ipx file of the 65 counts on screen.
    run.boxes.fileAnswer = run.folder.path(QStringLiteral("from-unit"));
    // The Save action belongs to the main window and acts for the current tab, so the dialog title
    // has to be the one for tables.
    run.app.window()->saveAction()->trigger();
    QCOMPARE(run.boxes.fileDialogs.last(), QStringLiteral("Save Table File"));
    // Reading the file back tests the text that was written, not the table in memory. The name was
    // given without an extension, so the file must have got ".ipx". The second argument is the
    // full-scale count of the 12 bit pin.
    const IpxReadResult saved = readIpxFile(run.folder.path(QStringLiteral("from-unit.ipx")), 4095);
    QVERIFY2(saved.opened && saved.entryCount() == 65, qPrintable(saved.message));
    for (int i = 0; i < 65; ++i)
        QCOMPARE(saved.counts[size_t(i)], run.unitEntry(0x7A, i));
    QVERIFY(run.app.feedback()->fieldText(0).startsWith(QStringLiteral("Table saved to ")));

    // A table made again from the points is no longer the unit's.
    QLineEdit* lean = run.point(PointField::LeanVolts);
    lean->selectAll();
    // Typing a point generates the table anew, which must drop the note that it came from the
    // unit.
    QTest::keyClicks(lean, QStringLiteral("4.5"));
    QVERIFY(run.tab()->originText().isEmpty());
}

// The pin name comes from the settings file and need not be in the list of the controller in use.
// The tab then selects the first pin of its own list, so a pin is still chosen.
void TablesTabTest::aPinTheModelDoesNotHaveGivesWayToItsFirst()
{
    Run run(QStringList{QStringLiteral("Pin_Name = Analog Out 2")});
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QCOMPARE(run.tab()->pinText(), QStringLiteral("Voltrak 12 bit DAC"));
}

void TablesTabTest::withoutAPinNothingIsSentToTheUnit()
{
    // A data file whose model has no programmable outputs.
    test::WorkFolder folder;
    QFile data(folder.path(QStringLiteral("WBdata.ini")));
    QVERIFY(data.open(QIODevice::ReadOnly));
    QByteArray text = data.readAll();
    data.close();
    // Must match the line in the shipped file exactly. If that line changes, nothing is replaced,
    // the model keeps its pins and the empty pin text expected below fails.
    text.replace("Outputs = Voltrak|SVout|NBout|Aux PWM|", "Outputs = ");
    QVERIFY(data.open(QIODevice::WriteOnly | QIODevice::Truncate));
    data.write(text);
    data.close();
    folder.writeSettings({QStringLiteral("[Main]"), QStringLiteral("AutoOpen_Port = 0"),
                          QStringLiteral("Controller_Used = T6B")});
    sim::Controller controller;
    test::SondeckOnUnit run(controller, {.folder = &folder, .tab = MainTab::Tables});
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    TablesTab* tab = run.app.tables().tab();
    QCOMPARE(tab->pinText(), QString());
    for (const char* name : {"WRITE", "Read", "Test Output"}) {
        tab->findChild<QPushButton*>(QString::fromLatin1(name))->click();
        QCOMPARE(run.app.feedback()->fieldText(0), kSelectPinFirst);
        QVERIFY(run.app.feedback()->alertShown());
    }
    // Leaves time for a command to cross the line before the log is checked; without the wait, one
    // still under way would go unnoticed.
    QTest::qWait(50);
    QVERIFY(run.commands().empty());
    QVERIFY(run.app.tables().outputTest() == nullptr);
}

namespace {

// Slows the line so that a test can act while a transfer is still going on. At full speed it could
// be over before the click on Abort.
sim::LineFaults pacedLine()
{
    sim::LineFaults f;
    f.baud = 19200;  // a write then takes about 3 s
    return f;
}

}  // namespace

void TablesTabTest::abortStopsAfterTheEntryInProgress()
{
    Run run({QStringLiteral("Pin_Name = Voltrak 12 bit DAC")}, pacedLine());
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    run.chooseSource(TableSource::Predefined);  // differs from the unit's table everywhere
    // A copy of the unit's table before the write, used to tell touched entries from untouched
    // ones.
    std::array<int, 65> before{};
    for (int i = 0; i < 65; ++i)
        before[size_t(i)] = run.unitEntry(0x7A, i);
    run.button(QStringLiteral("WRITE"))->click();
    QVERIFY(QTest::qWaitFor([&] { return !run.button(QStringLiteral("Abort"))->isHidden(); }, kEndsMs));
    QVERIFY(!run.button(QStringLiteral("WRITE"))->isEnabled());
    // Waits until entry 1 has changed, so the abort falls in the middle of the table: at least
    // entry 0 is complete and entry 1 is begun.
    QVERIFY(QTest::qWaitFor([&] { return run.unitEntry(0x7A, 1) != before[1]; }, kEndsMs));
    // The direction shows whole in its field while the transfer runs (the
    // procedure's status texts reach the window in batches).
    QLabel* directionField = run.app.feedback()->fieldLabel(1);
    QVERIFY(QTest::qWaitFor([&] { return directionField->text() == QStringLiteral("Write EE memory"); }, kEndsMs));
    // The label must ask for at least the width of its text, or the layout could cut the words
    // off.
    QVERIFY(directionField->sizeHint().width() >= directionField->fontMetrics().horizontalAdvance(directionField->text()));
    run.button(QStringLiteral("Abort"))->click();
    QVERIFY(QTest::qWaitFor([&] { return run.transferIdle(); }, kEndsMs));
    QCOMPARE(run.app.feedback()->fieldText(0), QStringLiteral("Read/Write ABORTed"));
    QVERIFY(run.tab()->showsMismatch());
    int written = 0;
    // Counts the entries from the start that match the table on screen. The limit is tested first,
    // so a complete write would end at 65 without reading beyond the table.
    while (written < 65 && run.unitEntry(0x7A, written) == run.tab()->model().table().entries[size_t(written)].dacCount)
        ++written;
    // At least 2, since entry 1 had begun and an entry in progress is finished. At most 20, which
    // shows that the abort took hold well before the 65th.
    QVERIFY2(written >= 2 && written <= 20, qPrintable(QString::number(written)));  // the entry in progress ends it
    // The row the abort left (the entry in progress: written whole, or
    // not at all) is yellow, and no selection paints over it.
    auto* list = run.tab()->findChild<QTableWidget*>();
    QList<int> yellow;
    for (int r = 0; r < 65; ++r)
        if (list->item(r, 1)->background().color() == QColor(255, 255, 0))
            yellow << r;
    QCOMPARE(yellow.size(), 1);
    QVERIFY2(yellow[0] == written - 1 || yellow[0] == written, qPrintable(QString::number(yellow[0])));
    QVERIFY(list->selectedItems().isEmpty());
    // Starts at the first entry that was not written. Finding its old value there also shows that
    // no entry was left with one new byte and one old.
    for (int i = written; i < 65; ++i)
        QCOMPARE(run.unitEntry(0x7A, i), before[size_t(i)]);
}

void TablesTabTest::closingSondeckMidTransferEndsItAtOnce()
{
    Run run({QStringLiteral("Pin_Name = Voltrak 12 bit DAC")}, pacedLine());
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    run.button(QStringLiteral("WRITE"))->click();
    QVERIFY(QTest::qWaitFor([&] { return run.app.tables().worker().running(); }, kEndsMs));
    QElapsedTimer clock;
    clock.start();
    run.app.shutdown();
    // The paced write would take about 3 s, so ending within 1 s shows that shutdown stops the
    // transfer and does not wait for it to run out.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!run.app.tables().worker().running());
}

void TablesTabTest::clicksOnTheGraphAndTheListSelectRows()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    TableGraphView* graph = run.tab()->graph();
    graph->resize(600, 300);
    graph->redraw();
    auto* list = run.tab()->findChild<QTableWidget*>();
    const GraphScale s = graph->scale();
    const auto& entries = run.tab()->model().table().entries;
    // A click between entries 40 and 41 selects 40, once.
    const int x = (s.xAt(entries[40].axisValue) + s.xAt(entries[41].axisValue)) / 2;
    // The height of the click does not follow the curve: the row is found from the horizontal
    // position, by taking the entry to the left.
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(x, s.yAt(2.0)));
    QCOMPARE(list->currentRow(), 40);
    // A click on the graph is used up once it has selected its row. If it stayed pending, a later
    // redraw could select that row again and undo the user's own choice.
    QVERIFY(!run.tab()->graphState().click);
    // Left of the first point: row 0.
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(s.geometry().leftMargin + 1, s.yAt(2.0)));
    QCOMPARE(list->currentRow(), 0);
    // A list row's point stays on the graph until the graph is clicked.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(5, 1)).center());
    QVERIFY(run.tab()->graphState().click);
    QCOMPARE(list->currentRow(), 5);
    // Redraws on purpose: the mark set from the list has to survive it, and the current row must
    // not move.
    graph->redraw();
    QCOMPARE(list->currentRow(), 5);
    QVERIFY(run.tab()->graphState().click);
}

// A table with the wrong number of entries is refused whether the file is too short or too long,
// although a long one fills all 65 rows. The refusal lasts until a file with exactly 65 entries is
// loaded.
void TablesTabTest::writeRefusesATableFromAnIncompleteFile()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    auto* name = run.child<QLineEdit>(QStringLiteral("fileName"));
    // 63 entries: the last two on the list are what was there before.
    run.file(QStringLiteral("short.ipx"), ipxLines(63, 1000));
    name->setText(QStringLiteral("short.ipx"));
    run.chooseSource(TableSource::File);
    const QString message = QStringLiteral("Expecting 65 table entries, Read 63");
    QCOMPARE(run.app.feedback()->fieldText(0), message);

    const QString refusal = message + QStringLiteral(": the table is incomplete and was not written");
    for (const QString& file : {QStringLiteral("short.ipx"), QStringLiteral("long.ipx")}) {
        // The short file is already loaded before the loop, so its pass goes straight to WRITE.
        // The long one is loaded here.
        if (file == QStringLiteral("long.ipx")) {
            run.file(file, ipxLines(70, 1000));
            name->setText(file);
            QTest::keyClick(name, Qt::Key_Return);
        }
        run.button(QStringLiteral("WRITE"))->click();
        const QString said = file == QStringLiteral("short.ipx")
                                 ? refusal
                                 : QStringLiteral("Expecting 65 table entries, Read 70: the table is incomplete and "
                                                  "was not written");
        QCOMPARE(run.app.feedback()->fieldText(0), said);
        QVERIFY(run.app.feedback()->alertShown());
        // Taking the last warning with value gives an empty string when the list is empty, so a
        // missing warning fails the comparison and does not crash.
        QCOMPARE(run.boxes.warnings.value(run.boxes.warnings.size() - 1), said);
    }
    QTest::qWait(300);
    const auto commands = run.commands();
    // Looks for commands that begin with "e" and not for an empty log, because other commands may
    // have been sent. The wait above lets a late one arrive.
    QVERIFY(std::none_of(commands.begin(), commands.end(), [](const std::string& c) { return c[0] == 'e'; }));
    run.app.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(run.app.window()));
    test::saveScreenshot(run.app.window(), QStringLiteral("tables-tab-incomplete-file.png"));

    // A whole file is written.
    run.file(QStringLiteral("whole.ipx"), ipxLines(65, 1000));
    name->setText(QStringLiteral("whole.ipx"));
    QTest::keyClick(name, Qt::Key_Return);
    run.button(QStringLiteral("WRITE"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(run.transferIdle(), kEndsMs);
    // Entry 64 is the last one, so finding 1000 there shows that the write reached the end of the
    // table. It is looked up through the line's withUnit.
    QCOMPARE(run.line.withUnit([&] { return run.unitEntry(0x7A, 64); }), 1000);
}

// The line is silent from the start, so the version question before the test gets no answer. The
// attempt has to end before any "m" command, and the main window must not be left disabled.
void TablesTabTest::outputTestOnASilentLineOpensNothing()
{
    sim::LineFaults silent;
    silent.silent = true;
    Run run({QStringLiteral("Pin_Name = Voltrak 12 bit DAC")}, silent);
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    run.button(QStringLiteral("Test Output"))->click();
    // Checked right after the click, without a wait: the click returns once the question has gone
    // unanswered.
    QVERIFY(!run.app.tables().outputTest());
    const QString said = QStringLiteral("No unit answered: nothing was read or written");
    QCOMPARE(run.app.feedback()->fieldText(0), said);
    QCOMPARE(run.boxes.warnings.value(run.boxes.warnings.size() - 1), said);
    const auto commands = run.commands();
    QVERIFY(std::none_of(commands.begin(), commands.end(), [](const std::string& c) { return c[0] == 'm'; }));
    QVERIFY(run.app.window()->isEnabled());
}

QTEST_MAIN(TablesTabTest)
#include "tables_tab_test.moc"
