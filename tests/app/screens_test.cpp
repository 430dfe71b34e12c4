// Every tab and tool window at the smallest window size and at a roomy one:
// no control shows its text cut, none lies outside the window unless it
// scrolls, and each is saved as a picture to look at
// (SONDECK_SCREENSHOT_DIR, by default sondeck-screenshots in the temporary
// folder).
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QtTest>

#include "app/app_controller.h"
#include "app/general_tab.h"
#include "app/general_wiring.h"
#include "app/main_window.h"
#include "flash/reflash_tab.h"
#include "flash/reflash_wiring.h"
#include "frames/live_data_wiring.h"
#include "tables/tables_wiring.h"
#include "terminal/command_window.h"
#include "frames/emulator_window.h"
#include "frames/data_viewer_window.h"
#include "frames/logging_preferences_window.h"
#include "frames/live_chart_window.h"
#include "tables/output_test_window.h"
#include "gui/help_window.h"
#include "sim/controller.h"
#include "tests/support/app_fixture.h"
#include "tests/support/sondeck_on_unit.h"

using namespace sondeck;
using namespace sondeck::test;

namespace {

// Opens Sondeck against a simulated controller and gathers the controls whose text needs more
// pixels than they have, or that lie outside their window. cutControls walks the widget tree and
// returns its findings as readable strings; shownOnScreen and insideScrolling settle which widgets
// count and which may lie partly out of view. The tab test starts a new application for each pair
// of tab and size, while the tool window test resizes several windows of one running application.
// Pictures are saved before the layout is judged, so a failing layout can still be looked at.
const QSize kSmallest(425, 540);
const QSize kRoomy(1000, 750);

// Takes out the "&" that marks a shortcut key, since it is not drawn. An "&" followed by another
// one stays, so a doubled one shrinks to the single one shown: "A && &B" becomes "A & B".
QString plain(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text;
}

bool shownOnScreen(const QWidget* w, const QWidget* top)
{
    for (const QWidget* p = w; p && p != top; p = p->parentWidget())
        if (!p->isVisible())
            return false;
    // When `w` is `top` itself the loop above has nothing to walk, so its own visibility decides
    // here.
    return w->isVisible();
}

// True when `w` lies inside something that scrolls: it may be partly out of
// view and is reached by scrolling.
bool insideScrolling(const QWidget* w, const QWidget* top)
{
    // Starts at the parent, so a scroll area is not excused by being one itself, and stops short
    // of `top`, so a window that scrolls as a whole excuses nothing.
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p))
            return true;
    return false;
}

// Room a text needs in `w` beyond its own width.
int textRoom(const QWidget* w, const QString& text) { return w->fontMetrics().horizontalAdvance(plain(text)); }

// What of `top` shows cut: "kind 'text' (width < needed)".
QStringList cutControls(QWidget* top)
{
    QStringList cut;
    // An exact fit passes; one pixel less is reported. The parent's object name goes into the
    // message because the same text may appear in several places.
    auto report = [&](const QWidget* w, const char* kind, const QString& text, int need) {
        if (w->width() < need)
            cut << QStringLiteral("%1 '%2' in %3 (%4 < %5)")
                       .arg(QLatin1String(kind), plain(text), w->parentWidget() ? w->parentWidget()->objectName() : QString())
                       .arg(w->width())
                       .arg(need);
    };
    // The search is recursive. Pages of tabs not in front are hidden, so their controls drop out
    // here and are judged when their own tab is chosen.
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!shownOnScreen(w, top) || w->width() <= 0)
            continue;
        // The width is measured as one line of plain text, so labels that wrap, hold markup or
        // contain line breaks are left out, as are those named statusField. An indent of -1 means
        // "not set" and counts as 0: text of 60 pixels with margin 2 and frame 1 needs 60 + 4 + 2
        // = 66.
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (!l->wordWrap() && !l->text().isEmpty() && l->textFormat() != Qt::RichText &&
                !(l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())) && !l->text().contains(QLatin1Char('\n')) &&
                !l->objectName().startsWith(QStringLiteral("statusField")))
                report(l, "label", l->text(), textRoom(l, l->text()) + 2 * l->margin() + 2 * l->frameWidth() + qMax(l->indent(), 0));
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            // Eight pixels are added to the text, and an icon adds its width plus 4: text of 50
            // with a 16 pixel icon needs 50 + 8 + 20 = 78.
            if (!b->text().isEmpty())
                report(b, "button", b->text(), textRoom(b, b->text()) + 8 + (b->icon().isNull() ? 0 : b->iconSize().width() + 4));
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            // The size hint comes from the style and already includes the box and the gap beside
            // it, so nothing is added by hand.
            if (!c->text().isEmpty())
                report(c, "check box", c->text(), c->sizeHint().width());
        } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
            if (!r->text().isEmpty())
                report(r, "radio button", r->text(), r->sizeHint().width());
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // Measures the entry now chosen, not the others in the list, with 24 pixels beyond the
            // text.
            if (!c->currentText().isEmpty())
                report(c, "chooser", c->currentText(), textRoom(c, c->currentText()) + 24);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // A field scrolls its own text, so long contents (over 24 characters) are not held
            // against it. The inner editors of spin boxes and choosers are skipped as parts of a
            // larger control; a chooser's text is measured in the branch above.
            if (!e->text().isEmpty() && e->text().size() <= 24 && !insideScrolling(e, top) &&
                !e->inherits("QAbstractSpinBox") && !(e->parentWidget() && e->parentWidget()->inherits("QAbstractSpinBox")) &&
                !(e->parentWidget() && e->parentWidget()->inherits("QComboBox")))
                report(e, "field", e->text(), textRoom(e, e->text()) + 6);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            if (!g->title().isEmpty())
                report(g, "group", g->title(), textRoom(g, g->title()) + (g->isCheckable() ? 24 : 10));
        }
        // Inside the window, unless it scrolls into view.
        if (!insideScrolling(w, top) && !w->isWindow()) {
            // mapTo needs `top` to be an ancestor of `w`, which holds because `w` came from its
            // findChildren.
            const QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
            // One pixel over each edge is tolerated: in a window 425 wide, a control at x 400 may
            // be 26 wide but not 27. Tab bars, their parts and the parts of scroll bars are
            // exempt.
            if (!top->rect().adjusted(-1, -1, 1, 1).contains(r) && w->parentWidget() && !w->parentWidget()->inherits("QTabBar") &&
                !w->inherits("QTabBar") && !w->parentWidget()->inherits("QScrollBar"))
                cut << QStringLiteral("%1 '%2' outside the window at %3,%4 %5x%6")
                           .arg(QLatin1String(w->metaObject()->className()), w->objectName())
                           .arg(r.x())
                           .arg(r.y())
                           .arg(r.width())
                           .arg(r.height());
        }
    }
    return cut;
}

}  // namespace

// Qt Test runs the private slots as tests; the one ending in _data supplies the rows for the slot
// of the same name.
class ScreensTest : public QObject {
    Q_OBJECT
private slots:
    void everyTabShowsItsControlsWhole_data();
    void everyTabShowsItsControlsWhole();
    void everyToolWindowShowsItsControlsWhole();
    void helpWindow();
};

void ScreensTest::everyTabShowsItsControlsWhole_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QSize>("size");
    // Indexed by tab number, so the order must follow the tabs of MainWindow, with at least
    // kTabCount entries; a new tab needs a name here.
    const char* names[] = {"general", "terminal", "tables", "reflash", "calibrate", "display"};
    for (int t = 0; t < MainWindow::kTabCount; ++t)
        for (const QSize& size : {kSmallest, kRoomy})
            QTest::addRow("%s %dx%d", names[t], size.width(), size.height()) << t << size;
}

void ScreensTest::everyTabShowsItsControlsWhole()
{
    QFETCH(int, tab);
    QFETCH(QSize, size);
    // Declared before the application that talks to it, so it is destroyed after it.
    sim::Controller controller;
    SondeckOnUnit s(controller, UnitRunOptions{.settings = {QStringLiteral("Advanced_Mode = 1")},
                                               .tab = MainTab(tab),
                                               .windowSize = size,
                                               .show = true});
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    MainWindow* w = s.app.window();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The size may settle only after the window is shown, hence the polling. This also fails if
    // the window's minimum size is larger than the one asked for.
    QTRY_COMPARE(w->size(), size);
    if (tab == MainWindow::kGeneral) {  // with what "?" found shown
        // The answer arrives later through the event loop. Waiting for it means the layout is
        // measured with the text filled in, not with an empty field.
        s.app.general().tab()->identifyButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.app.general().tab()->unitShown().isEmpty(), 10000);
    }
    if (tab == MainWindow::kReflash) {
        // The button is found by its caption; if that changes, nothing is clicked and the wait
        // below times out.
        for (QPushButton* b : s.app.reflash().tab()->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("ROM?"))
                b->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.app.reflash().tab()->unitDeviceShown().isEmpty(), 10000);
    }
    // Lets pending layout and paint events run before the picture is taken and the widths are
    // read.
    QTest::qWait(50);
    saveScreenshot(w, QStringLiteral("tab-%1-%2x%3").arg(tab).arg(size.width()).arg(size.height()));
    const QStringList cut = cutControls(w);
    // All findings are joined, so one failing row lists each cut control at once.
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("\n"))));
}

void ScreensTest::everyToolWindowShowsItsControlsWhole()
{
    sim::Controller controller;
    SondeckOnUnit s(controller, UnitRunOptions{.settings = {QStringLiteral("Advanced_Mode = 1")},
                                               .tab = MainTab::Tables,
                                               .windowSize = kRoomy,
                                               .show = true});
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    s.app.openEmulator();
    s.app.openCommandFiles();
    s.app.liveData().openViewer();
    s.app.liveData().openPreferences();
    s.app.liveData().openChart();
    s.app.tables().openOutputTest();
    // The casts give the different window classes one pointer type; a window that did not open
    // stays null and is reported in the loop.
    const QList<std::pair<QString, QWidget*>> windows = {
        {QStringLiteral("emulator"), static_cast<QWidget*>(s.app.emulatorWindow())},
        {QStringLiteral("command-window"), static_cast<QWidget*>(s.app.commandFileWindow())},
        {QStringLiteral("data-viewer"), static_cast<QWidget*>(s.app.liveData().viewer())},
        {QStringLiteral("logging-preferences"), static_cast<QWidget*>(s.app.liveData().preferences())},
        {QStringLiteral("chart"), static_cast<QWidget*>(s.app.liveData().chart())},
        {QStringLiteral("output-test"), static_cast<QWidget*>(s.app.tables().outputTest())},
    };
    // Collects across all windows and sizes, so a fault in one does not hide those in the next.
    QStringList cut;
    for (const auto& [name, window] : windows) {
        if (!window) {
            cut << name + QStringLiteral(": did not open");
            continue;
        }
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // At its smallest, at the size it opens with, and roomy.
        const QSize opened = window->size();
        // QSize::isEmpty is true if either side is zero or less, so a minimum set for the width
        // alone, such as 300x0, falls back to the layout's hint for both sides.
        const QSize smallest = window->minimumSize().isEmpty() ? window->minimumSizeHint() : window->minimumSize();
        for (const QSize& size : {smallest, opened, kRoomy}) {
            window->resize(size);
            QTest::qWait(30);
            // Names the picture by the size the window really has, since resize cannot go below
            // its minimum and may give another size than requested.
            saveScreenshot(window, QStringLiteral("%1-%2x%3").arg(name).arg(window->width()).arg(window->height()));
            for (const QString& c : cutControls(window))
                cut << QStringLiteral("%1 at %2x%3: %4").arg(name).arg(window->width()).arg(window->height()).arg(c);
        }
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("\n"))));
}

void ScreensTest::helpWindow()
{
    QWidget parent;
    HelpWindow* help = HelpWindow::showGuide(&parent, QStringLiteral("Re-Flash tab"));
    QVERIFY(QTest::qWaitForWindowExposed(help));
    QCOMPARE(help->shownSection(), QStringLiteral("Re-Flash tab"));
    // The section's heading is at the top of the view.
    QTRY_VERIFY(help->browser()->verticalScrollBar()->value() > 0);
    // The position is in viewport coordinates, so (4, 4) is just inside the top left corner. The
    // whole text block there is compared, and polled because the scrolling may still be settling.
    QTRY_COMPARE(help->browser()->cursorForPosition(QPoint(4, 4)).block().text(), QStringLiteral("Re-Flash tab"));
    saveScreenshot(help, QStringLiteral("help-window"));
    QVERIFY2(cutControls(help).isEmpty(), qPrintable(cutControls(help).join(QStringLiteral("\n"))));
    help->close();
}

// Supplies main with a QApplication. As the Q_OBJECT class lives in a .cpp file, its moc output
// has to be included after it.
QTEST_MAIN(ScreensTest)
#include "screens_test.moc"
