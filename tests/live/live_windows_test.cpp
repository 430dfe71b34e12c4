// The live data windows in a running Sondeck: the data viewer fed through
// the Terminal tab's received bytes (frames written by the test on a pty,
// and the virtual controller's stream), logging from the viewer, the
// logging preferences, the ETAS meter window against the virtual meter on a
// second pty, and the live chart. Screenshots (live_*.png) go where
// `screenshotPath` puts them, to be looked at.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <set>
#include <string>


#include "app/app_controller.h"
#include "app/main_window.h"
#include "frames/chart_history.h"
#include "frames/data_viewer_window.h"
#include "frames/emulator_sender.h"
#include "frames/emulator_window.h"
#include "frames/emulator_wiring.h"
#include "frames/etas_window.h"
#include "frames/live_chart_window.h"
#include "frames/live_data_wiring.h"
#include "frames/logging_preferences_window.h"
#include "frames/recording.h"
#include "frames/viewer_recording.h"
#include "gui/ui_feedback.h"
#include "sim/controller.h"
#include "sim/meter.h"
#include "sim/pty_transport.h"
#include "terminal/terminal_tab.h"
#include "tests/live/log_file_reader.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/pty_pair.h"
#include "tests/support/sondeck_on_unit.h"

using namespace sondeck;
using namespace sondeck::test;

namespace {

void shoot(QWidget* w, const QString& name)
{
    // A failing QVERIFY returns from this helper alone. The test is marked as failed, but its
    // remaining lines still run.
    QVERIFY(saveScreenshot(w, QStringLiteral("live_") + name));
}

// Builds one encoded frame of 28 bytes; the byte totals expected further down (140 for five, 280
// for ten) rest on that. With `bad` set the frame goes out with a wrong checksum.
QByteArray frameBytes(uint8_t count, uint16_t lambda16, uint16_t ipx, bool bad = false)
{
    DataFrame f;
    f.count = count;
    // Entry n - 1 is item n: lambda16 is item 2, ipx item 3, and the last word, 0x0300, item 12.
    // The viewer's status fields use the item numbers.
    f.words = {0x0102, lambda16, ipx, 0x0FFF, 0x0FFF, 0x0FFF, 0x0200, 0x0200, 0x0200, 0x0390, 0x2580, 0x0300};
    const FrameBytes b = encodeFrame(f, bad);
    // QByteArray copies the bytes, so the result outlives the local buffer.
    return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

// The virtual meter with fixed readings on its own line, started before
// Sondeck so that its settings can name the line.
struct MeterFirst {
    MeterFirst() : meterLine(meter)
    {
        // In the order given: lambda, pump current, resistance and oxygen. The ETAS window and the
        // log are compared with these numbers.
        meter.setFixedReadings(sim::MeterReadings{1.02, -0.02, 299.9, 20.9});
        std::string error;
        // A constructor has no result to return, so the reason is kept as text and SimRun passes
        // it on as its own failure.
        if (!meterLine.start(&error))
            meterFailure = QString::fromStdString(error);
    }
    // The line is stopped while the meter it serves still exists.
    ~MeterFirst() { meterLine.stop(); }
    QString meterPath() const { return QString::fromStdString(meterLine.slavePath()); }

    // Declared before meterLine, which is built on it and is destroyed first.
    sim::Meter meter;
    sim::PtyTransport meterLine;
    QString meterFailure;
};

// Sondeck on the virtual controller's line (COM1), with the virtual meter
// on a second line named COM11; advanced mode on, so DATA and ETAS exist.
class SimRun : public test::UnitFirst<sim::Controller>, public MeterFirst, public test::SondeckOnUnit {
public:
    // Base classes are built from left to right: the controller and the meter's line exist before
    // Sondeck's settings are put together, so meterPath() already names a real line. They are
    // destroyed in reverse, Sondeck first. `extra` follows the [Ports] section, so it has to open
    // with a section heading of its own, as "[Data]" does in the callers.
    explicit SimRun(const QStringList& extra = {}, const QString& etasPort = QStringLiteral("COM11"))
        : SondeckOnUnit(unit, {.settings = QStringList{QStringLiteral("Advanced_Mode = 1"), QStringLiteral("[ETAS]"),
                                                       QStringLiteral("ETAS_Port = ") + etasPort,
                                                       QStringLiteral("[Ports]"),
                                                       QStringLiteral("COM11 = ") + meterPath()} +
                                           extra,
                               .tab = MainTab::Terminal,
                               .show = true})
    {
        // Sondeck's own failure comes first; the meter's is reported if there is no other.
        if (failure.isEmpty())
            failure = meterFailure;
    }
    // Finds a button of the Terminal tab by its exact text and returns the first match, or nullptr
    // when there is none.
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : app.terminalTab()->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
};

// Sondeck with its COM1 on a pseudo-terminal that the test writes frames
// into; advanced mode on.
struct PtyRun {
    // The lines follow Advanced_Mode directly. Until one of them opens a section they belong to
    // the main settings: "Cbo_RxDataMode = 2" does, while a list that starts with "[Data]" goes
    // there.
    explicit PtyRun(const QStringList& mainLines = {})
        : folder(QStringList{QStringLiteral("Advanced_Mode = 1")} + mainLines)
    {
    }
    // Some tests call shutdown() themselves before this runs, so it has to bear a second call.
    ~PtyRun() { app.shutdown(); }
    // The order matters: without a pseudo-terminal the application is not started, and the link is
    // asked about after the start.
    bool start() { return folder.pty() && app.start(folder.dir()) && app.link().isOpen(); }

    // The application uses both the folder and the boxes, so it is declared last and destroyed
    // first.
    WorkFolderWithPort folder;
    RecordingBoxes boxes;
    AppController app{&boxes};
};

}  // namespace

// Every test sets up its own Sondeck and settings folder, apart from the chart's memory test,
// which needs neither. The slot ending in _data is no test: Qt Test calls it to get the rows for
// the test of the same name.
class LiveWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void viewerShowsTheWordsSentAndCountsBadFrames();
    void closingTheViewerRestoresTheTerminalAndTheMainWindow();
    void ignoreCrcShowsBadFramesAndMarkersGoIntoTheLog();
    void aWriteThatFailsStopsTheLogWithAMessage();
    void viewerStreamsFromTheVirtualControllerAndLogs();
    void logControlsFollowTheirMode();
    void fileDialogAddsThePatternsExtension_data();
    void fileDialogAddsThePatternsExtension();
    void preferencesStoreAsTheyAreEntered();
    void etasWindowShowsTheVirtualMetersReadings();
    void etasRefusals();
    void chartDrawsTheLoggedItemsAtABoundedRate();
    void chartMemoryIsBoundedWhateverTheFrameRate();
    void viewerRecordsTheLineAndPlaysTheRecordingBack();
    void displayUpdateHoldsAFieldForItsPeriod();
    void emulatorPlaysARecordingIntoThePort();
};

void LiveWindowsTest::viewerShowsTheWordsSentAndCountsBadFrames()
{
    PtyRun run({QStringLiteral("Cbo_RxDataMode = 2")});
    QVERIFY2(run.start(), "Sondeck on a pseudo-terminal is needed");
    PtyPair* pty = run.folder.pty();
    AppController& app = run.app;
    QVERIFY(app.link().isOpen());
    app.liveData().openViewer();
    DataViewerWindow* viewer = app.liveData().viewer();
    QVERIFY(viewer);
    QVERIFY(viewer->windowFlags() & Qt::WindowStaysOnTopHint);
    // While the viewer is open it takes the received bytes: the main window is disabled and the
    // terminal's display mode goes from the configured 2 to 5.
    QVERIFY(!app.window()->isEnabled());
    QCOMPARE(app.terminalTab()->displayMode(), 5);
    // The next three are what the fields show before a frame has arrived.
    QCOMPARE(viewer->lambdaReadout()->text(), QStringLiteral("32.000"));
    QCOMPARE(viewer->wordLine()->text(), QStringLiteral("X"));
    QCOMPARE(viewer->statusField(12)->text(), QStringLiteral("????"));
    // The viewer asked for the frames.
    const QByteArray asked = pty->read(11, std::chrono::milliseconds(2000));
    QCOMPARE(asked, QByteArray("s03e1\rt1\r"));

    // Noise, a frame with a bad checksum, then the frame of the example.
    QVERIFY(pty->write(QByteArray("\x01\x02\x03", 3) + frameBytes(6, 0x2000, 0x1000, true) +
                       frameBytes(7, 0x1000, 0x0FD2)));
    // $FD2 is 15 * 256 + 13 * 16 + 2 = 4050.
    QTRY_COMPARE_WITH_TIMEOUT(viewer->wordLine()->text(), QStringLiteral("L16=1000 Ipx=$FD2 (4050.)"), 5000);
    QCOMPARE(viewer->lambdaReadout()->text(), QStringLiteral(" 1.000  "));
    // Field 0 is the frame's count in decimal; fields 1 to 12 are the words in hexadecimal.
    QCOMPARE(viewer->statusField(0)->text(), QStringLiteral("7."));
    QCOMPARE(viewer->statusField(1)->text(), QStringLiteral("0102"));
    QCOMPARE(viewer->statusField(2)->text(), QStringLiteral("1000"));
    QCOMPARE(viewer->statusField(3)->text(), QStringLiteral("0FD2"));
    QCOMPARE(viewer->statusField(12)->text(), QStringLiteral("0300"));
    // Each part of the write is counted once: the good frame, the bad one, and the three bytes of
    // noise.
    QVERIFY2(viewer->windowTitle().endsWith(QStringLiteral("1 frames, 1 bad, 3 bytes skipped")),
             qPrintable(viewer->windowTitle()));
    // Nothing reached the terminal text meanwhile.
    QVERIFY(!app.terminalTab()->terminalPlainText().contains(QStringLiteral("5A")));
    viewer->resize(560, 300);
    shoot(viewer, QStringLiteral("viewer"));
    viewer->close();
    app.shutdown();
}

void LiveWindowsTest::closingTheViewerRestoresTheTerminalAndTheMainWindow()
{
    PtyRun run({QStringLiteral("Cbo_RxDataMode = 2")});
    QVERIFY2(run.start(), "Sondeck on a pseudo-terminal is needed");
    AppController& app = run.app;
    // 2 comes from the settings line above. The same value after closing shows that the mode was
    // restored, not set to some default.
    QCOMPARE(app.terminalTab()->displayMode(), 2);
    app.liveData().openViewer();
    QVERIFY(app.liveData().viewer());
    app.liveData().viewer()->close();
    // The viewer is gone only after the event loop has run, hence the waiting form.
    QTRY_VERIFY(!app.liveData().viewer());
    QCOMPARE(app.terminalTab()->displayMode(), 2);
    QVERIFY(app.window()->isEnabled());
    // Without an open port there is no window; the link refuses the commands.
    app.link().closeLinkPort();
    app.liveData().openViewer();
    QVERIFY(!app.liveData().viewer());
    QCOMPARE(app.feedback()->fieldText(0), QStringLiteral("no COM port, or not open"));
    app.shutdown();
}

void LiveWindowsTest::viewerStreamsFromTheVirtualControllerAndLogs()
{
    // The lists are indexed by item: flags 2, 3 and 13 are set, and format 3 at item 2 gives
    // lambda its unit, while item 3 has format 0 and is logged raw. Log mode 1 writes a number of
    // records per second.
    SimRun run({QStringLiteral("[Data]"), QStringLiteral("Cbo_Log_Mode = 1"), QStringLiteral("Logs_Per_Sec = 10"),
                QStringLiteral("Logging_Flags = 0|0|1|1|0|0|0|0|0|0|0|0|0|1|0|0|0|"),
                QStringLiteral("Display_Format = 0|0|3|0|"), QStringLiteral("Log_Filename = drive.csv")});
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    // The meter first (the viewer keeps the main window disabled).
    run.button(QStringLiteral("ETAS"))->click();
    QVERIFY(run.app.liveData().meterWindow());
    run.button(QStringLiteral("DATA"))->click();
    DataViewerWindow* viewer = run.app.liveData().viewer();
    QVERIFY(viewer);
    // Logging starts after the first frame has been shown, so that the first record already has
    // values.
    QTRY_VERIFY_WITH_TIMEOUT(viewer->wordLine()->text().startsWith(QStringLiteral("L16=")), 5000);
    const auto sent = run.line.transcript().commandTexts();
    QVERIFY(std::find(sent.begin(), sent.end(), "t1") != sent.end());

    viewer->logButton()->click();
    QCOMPARE(viewer->logButton()->text(), QStringLiteral("Stop"));
    // At 10 a second, 1.1 s make about 11 records. The range of 9 to 13 further down leaves room
    // for late timers.
    QTest::qWait(1100);
    viewer->logButton()->click();
    QCOMPARE(viewer->logButton()->text(), QStringLiteral("Log"));
    QVERIFY2(viewer->logMessage()->text().contains(QStringLiteral("records logged to")),
             qPrintable(viewer->logMessage()->text()));
    const ReadLog log = readLogFile(run.folder.path(QStringLiteral("drive.csv")), true);
    QVERIFY(log.wellFormed);
    // The time column comes first, then the logged items in the order of their numbers.
    QCOMPARE(log.names, (QStringList{"Time", "Lambda-16", "Ipx", "ETAS Lambda"}));
    QCOMPARE(log.units, (QStringList{"s", "lambda", "raw", "lambda"}));
    QVERIFY2(log.rows.size() >= 9 && log.rows.size() <= 13, qPrintable(QString::number(log.rows.size())));
    for (const QStringList& row : log.rows) {
        // The virtual controller's lambda varies, so a range is asked for; the meter's readings
        // are fixed, so its column must match exactly.
        const double lambda = row[1].toDouble();
        QVERIFY2(lambda >= 0.69 && lambda <= 1.61, qPrintable(row[1]));
        QCOMPARE(row[3], QStringLiteral("1.020"));
    }
    // The counters show in the title.
    QVERIFY(viewer->windowTitle().contains(QStringLiteral(" frames, 0 bad, ")));
    viewer->close();
}

void LiveWindowsTest::logControlsFollowTheirMode()
{
    SimRun run({QStringLiteral("[Data]"), QStringLiteral("Cbo_Log_Mode = 1"), QStringLiteral("Logs_Per_Sec = 7"),
                QStringLiteral("Secs_Per_Log = 3")});
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    run.app.liveData().openViewer();
    DataViewerWindow* viewer = run.app.liveData().viewer();
    QVERIFY(viewer);
    QCOMPARE(viewer->rateField()->text(), QStringLiteral("7"));
    QVERIFY(viewer->rateField()->isEnabled());
    // Mode 0 writes one record per press and has no rate. The field shows 0 and is locked, but the
    // stored rates of the other two modes must survive.
    viewer->modeChooser()->setCurrentIndex(0);
    QCOMPARE(viewer->rateField()->text(), QStringLiteral("0"));
    QVERIFY(!viewer->rateField()->isEnabled());
    QCOMPARE(run.app.settings().data().logsPerSec, 7);
    QCOMPARE(run.app.settings().data().secsPerLog, 3);
    // Mode 2 uses the same field for seconds per record, so it now shows Secs_Per_Log.
    viewer->modeChooser()->setCurrentIndex(2);
    QCOMPARE(viewer->rateField()->text(), QStringLiteral("3"));
    // Backspace removes the 3, and the typed text is then "5x".
    QTest::keyClick(viewer->rateField(), Qt::Key_Backspace);
    QTest::keyClicks(viewer->rateField(), QStringLiteral("5x"));
    QCOMPARE(run.app.settings().data().secsPerLog, 5);  // read as far as it is a number
    // Nothing chosen to log: "Log" says so and nothing is written.
    viewer->modeChooser()->setCurrentIndex(0);
    viewer->logButton()->click();
    QVERIFY(viewer->logMessage()->text().startsWith(QStringLiteral("Nothing to log")));
    QCOMPARE(viewer->logButton()->text(), QStringLiteral("Log"));
    // Taken after the refusal has made its sound, so that what is compared is the closing alone.
    const int beeps = run.boxes.beeps;
    viewer->close();
    QCOMPARE(run.boxes.beeps, beeps);  // the refusal is not sounded again on closing
}

void LiveWindowsTest::fileDialogAddsThePatternsExtension_data()
{
    // `pattern` is the index of the file type picked in the dialog. In these rows 0 adds "csv", 1
    // adds "log", and 3, all files, adds a bare dot.
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("pattern");
    QTest::addColumn<QString>("stored");
    QTest::newRow("no extension, csv") << "/logs/data" << 0 << "/logs/data.csv";
    // A name that has an extension keeps it, even when the chosen pattern stands for another.
    QTest::newRow("own extension kept") << "/logs/data.txt" << 0 << "/logs/data.txt";
    QTest::newRow("all files") << "/logs/data" << 3 << "/logs/data.";
    // The one dot is in the folder's name. Looking for a dot in the whole path would take it for
    // an extension and leave the name as it is.
    QTest::newRow("dot in folder only") << "/logs.d/data" << 1 << "/logs.d/data.log";
}

void LiveWindowsTest::fileDialogAddsThePatternsExtension()
{
    QFETCH(QString, chosen);
    QFETCH(int, pattern);
    QFETCH(QString, stored);
    SimRun run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    run.app.liveData().openViewer();
    DataViewerWindow* viewer = run.app.liveData().viewer();
    // The boxes stand in for the dialogs: the next file dialog returns this name and pattern
    // without opening.
    run.boxes.fileAnswer = chosen;
    run.boxes.filePatternAnswer = pattern;
    viewer->fileButton()->click();
    QCOMPARE(run.boxes.fileDialogs.last(), QStringLiteral("Create/Save Log File"));
    QCOMPARE(run.boxes.saveDialogStarts.last(), QStringLiteral("Log.txt"));
    // The path goes into the settings as well as into the field, so both are compared.
    QCOMPARE(run.app.settings().data().logFilename, stored);
    QCOMPARE(viewer->fileField()->text(), stored);
    // Cancelling changes nothing.
    run.boxes.fileAnswer.reset();
    viewer->fileButton()->click();
    QCOMPARE(run.app.settings().data().logFilename, stored);
    viewer->close();
}

void LiveWindowsTest::preferencesStoreAsTheyAreEntered()
{
    // Flag 6 at item 3 has bits 1 and 2 set but not bit 0, the one that means "logged".
    SimRun run({QStringLiteral("[Data]"), QStringLiteral("Logging_Flags = 0|0|0|6|")});
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    run.app.liveData().openViewer();
    DataViewerWindow* viewer = run.app.liveData().viewer();
    viewer->optionsButton()->click();
    LoggingPreferencesWindow* prefs = run.app.liveData().preferences();
    QVERIFY(prefs);
    QVERIFY(!viewer->isEnabled());
    QCOMPARE(prefs->windowTitle(), QStringLiteral("Select Logging Preferences"));
    QCOMPARE(prefs->itemList()->topLevelItemCount(), 17);
    QCOMPARE(prefs->heading()->text(), QStringLiteral("Frame Count"));  // item 0 at start

    QTreeWidgetItem* ipx = prefs->itemList()->topLevelItem(3);
    // Ticking an item also makes it the current one, as the heading shows; the fields below then
    // edit item 3.
    ipx->setCheckState(0, Qt::Checked);  // as the space bar does it
    QCOMPARE(prefs->heading()->text(), QStringLiteral("Ipx (Logging)"));
    // This refers to the live settings, so each comparison below sees what the window has just
    // stored.
    DataSettings& data = run.app.settings().data();
    // 6 with bit 0 added is 7. Storing a plain 1 would lose the two other bits.
    QCOMPARE(listField(data.loggingFlags, 3), QStringLiteral("7"));  // bit 0 set, bits 1-2 kept
    prefs->filterField()->setText(QStringLiteral("0.9"));
    // The number is read as far as it goes, so 2.5 is stored without the letters.
    prefs->multiplierField()->setText(QStringLiteral("2.5abc"));
    prefs->formatChooser()->setCurrentIndex(4);
    prefs->updateField()->setText(QStringLiteral("250"));
    // Each field is stored as it changes; no button has been pressed yet.
    QCOMPARE(listField(data.displayFilter, 3), QStringLiteral("0.9"));
    QCOMPARE(listField(data.multiplier, 3), QStringLiteral("2.5"));
    QCOMPARE(listField(data.displayFormat, 3), QStringLiteral("4"));
    QCOMPARE(listField(data.displayRate, 3), QStringLiteral("250"));
    QCOMPARE(prefs->filterField()->toolTip(), QStringLiteral("0 = No filtering, 0.999 -> Large filtering."));
    prefs->resize(520, 420);
    shoot(prefs, QStringLiteral("preferences"));

    // Cancel undoes nothing; the viewer is usable again; the item comes back.
    prefs->cancelButton()->click();
    QTRY_VERIFY(!run.app.liveData().preferences());
    QVERIFY(viewer->isEnabled());
    QCOMPARE(listField(data.displayFilter, 3), QStringLiteral("0.9"));
    viewer->optionsButton()->click();
    // The window opens on the item edited last, not on item 0 as it did the first time.
    QCOMPARE(run.app.liveData().preferences()->heading()->text(), QStringLiteral("Ipx (Logging)"));
    QCOMPARE(run.app.liveData().preferences()->filterField()->text(), QStringLiteral("0.9"));
    // The preferences are open at this point, and closing the viewer must take them along.
    viewer->close();
    QTRY_VERIFY(!run.app.liveData().preferences());
}

void LiveWindowsTest::etasWindowShowsTheVirtualMetersReadings()
{
    SimRun run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    run.button(QStringLiteral("ETAS"))->click();
    EtasWindow* w = run.app.liveData().meterWindow();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral(" ETAS Lambda 0.8 "));
    // The oxygen readout is the one waited for. The others are compared straight away, which
    // relies on their being filled by the time it shows.
    QTRY_COMPARE_WITH_TIMEOUT(w->oxygenReadout()->text(), QStringLiteral("20.90%"), 5000);
    QCOMPARE(w->lambdaReadout()->text(), QStringLiteral(" 1.020"));
    QCOMPARE(w->ipReadout()->text(), QStringLiteral(" -0.0200"));
    QCOMPARE(w->riReadout()->text(), QStringLiteral("299.90"));
    QCOMPARE(w->statusField(0)->text(), QStringLiteral("L = 1.020"));
    QCOMPARE(w->statusField(1)->text(), QStringLiteral("mA = -0.0200"));
    QVERIFY(w->statusField(5)->text().endsWith(u'.'));
    QCOMPARE(run.app.feedback()->fieldText(0), QStringLiteral("Opening ETAS on COM11"));
    shoot(w, QStringLiteral("etas"));
    w->close();
    QTRY_VERIFY(!run.app.liveData().meterWindow());
    // The port must be released with the window, not merely hidden with it.
    QVERIFY(!run.app.liveData().meter().isOpen());
}

void LiveWindowsTest::etasRefusals()
{
    const struct {
        const char* port;
        const char* message;
    } cases[] = {
        {"", "No ETAS Port defined"},
        {"COM1", "ETAS Port conflicts with Main port COM1"},
    };
    for (const auto& c : cases) {
        // The port is read from the settings, so each case needs a Sondeck of its own.
        SimRun run({}, QString::fromLatin1(c.port));
        QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
        // Compared as a difference, so that a sound made while starting doesn't count as the
        // refusal's.
        const int beeps = run.boxes.beeps;
        run.button(QStringLiteral("ETAS"))->click();
        QCOMPARE(run.app.feedback()->fieldText(0), QString::fromLatin1(c.message));
        QVERIFY(run.app.feedback()->alertShown());
        QVERIFY(run.boxes.beeps > beeps);
        QVERIFY(!run.app.liveData().meterWindow());
    }
}

void LiveWindowsTest::chartDrawsTheLoggedItemsAtABoundedRate()
{
    SimRun run({QStringLiteral("[Data]"), QStringLiteral("Logging_Flags = 0|0|1|0|0|0|0|0|0|0|0|0|0|1|"),
                QStringLiteral("Display_Format = 0|0|3|")});
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    // The meter has to be running, or item 13 would have no points to chart.
    run.button(QStringLiteral("ETAS"))->click();
    run.app.liveData().openViewer();
    DataViewerWindow* viewer = run.app.liveData().viewer();
    viewer->chartButton()->click();
    LiveChartWindow* chart = run.app.liveData().chart();
    QVERIFY(chart);
    // The chart takes its items from the logging flags; here 2 and 13 are set.
    QCOMPARE(chart->items(), (std::vector<int>{2, 13}));
    QElapsedTimer t;
    t.start();
    // Waits until data really flows, since a chart without points would keep to any redraw limit.
    QTRY_VERIFY_WITH_TIMEOUT(chart->pointsKept() > 20, 5000);
    QTest::qWait(1000);
    const double seconds = t.elapsed() / 1000.0;
    QVERIFY(chart->redraws() > 0);
    // The two extra redraws allow for those at either end of the measured time. After 1.5 s the
    // limit is 1.5 times the rate, rounded down, plus 2.
    QVERIFY2(chart->redraws() <= int(seconds * LiveChartWindow::kMaxRedrawsPerSecond) + 2,
             qPrintable(QStringLiteral("%1 redraws in %2 s").arg(chart->redraws()).arg(seconds)));
    shoot(chart, QStringLiteral("chart"));
    viewer->close();
    // The chart belongs to the viewer and goes with it, although it was not closed itself.
    QTRY_VERIFY(!run.app.liveData().chart());
}

void LiveWindowsTest::ignoreCrcShowsBadFramesAndMarkersGoIntoTheLog()
{
    PtyRun run({QStringLiteral("Ignore_CRC = 1")});
    QVERIFY2(run.start(), "Sondeck on a pseudo-terminal is needed");
    PtyPair* pty = run.folder.pty();
    AppController& app = run.app;
    // Changed in place before the viewer opens, so that the viewer and the chart's history start
    // with these values.
    DataSettings& data = app.settings().data();
    data.logMode = 0;  // a record per press
    data.loggingFlags = QStringLiteral("0|0|0|1|");
    data.logFilename = QStringLiteral("marks.msl");
    app.liveData().openViewer();
    DataViewerWindow* viewer = app.liveData().viewer();
    QVERIFY(viewer);
    // The frame has a wrong checksum: with Ignore_CRC its words are shown (0x0111 = 273), yet the
    // title counts it as bad.
    QVERIFY(pty->write(frameBytes(1, 0x1000, 0x0111, true)));
    QTRY_COMPARE_WITH_TIMEOUT(viewer->wordLine()->text(), QStringLiteral("L16=1000 Ipx=$111 (273.)"), 5000);
    QVERIFY(viewer->windowTitle().endsWith(QStringLiteral("0 frames, 1 bad, 0 bytes skipped")));
    // The chart's history has the logged item since the viewer opened.
    QCOMPARE(app.liveData().chartHistory().items(), (std::vector<int>{3}));
    // One frame with one logged item makes one point, so a bad frame that is shown is charted as
    // well.
    QCOMPARE(app.liveData().chartHistory().pointsKept(), std::size_t(1));

    viewer->logButton()->click();  // the file and its first record
    QCOMPARE(viewer->logButton()->text(), QStringLiteral("Log"));  // this mode does not toggle
    // The log's start is the chart's too: its history starts again.
    QCOMPARE(app.liveData().chartHistory().pointsKept(), std::size_t(0));
    // F8 in the viewer sets a marker; it goes into both the chart's history and the log.
    QTest::keyClick(viewer, Qt::Key_F8);
    QCOMPARE(int(app.liveData().chartHistory().markers().size()), 1);
    QCOMPARE(app.liveData().chartHistory().markers()[0].number, 1);
    // The second record has to hold the new value (0x0222 = 546), so the test waits until the
    // frame has arrived before it presses again.
    QVERIFY(pty->write(frameBytes(2, 0x1000, 0x0222)));
    QTRY_VERIFY_WITH_TIMEOUT(viewer->wordLine()->text().contains(QStringLiteral("(546.)")), 5000);
    viewer->logButton()->click();
    viewer->close();
    const ReadLog log = readLogFile(run.folder.path(QStringLiteral("marks.msl")), false);
    QVERIFY(log.wellFormed);
    QCOMPARE(log.names, (QStringList{"Time", "Ipx"}));
    QCOMPARE(int(log.rows.size()), 2);
    QCOMPARE(log.rows[0][1], QStringLiteral("273"));
    QCOMPARE(log.rows[1][1], QStringLiteral("546"));
    // The marker was set between the two presses, so it stands after the first row.
    QCOMPARE(log.marksAfterRow, (std::vector<int>{1}));
    app.shutdown();
}

void LiveWindowsTest::aWriteThatFailsStopsTheLogWithAMessage()
{
    PtyRun run;
    QVERIFY2(run.start(), "Sondeck on a pseudo-terminal is needed");
    PtyPair* pty = run.folder.pty();
    AppController& app = run.app;
    DataSettings& data = app.settings().data();
    data.logMode = 1;
    data.logsPerSec = 50;
    // Items 1 to 12 are logged, which together with the time gives the 13 names expected below.
    // Long rows at 50 a second reach the limit quickly.
    data.loggingFlags = QStringLiteral("0|1|1|1|1|1|1|1|1|1|1|1|1|");
    data.logFilename = QStringLiteral("full.csv");
    app.liveData().openViewer();
    DataViewerWindow* viewer = app.liveData().viewer();
    QVERIFY(pty->write(frameBytes(1, 0x1000, 0x0FD2)));
    QTRY_VERIFY_WITH_TIMEOUT(viewer->wordLine()->text().startsWith(QStringLiteral("L16=")), 5000);

    // The disk is full a little after the log's head: a file-size limit
    // makes the system refuse the write as a full disk does.
    {
        // The limit lasts as long as this block, so the reading of the log and the rest of the
        // test run without it. 600 bytes must be more than the log's head.
        const FileSizeLimit limit(600);
        viewer->logButton()->click();
        QCOMPARE(viewer->logButton()->text(), QStringLiteral("Stop"));
        // Nobody presses the button here: the failed write itself has to end the log.
        QTRY_COMPARE_WITH_TIMEOUT(viewer->logButton()->text(), QStringLiteral("Log"), 5000);
    }
    QVERIFY2(viewer->logMessage()->text().startsWith(QStringLiteral("Logging stopped: could not write to ")),
             qPrintable(viewer->logMessage()->text()));
    QVERIFY(run.boxes.beeps >= 1);
    const ReadLog log = readLogFile(run.folder.path(QStringLiteral("full.csv")), true);
    // What was written before the failure must still read as a complete log, not end in half a
    // row.
    QVERIFY(log.wellFormed);
    QCOMPARE(log.names.size(), 13);
    QVERIFY(QFileInfo(run.folder.path(QStringLiteral("full.csv"))).size() <= 600);
    // The viewer goes on showing frames.
    QVERIFY(pty->write(frameBytes(2, 0x2000, 0x0FD2)));
    QTRY_VERIFY_WITH_TIMEOUT(viewer->wordLine()->text().startsWith(QStringLiteral("L16=2000")), 5000);
    viewer->close();
    app.shutdown();
}

void LiveWindowsTest::chartMemoryIsBoundedWhateverTheFrameRate()
{
    // An hour of samples at 1000 a second for two items keeps at most the
    // history's bound per item, and the chart draws it.
    ChartHistory history;
    LiveChartWindow chart(history);
    for (int ms = 0; ms < 3600 * 1000; ++ms) {
        // The value follows a sawtooth between 1.000 and 1.099, so the points are not all alike.
        history.add(2, ms / 1000.0, 1.0 + (ms % 100) / 1000.0);
        // Item 13 skips every seventh millisecond, so the two items grow at different rates while
        // each keeps to its own bound.
        if (ms % 7)
            history.add(13, ms / 1000.0, 0.9);
    }
    chart.dataChanged();
    const std::size_t bound = 2 * history.maxPoints();
    QVERIFY2(chart.pointsKept() <= bound, qPrintable(QString::number(chart.pointsKept())));
    // The lower limit matters too: thinning the points must not throw away more than half of what
    // may be kept.
    QVERIFY(chart.pointsKept() >= bound / 2);
    QCOMPARE(chart.items(), (std::vector<int>{2, 13}));
    // A single dataChanged() makes a single redraw, however many samples came before it. The
    // window isn't shown in this test.
    QTRY_VERIFY(chart.redraws() == 1);
}

void LiveWindowsTest::viewerRecordsTheLineAndPlaysTheRecordingBack()
{
    PtyRun run({QStringLiteral("[Data]"), QStringLiteral("Cbo_Log_Mode = 1"), QStringLiteral("Logs_Per_Sec = 10"),
                QStringLiteral("Logging_Flags = 0|0|1|1|"), QStringLiteral("Log_Filename = played.csv")});
    QVERIFY2(run.start(), "Sondeck on a pseudo-terminal is needed");
    PtyPair* pty = run.folder.pty();
    AppController& app = run.app;
    app.liveData().openViewer();
    DataViewerWindow* viewer = app.liveData().viewer();
    QVERIFY(viewer);
    // Takes the viewer's own commands off the line and shows that it is open for frames.
    QCOMPARE(pty->read(11, std::chrono::milliseconds(2000)), QByteArray("s03e1\rt1\r"));

    // Record: a name without its extension gets ".sdrec".
    run.boxes.fileAnswer = run.folder.path(QStringLiteral("drive"));
    viewer->recordButton()->click();
    QCOMPARE(run.boxes.fileDialogs.last(), ViewerRecording::kRecordDialogTitle);
    QCOMPARE(viewer->recordButton()->text(), QStringLiteral("Stop recording"));
    const QString path = run.folder.path(QStringLiteral("drive.sdrec"));
    QCOMPARE(viewer->logMessage()->text(), QStringLiteral("Recording to ") + path);
    // Five frames 60 ms apart, with the marker after the third. qWait keeps the event loop
    // running, so each frame can be read before the next is written.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(pty->write(frameBytes(uint8_t(i), uint16_t(0x1000 + i), 0x0FD2)));
        QTest::qWait(60);
        if (i == 2)
            app.liveData().setMarker();
    }
    QTRY_COMPARE_WITH_TIMEOUT(viewer->wordLine()->text(), QStringLiteral("L16=1004 Ipx=$FD2 (4050.)"), 5000);
    viewer->recordButton()->click();
    QCOMPARE(viewer->recordButton()->text(), QStringLiteral("Record"));
    // Five frames of 28 bytes; the marker adds nothing to the count.
    QCOMPARE(viewer->logMessage()->text(), QStringLiteral("140 bytes recorded to ") + path);
    QString error;
    const std::optional<Recording> recording = readRecording(path, &error);
    QVERIFY2(recording, qPrintable(error));
    QCOMPARE(recording->bytes, 140);
    QCOMPARE(std::count_if(recording->records.begin(), recording->records.end(),
                           [](const Recording::Record& r) { return r.marker; }),
             1);
    // Each frame was taken with the time it was read, not in the viewer's
    // batches: five frames, five times at least, spanning the 4 gaps.
    QVERIFY2(recording->durationMicros() >= 200000, qPrintable(QString::number(recording->durationMicros())));
    // A set keeps each time once, so frames stamped together as a batch would leave fewer than
    // five.
    std::set<std::uint64_t> times;
    for (const Recording::Record& r : recording->records) {
        if (!r.marker)
            times.insert(r.micros);
    }
    QVERIFY2(times.size() >= 5, qPrintable(QString::number(times.size())));

    // Played back at its speed: the line's own frames are not shown meanwhile,
    // and a log started while it plays is stamped with its times and ends
    // with it.
    run.boxes.fileAnswer = path;
    viewer->openRecordingButton()->click();
    QCOMPARE(run.boxes.fileDialogs.last(), ViewerRecording::kOpenDialogTitle);
    QCOMPARE(viewer->openRecordingButton()->text(), QStringLiteral("Stop playing"));
    QVERIFY(!viewer->playSpeedChooser()->isEnabled());
    // Written to the line during playback. Its 0x2222 must appear neither in the word line nor in
    // the log.
    QVERIFY(pty->write(frameBytes(9, 0x2222, 0x0FD2)));
    viewer->logButton()->click();
    QCOMPARE(viewer->logButton()->text(), QStringLiteral("Stop"));
    // The end of playback is seen by the button's text going back; the log has to have stopped by
    // then without a press.
    QTRY_COMPARE_WITH_TIMEOUT(viewer->openRecordingButton()->text(), QStringLiteral("Open recording..."), 5000);
    QCOMPARE(viewer->wordLine()->text(), QStringLiteral("L16=1004 Ipx=$FD2 (4050.)"));
    QCOMPARE(viewer->logButton()->text(), QStringLiteral("Log"));
    QVERIFY2(viewer->logMessage()->text().startsWith(QStringLiteral("Played drive.sdrec to its end: 5 frames")),
             qPrintable(viewer->logMessage()->text()));
    QVERIFY2(viewer->logMessage()->text().contains(QStringLiteral(" records logged to ")),
             qPrintable(viewer->logMessage()->text()));
    const ReadLog log = readLogFile(run.folder.path(QStringLiteral("played.csv")), true);
    QVERIFY(log.wellFormed);
    // 10 a second on the recording's clock, none after its end.
    const std::size_t most = std::size_t(recording->durationMicros() / 100000) + 1;
    QVERIFY2(log.rows.size() >= 2 && log.rows.size() <= most, qPrintable(QString::number(log.rows.size())));
    // The extra millisecond allows for rounding in the time column.
    QVERIFY(log.rows.back()[0].toDouble() <= double(recording->durationMicros()) / 1e6 + 0.001);
    // Lambda-16 has no display format here and is logged as a decimal count, 4096 to 4100 for the
    // frames played; the line's own frame would show 8738.
    for (const QStringList& row : log.rows)
        QVERIFY2(row[1].toInt() >= 0x1000 && row[1].toInt() <= 0x1004, qPrintable(row[1]));

    // As fast as possible: the chart's history takes each played frame at
    // its recorded time, and the line's frames after it carry on from there.
    const ChartHistory& history = app.liveData().chartHistory();
    const std::size_t pointsBefore = history.pointsKept(kWordLambda16);
    const double latestBefore = history.latest();
    // Index 1 is the speed without pauses; index 0, used above, keeps the recorded timing.
    viewer->playSpeedChooser()->setCurrentIndex(1);
    viewer->openRecordingButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(viewer->openRecordingButton()->text(), QStringLiteral("Open recording..."), 5000);
    QVERIFY2(viewer->logMessage()->text().startsWith(QStringLiteral("Played drive.sdrec to its end: 5 frames")),
             qPrintable(viewer->logMessage()->text()));
    // Played frames are added to the history and not put in place of what it holds: one point for
    // each of the five.
    QCOMPARE(history.pointsKept(kWordLambda16), pointsBefore + 5);
    // Playback took less time than the recording lasted, yet the history's clock must move on by
    // the recorded duration.
    QVERIFY(history.latest() >= latestBefore + double(recording->durationMicros()) / 1e6 - 0.001);
    const double playedTo = history.latest();
    QVERIFY(pty->write(frameBytes(20, 0x1010, 0x0FD2)));
    QTRY_COMPARE_WITH_TIMEOUT(viewer->wordLine()->text(), QStringLiteral("L16=1010 Ipx=$FD2 (4050.)"), 5000);
    // A live frame after a fast playback must not be stamped earlier than the played ones, or the
    // chart's times would run backwards.
    QVERIFY(history.latest() > playedTo);
    // The log written above is a real file in the wrong format, so it gets as far as being read
    // and is refused there.
    run.boxes.fileAnswer = run.folder.path(QStringLiteral("played.csv"));
    const int beeps = run.boxes.beeps;
    viewer->openRecordingButton()->click();
    QVERIFY2(viewer->logMessage()->text().contains(QStringLiteral("not a Sondeck recording")),
             qPrintable(viewer->logMessage()->text()));
    QCOMPARE(run.boxes.beeps, beeps + 1);
    QCOMPARE(viewer->openRecordingButton()->text(), QStringLiteral("Open recording..."));
    viewer->resize(560, 330);
    shoot(viewer, QStringLiteral("viewer_recording"));
    viewer->close();
}

void LiveWindowsTest::displayUpdateHoldsAFieldForItsPeriod()
{
    // Ipx (item 3) changes on screen at most every 2 s; Lambda-16 every frame.
    PtyRun run({QStringLiteral("[Data]"), QStringLiteral("Display_Rate = 0|0|0|2000|")});
    QVERIFY2(run.start(), "Sondeck on a pseudo-terminal is needed");
    PtyPair* pty = run.folder.pty();
    AppController& app = run.app;
    app.liveData().openViewer();
    DataViewerWindow* viewer = app.liveData().viewer();
    QVERIFY(viewer);
    QVERIFY(pty->write(frameBytes(1, 0x1000, 0x0100)));
    QTRY_COMPARE_WITH_TIMEOUT(viewer->statusField(3)->text(), QStringLiteral("0100"), 5000);
    QVERIFY(pty->write(frameBytes(2, 0x1001, 0x0200)));
    // Lambda-16 has no period, so its field tells when the second frame has been handled. After
    // that the Ipx field can be compared without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(viewer->statusField(2)->text(), QStringLiteral("1001"), 5000);
    QCOMPARE(viewer->statusField(3)->text(), QStringLiteral("0100"));
    // Past the 2 s period, so the next frame may change the field again.
    QTest::qWait(2100);
    QVERIFY(pty->write(frameBytes(3, 0x1002, 0x0300)));
    QTRY_COMPARE_WITH_TIMEOUT(viewer->statusField(3)->text(), QStringLiteral("0300"), 5000);
    QCOMPARE(viewer->statusField(2)->text(), QStringLiteral("1002"));
    viewer->close();
}

void LiveWindowsTest::emulatorPlaysARecordingIntoThePort()
{
    PtyRun run;
    QVERIFY2(run.start(), "Sondeck on a pseudo-terminal is needed");
    PtyPair* pty = run.folder.pty();
    AppController& app = run.app;
    // Two recordings: 10 runs 20 ms apart, and one of 30 s to stop midway.
    auto write = [&](const QString& name, int runs, std::chrono::milliseconds spacing) {
        RecordingWriter w;
        const auto start = RecordingWriter::Clock::now();
        const QString path = run.folder.path(name);
        // The header names another port than the run's. Playback goes out on the port that is
        // open, whatever the recording says.
        w.open(path, newRecordingHeader(QStringLiteral("COM9"), 19200, {}, {}), start);
        for (int i = 0; i < runs; ++i) {
            const QByteArray bytes = frameBytes(uint8_t(i), uint16_t(0x1000 + i), 0x0FD2);
            w.addBytes(start + spacing * i, bytes.constData(), std::size_t(bytes.size()), start);
        }
        w.close();
        return path;
    };
    const QString shortOne = write(QStringLiteral("short.sdrec"), 10, std::chrono::milliseconds(20));
    // 1000 runs 30 ms apart last about 30 s, long enough for the stop to come in the middle.
    const QString longOne = write(QStringLiteral("long.sdrec"), 1000, std::chrono::milliseconds(30));
    // The same frames as in the short recording, joined: what reaches the port must match them
    // byte for byte.
    QByteArray expected;
    for (int i = 0; i < 10; ++i)
        expected += frameBytes(uint8_t(i), uint16_t(0x1000 + i), 0x0FD2);

    app.openEmulator();
    EmulatorWindow* w = app.emulatorWindow();
    QVERIFY(w);
    run.boxes.fileAnswer = shortOne;
    w->playButton()->click();
    QCOMPARE(run.boxes.fileDialogs.last(), ViewerRecording::kOpenDialogTitle);
    QCOMPARE(w->playButton()->text(), QStringLiteral("Stop playing"));
    // Playing and sending the words share one link, so Start is locked meanwhile; the opposite
    // case is refused further down.
    QVERIFY(!w->startButton()->isEnabled());
    QCOMPARE(pty->read(int(expected.size()), std::chrono::milliseconds(3000)), expected);
    QTRY_COMPARE_WITH_TIMEOUT(w->playButton()->text(), QStringLiteral("Play recording..."), 3000);
    // Ten frames of 28 bytes.
    QCOMPARE(w->playText()->text(), QStringLiteral("Played to the end: 280 bytes sent in 1 pass"));
    // The progress runs to 1000, so this is the full bar.
    QCOMPARE(w->playProgress()->value(), 1000);
    QVERIFY(w->startButton()->isEnabled());
    // The link is free again for whoever comes next.
    QVERIFY(app.controller().owner().isEmpty());

    // Stop in the middle ends it at once.
    run.boxes.fileAnswer = longOne;
    w->playButton()->click();
    // Three frames' worth is asked for, but any byte is enough to show that playback has begun.
    QVERIFY(!pty->read(28 * 3, std::chrono::milliseconds(2000)).isEmpty());
    w->playButton()->click();
    // The short limit is the point here: left alone, the recording would go on for most of its 30
    // s.
    QTRY_COMPARE_WITH_TIMEOUT(w->playButton()->text(), QStringLiteral("Play recording..."), 1000);
    QVERIFY2(w->playText()->text().startsWith(QStringLiteral("Stopped: ")), qPrintable(w->playText()->text()));
    QVERIFY(w->playProgress()->value() < 1000);
    // Takes up the bytes that were already on their way when playback stopped.
    pty->readUntilQuiet(std::chrono::milliseconds(200));

    // Refused while the words are sent, and for a file that is not a recording.
    w->startButton()->click();
    QVERIFY(app.emulationSender().running());
    const int beeps = run.boxes.beeps;
    run.boxes.fileAnswer = shortOne;
    w->playButton()->click();
    // The text is unchanged, so the refused press did not start a playback.
    QCOMPARE(w->playButton()->text(), QStringLiteral("Play recording..."));
    QVERIFY2(w->playText()->text().contains(QStringLiteral("press Stop")), qPrintable(w->playText()->text()));
    QCOMPARE(run.boxes.beeps, beeps + 1);
    // The same button stops the sending. The next refusal must come from the file and not from the
    // sender still running.
    w->startButton()->click();
    QTRY_VERIFY(!app.emulationSender().running());
    // The settings file is sure to exist in the folder and is no recording, so it is the contents
    // that are refused.
    run.boxes.fileAnswer = run.folder.path(QStringLiteral("Sondeck.ini"));
    w->playButton()->click();
    QVERIFY2(w->playText()->text().contains(QStringLiteral("not a Sondeck recording")),
             qPrintable(w->playText()->text()));
    shoot(w, QStringLiteral("emulator_play"));
    w->close();
}

QTEST_MAIN(LiveWindowsTest)
#include "live_windows_test.moc"
