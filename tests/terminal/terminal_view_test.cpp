// The terminal text view: an append repaints only part of the view, and
// what is then on screen is exactly what a full repaint draws, whether the
// view follows the new text or not, with old lines dropped at the bound,
// several appends before one repaint, and a selection in place. The screen
// is read back from the window's backing store (the offscreen platform's
// window grab), not drawn anew.
#include <QApplication>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include <functional>

#include "terminal/terminal_view.h"

using namespace sondeck;

namespace {

// The view's pixels as they are on screen.
QImage onScreen(QPlainTextEdit& view)
{
    QCoreApplication::processEvents();
    QWidget* port = view.viewport();
    const QPoint at = port->mapTo(port->window(), QPoint(0, 0));
    return port->screen()->grabWindow(port->window()->winId(), at.x(), at.y(), port->width(), port->height())
        .toImage();
}

// The same view drawn afresh.
QImage drawnInFull(QPlainTextEdit& view)
{
    view.viewport()->update();
    return onScreen(view);
}

// The part of the view repainted since `reset()`.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget* port) { port->installEventFilter(this); }
    void reset() { painted = QRegion(); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
    QRegion painted;
};

QString lines(int from, int count, int width = 0)
{
    QString s;
    for (int i = from; i < from + count; ++i) {
        QString line = QStringLiteral("line %1 ").arg(i);
        while (line.size() < width)
            line += QStringLiteral("%1,").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
        s += line + QLatin1Char('\n');
    }
    return s;
}

}  // namespace

class TerminalViewTest : public QObject {
    Q_OBJECT
private slots:
    void screenMatchesAFullRepaint_data();
    void screenMatchesAFullRepaint();
    void followingRepaintsOnlyTheNewLines();
    void keepsFollowingWhenTheLinesWrapAnew();
    void glyphsAreKeptForOneScreenfulAtMost();
};

void TerminalViewTest::screenMatchesAFullRepaint_data()
{
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("lineWidth");     // 0: short lines; wider ones wrap
    QTest::addColumn<int>("perPaint");      // appends before each repaint
    QTest::addColumn<bool>("scrolledUp");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<int>("linesPerAppend");
    QTest::newRow("short lines, growing") << 5000 << 0 << 1 << false << false << 4;
    QTest::newRow("wrapped lines, growing") << 5000 << 96 << 1 << false << false << 4;
    QTest::newRow("short lines at the bound") << 60 << 0 << 1 << false << false << 4;
    QTest::newRow("wrapped lines at the bound") << 60 << 96 << 1 << false << false << 4;
    QTest::newRow("three appends per repaint") << 60 << 70 << 3 << false << false << 4;
    QTest::newRow("more lines than fit") << 60 << 70 << 1 << false << false << 30;
    QTest::newRow("scrolled up, at the bound") << 60 << 70 << 1 << true << false << 4;
    QTest::newRow("with a selection") << 60 << 96 << 2 << false << true << 4;
}

void TerminalViewTest::screenMatchesAFullRepaint()
{
    QFETCH(int, maxLines);
    QFETCH(int, lineWidth);
    QFETCH(int, perPaint);
    QFETCH(bool, scrolledUp);
    QFETCH(bool, selection);
    QFETCH(int, linesPerAppend);
    TerminalView view(maxLines);
    view.resize(377, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    view.appendText(lines(0, 50, lineWidth));
    QCOMPARE(onScreen(view), drawnInFull(view));
    if (scrolledUp)
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    if (selection) {
        QTextCursor c = view.textCursor();
        c.setPosition(view.document()->findBlockByNumber(45).position());
        c.setPosition(view.document()->findBlockByNumber(48).position() + 3, QTextCursor::KeepAnchor);
        view.setTextCursor(c);
    }
    QCOMPARE(onScreen(view), drawnInFull(view));

    // Whole lines, parts of lines carried on by the next append, and a line
    // that grows across appends until it wraps.
    int n = 50;
    for (int round = 0; round < 12; ++round) {
        for (int k = 0; k < perPaint; ++k) {
            switch ((round + k) % 3) {
            case 0:
                view.appendText(lines(n, linesPerAppend, lineWidth));
                n += linesPerAppend;
                break;
            case 1:
                view.appendText(QStringLiteral("part of %1 ").arg(n));
                break;
            default:
                view.appendText(QString(40, QLatin1Char('x')) + lines(n++, 1, lineWidth));
                break;
            }
        }
        const QImage shown = onScreen(view);
        QVERIFY2(shown == drawnInFull(view), qPrintable(QStringLiteral("round %1").arg(round)));
    }
    QVERIFY(view.document()->blockCount() <= maxLines);
    QScrollBar* bar = view.verticalScrollBar();
    QCOMPARE(bar->value() == bar->maximum(), !scrolledUp);
    if (selection)
        QVERIFY(view.textCursor().hasSelection());
}

void TerminalViewTest::followingRepaintsOnlyTheNewLines()
{
    TerminalView view(60);
    view.resize(377, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.appendText(lines(0, 100));  // at the bound: every append drops lines
    onScreen(view);
    PaintSpy spy(view.viewport());
    const int lineHeight = view.fontMetrics().lineSpacing();

    view.appendText(lines(100, 2));
    const QImage shown = onScreen(view);
    // The old last line, the two new ones and the empty last one, not the
    // whole view.
    QVERIFY(!spy.painted.isEmpty());
    QVERIFY2(spy.painted.boundingRect().height() <= 5 * lineHeight,
             qPrintable(QStringLiteral("%1 rows repainted").arg(spy.painted.boundingRect().height())));
    QCOMPARE(shown, drawnInFull(view));
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    QCOMPARE(view.document()->lastBlock().previous().text(), QStringLiteral("line 101 "));
}

void TerminalViewTest::keepsFollowingWhenTheLinesWrapAnew()
{
    TerminalView view(5000);
    view.resize(377, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.verticalScrollBar();
    auto atBottom = [&] {
        QCoreApplication::processEvents();
        return bar->value() == bar->maximum();
    };
    // Long lines without breaks: when the scroll bar comes the view gets
    // narrower and every line wraps anew.
    for (int i = 0; i < 40; ++i) {
        view.appendText(QString(150, QLatin1Char('a' + i % 26)) + QLatin1Char('\n'));
        QVERIFY2(atBottom(), qPrintable(QStringLiteral("append %1").arg(i)));
    }
    QVERIFY(bar->maximum() > 0);
    view.resize(250, 300);
    QVERIFY(atBottom());
    view.resize(500, 300);
    QVERIFY(atBottom());
    QCOMPARE(onScreen(view), drawnInFull(view));

    // Moved up by the user it stays where it was; back at the bottom it
    // follows again.
    bar->setValue(bar->maximum() / 2);
    view.appendText(lines(0, 10, 150));
    view.resize(377, 300);
    QCoreApplication::processEvents();
    QVERIFY(!view.following());
    QVERIFY(bar->value() < bar->maximum());
    bar->setValue(bar->maximum());
    view.appendText(lines(10, 10, 150));
    QVERIFY(atBottom());
}

void TerminalViewTest::glyphsAreKeptForOneScreenfulAtMost()
{
    TerminalView view(5000);
    view.resize(377, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto kept = [&] {
        int count = 0;
        for (QTextBlock b = view.document()->firstBlock(); b.isValid(); b = b.next())
            count += b.layout()->cacheEnabled() ? 1 : 0;
        return count;
    };
    const int screenful = view.viewport()->height() / view.fontMetrics().lineSpacing() + 2;
    for (int i = 0; i < 300; ++i) {
        view.appendText(lines(i * 20, 20, 60));
        onScreen(view);
    }
    QCOMPARE(view.document()->blockCount(), 5000);
    QVERIFY2(kept() <= screenful, qPrintable(QStringLiteral("%1 blocks keep glyphs").arg(kept())));
    // Not following: none are kept.
    view.verticalScrollBar()->setValue(0);
    view.appendText(lines(0, 20));
    QCOMPARE(kept(), 0);
}

QTEST_MAIN(TerminalViewTest)
#include "terminal_view_test.moc"
