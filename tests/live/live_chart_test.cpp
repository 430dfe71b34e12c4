// The live chart window over a history filled by the test: values in their
// units on the right panes, the cursor's readout, markers, pause, zoom and
// scrolling. A screenshot (live_chart_panes.png) goes where `screenshotPath`
// puts it, to be looked at.
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <cmath>

#include "frames/chart_history.h"
#include "frames/live_chart_window.h"
#include "tests/support/app_fixture.h"

using namespace sondeck;

namespace {

// An item number indexes the preferences directly, but word n of a frame sits at words[n - 1].
// Item 13 lies past the frame's words and is filled from the meter's value 0.
constexpr int kLambda16 = 2;
constexpr int kIpx = 3;
constexpr int kT1 = 7;
constexpr int kRpm = 11;
constexpr int kMeterLambda = 13;

std::array<LogItemPrefs, kFrameItemCount> loggedRaw(std::initializer_list<int> items)
{
    // The braces zero the whole array, so an item not listed stays unlogged and gets no pane. Item
    // numbers must be below kFrameItemCount, since operator[] does no range check.
    std::array<LogItemPrefs, kFrameItemCount> prefs{};
    for (int item : items)
        prefs[std::size_t(item)].logged = true;  // format 0, "Decimal"
    return prefs;
}

DataFrame frame(uint16_t lambda16, uint16_t ipx, uint16_t t1, uint16_t rpmCount)
{
    // The words not set here keep whatever a default DataFrame holds. The Run logs none of those
    // items, so they don't reach the chart.
    DataFrame f;
    f.words[kLambda16 - 1] = lambda16;
    f.words[kIpx - 1] = ipx;
    f.words[kT1 - 1] = t1;
    f.words[kRpm - 1] = rpmCount;
    return f;
}

// A run of 60 s: Lambda-16 at 0.9 for the first 20 s, then 1.1; the meter
// at 1.02; RPM count 4000 (1500 rpm at 2 pulses), T1 and Ipx steady. 20
// frames a second, a meter reading every 100 ms.
struct Run {
    // The loop includes 60000, so the latest time is exactly 60 s. That makes 1201 frames and 601
    // meter readings, and a view that follows the run ends at 60.
    Run()
    {
        values.setConversions(Grid65{}, 2);
        for (int ms = 0; ms <= 60000; ms += 50) {
            // The counts used here fit lambda = 0.5 + count / 8192: 3277 gives 0.900 and 4915
            // gives 1.100. The frame at 20.0 s already carries the higher value, as the test is
            // "less than".
            values.onFrame(frame(ms < 20000 ? 3277 : 4915, 700, 0x0200, 4000));
            // sampleFrame takes what `values` holds at that moment, so onFrame has to come first
            // or each point would carry the previous frame's values.
            history.sampleFrame(ms / 1000.0, values);
            if (ms % 100 == 0) {
                values.onMeterValue(0, 1.02);
                history.sampleMeter(ms / 1000.0, values);
            }
        }
    }
    LiveValues values{loggedRaw({kLambda16, kIpx, kT1, kRpm, kMeterLambda})};
    // The window reads this same object: samples, markers and a restart made after it was built
    // show up in it. The tests therefore declare the Run before the window, so that it outlives
    // it.
    ChartHistory history;
};

// grab() paints the plot at once, without waiting for a redraw. Some tests drop the image and call
// this for the painting alone, before they read panes(). Pixels are looked up by widget
// coordinates, which fits a device pixel ratio of 1.
QImage plotImage(LiveChartWindow& w)
{
    return w.plot()->grab().toImage();
}

void moveMouse(QWidget* w, QPointF at, Qt::MouseButtons buttons = Qt::NoButton)
{
    // A move has no button of its own, so the fourth argument is NoButton; a drag shows in the
    // held `buttons`. sendEvent delivers at once, so the plot's state can be read on the next
    // line.
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

void pressOrRelease(QWidget* w, QEvent::Type type, QPointF at)
{
    // As Qt reports it, the held buttons include the left one on a press and no longer do on its
    // release.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// The angle is in Qt's eighths of a degree, 120 to a notch; a positive one zooms in. The pixel
// delta is left empty, so the angle alone carries the movement.
void wheel(QWidget* w, QPointF at, int angle)
{
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QCoreApplication::sendEvent(w, &e);
}

bool near(double a, double b, double tolerance = 1e-6)
{
    // The tolerance is absolute and inclusive. A NaN on either side makes the comparison false, so
    // it fails the test instead of slipping through.
    return std::abs(a - b) <= tolerance;
}

}  // namespace

// Qt Test runs each private slot as one test. Each builds its own Run and window, so no test
// depends on what another left behind or on their order.
class LiveChartTest : public QObject {
    Q_OBJECT
private slots:
    void valuesAreInTheirUnitsOnTheirPanes();
    void lambdaIsShownAsAfrOfTheFuel();
    void cursorShowsEachValueAtItsTime();
    void markersAreDrawnWhereTheyWereSet();
    void pauseHoldsTheViewWhileValuesGrow();
    void wheelZoomsAroundTheMouseAndDragScrolls();
    void aRestartFollowsTheNewRun();
};

void LiveChartTest::valuesAreInTheirUnitsOnTheirPanes()
{
    Run run;
    run.history.addMarker(30);
    LiveChartWindow w(run.history);
    // 60 s brings the whole run into view, both lambda levels included; the default span would
    // show the last 30 s, where Lambda-16 is at 1.1 throughout.
    w.setSpanSeconds(60);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QImage image = plotImage(w);
    QVERIFY(w.grab().save(test::screenshotPath(QStringLiteral("live_chart_panes.png"))));

    const auto& panes = w.plot()->panes();
    // Five logged items make four panes, because Lambda-16 and the meter's lambda share a unit.
    QCOMPARE(int(panes.size()), 4);
    QCOMPARE(panes[0].unit.unit, QStringLiteral("lambda"));
    QCOMPARE(panes[0].items, (std::vector<int>{kLambda16, kMeterLambda}));
    QCOMPARE(panes[1].unit.unit, QStringLiteral("Ipx"));
    QCOMPARE(panes[2].unit.unit, QStringLiteral("degC"));
    QCOMPARE(panes[3].unit.unit, QStringLiteral("rpm"));
    // Each axis holds its own values: lambda near 1, not a count of thousands.
    QVERIFY2(panes[0].low <= 0.9 && panes[0].high >= 1.1 && panes[0].high < 1.5,
             qPrintable(QStringLiteral("%1..%2").arg(panes[0].low).arg(panes[0].high)));
    QVERIFY(panes[1].low <= 700 && panes[1].high >= 700 && panes[1].high < 1000);
    QVERIFY(panes[3].low <= 1500 && panes[3].high >= 1500 && panes[3].high < 2000);
    // Stacked from the top, the lambda pane the tallest, one time axis.
    for (std::size_t i = 1; i < panes.size(); ++i) {
        // QRect::bottom() is the last row inside the rectangle, so a strict "greater" means that
        // no two panes share a row.
        QVERIFY(panes[i].area.top() > panes[i - 1].area.bottom());
        QCOMPARE(panes[i].area.left(), panes[0].area.left());
        QCOMPARE(panes[i].area.right(), panes[0].area.right());
    }
    QVERIFY(panes[0].area.height() > panes[1].area.height());
    QVERIFY(panes.back().area.bottom() < w.plot()->height());
    // Every pane has its lines drawn in it, not only a frame.
    for (const auto& pane : panes) {
        int coloured = 0;
        for (int y = pane.area.top() + 1; y < pane.area.bottom(); ++y) {
            // The frame's own edges are left out. A level line one pixel thick crosses all 59
            // columns, well over the 20 asked for, while greys have no saturation and don't count.
            for (int x = pane.area.left() + 1; x < pane.area.left() + 60; ++x) {
                const QColor c = image.pixelColor(x, y);
                coloured += c.saturation() > 100 ? 1 : 0;
            }
        }
        QVERIFY2(coloured > 20, qPrintable(pane.unit.unit));
    }
}

void LiveChartTest::lambdaIsShownAsAfrOfTheFuel()
{
    Run run;
    LiveChartWindow w(run.history);
    w.setSpanSeconds(60);
    w.setStoichAfr(14.7);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.lambdaChooser()->setCurrentIndex(1);  // "AFR"
    plotImage(w);
    const auto& panes = w.plot()->panes();
    // In AFR the axis has to span 0.9 * 14.7 = 13.23 to 1.1 * 14.7 = 16.17.
    QVERIFY2(panes[0].low <= 0.9 * 14.7 && panes[0].high >= 1.1 * 14.7 && panes[0].high < 20,
             qPrintable(QStringLiteral("%1..%2").arg(panes[0].low).arg(panes[0].high)));
    moveMouse(w.plot(), QPointF(w.plot()->xOf(40), panes[0].area.center().y()));
    // At 40 s Lambda-16 is 1.1, so 1.1 * 14.7 = 16.17; the meter's 1.02 * 14.7 = 14.994 shows as
    // 14.99.
    QVERIFY2(w.plot()->cursorText().contains(QStringLiteral("Lambda-16: 16.17 AFR")), qPrintable(w.plot()->cursorText()));
    QVERIFY(w.plot()->cursorText().contains(QStringLiteral("ETAS Lambda: 14.99 AFR")));
    QVERIFY(w.grab().save(test::screenshotPath(QStringLiteral("live_chart_cursor_afr.png"))));
    // Another fuel: the same lambda, another AFR.
    w.setStoichAfr(6.4);
    // The mouse has not moved since: the readout under a resting cursor must follow the new fuel
    // by itself, 1.1 * 6.4 = 7.04.
    QVERIFY2(w.plot()->cursorText().contains(QStringLiteral("Lambda-16: 7.04 AFR")), qPrintable(w.plot()->cursorText()));
    w.setShowAfr(false);
    QVERIFY(w.plot()->cursorText().contains(QStringLiteral("Lambda-16: 1.100 lambda")));
}

void LiveChartTest::cursorShowsEachValueAtItsTime()
{
    Run run;
    LiveChartWindow w(run.history);
    w.setSpanSeconds(60);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    plotImage(w);
    LiveChartPlot* plot = w.plot();
    QVERIFY(plot->cursorText().isEmpty());
    const struct {
        double t;
        const char* lambda;
    } cases[] = {{5, "Lambda-16: 0.900 lambda"}, {19.5, "Lambda-16: 0.900 lambda"}, {20.5, "Lambda-16: 1.100 lambda"},
                 {55, "Lambda-16: 1.100 lambda"}};
    for (const auto& c : cases) {
        // The mouse is over the Ipx pane, yet lambda and rpm are expected too: the readout covers
        // the items of every pane at that time.
        moveMouse(plot, QPointF(plot->xOf(c.t), plot->panes()[1].area.center().y()));
        const QString text = plot->cursorText();
        QVERIFY2(text.contains(QString::fromLatin1(c.lambda)), qPrintable(text));
        // The time first, within the pixel the mouse is on.
        const double perPixel = 60.0 / (plot->xOf(60) - plot->xOf(0));
        QVERIFY2(std::abs(text.section(u' ', 0, 0).toDouble() - c.t) <= perPixel, qPrintable(text));
        QVERIFY(text.section(u'\n', 0, 0).endsWith(QStringLiteral(" s")));
        QVERIFY(text.contains(QStringLiteral("RPM Count: 1500 rpm")));
        QVERIFY(text.contains(QStringLiteral("Ipx: 700 Ipx")));
        QVERIFY(text.contains(QStringLiteral("ETAS Lambda: 1.020 lambda")));
    }
    // The cursor line is drawn where the mouse is.
    const int x = int(std::lround(plot->xOf(30)));
    moveMouse(plot, QPointF(x, plot->panes()[1].area.center().y()));
    const QImage image = plotImage(w);
    // The mouse is in pane 1 and the pixels are read in pane 2, which shows that the line runs
    // through the other panes as well.
    const QRect a = plot->panes()[2].area;
    int grey = 0;
    for (int y = a.top() + 1; y < a.bottom(); ++y)
        grey += image.pixelColor(x, y) == QColor(90, 90, 90) ? 1 : 0;
    QVERIFY2(grey > a.height() / 3, qPrintable(QString::number(grey)));
    // Leaving the chart ends the readout.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(plot, &leave);
    QVERIFY(plot->cursorText().isEmpty());
}

void LiveChartTest::markersAreDrawnWhereTheyWereSet()
{
    Run run;
    run.history.addMarker(25);
    run.history.addMarker(40, 7);
    LiveChartWindow w(run.history);
    w.setSpanSeconds(60);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QImage image = plotImage(w);
    LiveChartPlot* plot = w.plot();
    // This must equal the colour the plot paints markers in, since pixels are compared exactly.
    const QColor marker(200, 0, 160);
    // Counts the marker-coloured pixels of one column over all panes, without their top and bottom
    // edges.
    const auto markerRows = [&](int x) {
        int n = 0;
        for (const auto& pane : plot->panes()) {
            for (int y = pane.area.top() + 1; y < pane.area.bottom(); ++y)
                n += image.pixelColor(x, y) == marker ? 1 : 0;
        }
        return n;
    };
    int height = 0;
    for (const auto& pane : plot->panes())
        height += pane.area.height();
    for (double t : {25.0, 40.0}) {
        const int x = int(std::lround(plot->xOf(t)));
        QVERIFY2(markerRows(x) > height / 2, qPrintable(QStringLiteral("at %1 s: %2").arg(t).arg(markerRows(x))));
    }
    // No marker stands at 32 s, so a single pixel here would mean that something else is drawn in
    // the marker's colour and the counts above prove little.
    QCOMPARE(markerRows(int(std::lround(plot->xOf(32)))), 0);
    // The numbers are drawn in the marker's colour beside the lines.
    int labelPixels = 0;
    const int top = plot->panes()[0].area.top();
    const int x40 = int(std::lround(plot->xOf(40)));
    for (int y = top; y < top + 20; ++y) {
        // Starting two pixels to the right keeps the marker's own line out of the count.
        for (int x = x40 + 2; x < x40 + 20; ++x)
            labelPixels += image.pixelColor(x, y) == marker ? 1 : 0;
    }
    QVERIFY(labelPixels > 50);
}

void LiveChartTest::pauseHoldsTheViewWhileValuesGrow()
{
    Run run;
    LiveChartWindow w(run.history);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    LiveChartPlot* plot = w.plot();
    QVERIFY(plot->following());
    // The default span is 30 s and the last sample is at 60 s, hence 30 to 60.
    QVERIFY(near(plot->from(), 30) && near(plot->to(), 60));

    w.pauseButton()->click();
    QVERIFY(!plot->following());
    const std::size_t kept = run.history.pointsKept();
    // The times go on where the Run stopped, 50 ms after its last frame. Each of the 1200 frames
    // announces itself to the window.
    for (int ms = 60050; ms <= 120000; ms += 50) {
        run.values.onFrame(frame(4096, 700, 0x0200, 4000));
        run.history.sampleFrame(ms / 1000.0, run.values);
        w.dataChanged();
    }
    QTest::qWait(150);  // a few redraw beats
    // Redraws did take place, so the view stayed because it was held and not because nothing was
    // painted.
    QVERIFY(w.redraws() > 0);
    QVERIFY(run.history.pointsKept() > kept);
    QVERIFY2(near(plot->from(), 30) && near(plot->to(), 60), qPrintable(QStringLiteral("%1..%2").arg(plot->from()).arg(plot->to())));

    w.liveButton()->click();
    QVERIFY(plot->following());
    QVERIFY(!w.pauseButton()->isChecked());
    // Going live moves the view at once, without waiting for a redraw: 120 - 30 = 90.
    QVERIFY(near(plot->from(), 90) && near(plot->to(), 120));
}

void LiveChartTest::wheelZoomsAroundTheMouseAndDragScrolls()
{
    Run run;
    LiveChartWindow w(run.history);
    w.setSpanSeconds(60);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    plotImage(w);
    LiveChartPlot* plot = w.plot();
    // 15 s is a quarter of the way across 0 to 60; zooming must keep that time under the mouse.
    const QPointF at(plot->xOf(15), plot->panes()[0].area.center().y());

    wheel(plot, at, 120);  // one notch in
    QVERIFY(!plot->following());
    QVERIFY(w.pauseButton()->isChecked());
    // A notch in multiplies the span by 0.8, so 60 s become 48 s and the view runs from 3 to 51.
    QVERIFY2(near(plot->to() - plot->from(), 60 * 0.8, 1e-9), qPrintable(QString::number(plot->to() - plot->from())));
    QVERIFY(near(plot->timeAt(at.x()), 15, 1e-9));
    wheel(plot, at, -240);  // two notches out
    // Each notch out divides by 0.8, so 48 / 0.64 = 75 s. With 15 s kept at a quarter, the view
    // starts at -3.75: it may reach beyond the recorded times.
    QVERIFY(near(plot->to() - plot->from(), 60 * 0.8 / 0.64, 1e-9));
    QVERIFY(near(plot->timeAt(at.x()), 15, 1e-9));

    // A drag of 100 pixels to the right shows earlier times.
    const double from = plot->from();
    const double perPixel = (plot->to() - plot->from()) / (plot->xOf(plot->to()) - plot->xOf(plot->from()));
    pressOrRelease(plot, QEvent::MouseButtonPress, at);
    // The drag comes in two moves, 50 and then 100 pixels from the press. The shift must be 100 in
    // all; adding each move's distance from the press would give 150.
    moveMouse(plot, at + QPointF(50, 0), Qt::LeftButton);
    moveMouse(plot, at + QPointF(100, 0), Qt::LeftButton);
    pressOrRelease(plot, QEvent::MouseButtonRelease, at + QPointF(100, 0));
    // After the release, moving no longer scrolls.
    const double dragged = plot->from();
    moveMouse(plot, at + QPointF(150, 0));
    QCOMPARE(plot->from(), dragged);
    QVERIFY2(near(plot->from(), from - 100 * perPixel, 1e-6), qPrintable(QStringLiteral("%1 -> %2").arg(from).arg(plot->from())));

    // Ten notches in around 20 s.
    const double before = plot->to() - plot->from();
    // Ten notches arrive in a single event and must count as ten: 75 s * 0.8^10 is about 8 s.
    wheel(plot, QPointF(plot->xOf(20), at.y()), 120 * 10);
    QVERIFY(near(plot->to() - plot->from(), before * std::pow(0.8, 10), 1e-9));
    QVERIFY(plot->from() < 20 && plot->to() > 20);

    // A pane's axis follows the values in view only.
    plot->setRange(45, 55);
    plotImage(w);
    QVERIFY2(plot->panes()[0].low > 0.95, qPrintable(QString::number(plot->panes()[0].low)));
    plot->setRange(15, 25);
    plotImage(w);
    QVERIFY(plot->panes()[0].low <= 0.9 && plot->panes()[0].high >= 1.1);
}

void LiveChartTest::aRestartFollowsTheNewRun()
{
    Run run;
    LiveChartWindow w(run.history);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Paused first, so that following afterwards can only come from the restart.
    w.setPaused(true);
    run.history.restart(1000);
    w.dataChanged();
    plotImage(w);
    QVERIFY(w.plot()->following());
    QVERIFY(!w.pauseButton()->isChecked());
    // With the old run gone, the view starts at 0 and spans the default length, instead of staying
    // at 30 to 60.
    QVERIFY(near(w.plot()->from(), 0) && near(w.plot()->to(), LiveChartWindow::kDefaultSpanSeconds));
}

// The test class is declared in this .cpp file, so moc's output for it has to be included after
// it, below.
QTEST_MAIN(LiveChartTest)
#include "live_chart_test.moc"
