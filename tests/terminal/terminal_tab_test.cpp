// The Terminal tab as a widget: its controls, the command line's keys and
// focus, typed commands reaching a line, and received text being shown.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextBlock>
#include <QtTest>

#include <chrono>
#include <memory>

#include "settings/settings_store.h"
#include "link/frame_builder.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "terminal/terminal_tab.h"
#include "tests/support/app_fixture.h"
#include "tests/support/pty_pair.h"

using namespace sondeck;
using namespace std::chrono_literals;
using sondeck::test::PtyPair;
using sondeck::test::RecordingBoxes;

namespace {

// A tab with its settings, options and a recording presenter.
struct TabFixture {
    // The tab is made in the body, when the other members already exist, because it works on main,
    // options and boxes by reference or pointer. A test that needs other starting values changes
    // main and then replaces the tab.
    explicit TabFixture(bool advanced = false) { tab = std::make_unique<TerminalTab>(main, options, advanced, &boxes); }
    MainSettings main;
    OptionTable options;
    RecordingBoxes boxes;
    // Declared last and so destroyed first, while the settings and the presenter the tab uses are
    // still there.
    std::unique_ptr<TerminalTab> tab;
};

// A pseudo-terminal standing in for the controller's line, opened as COM1,
// with the link that sends typed commands over it.
struct OpenLine {
    // The body runs after all members are built, so the port can be opened on the slave side here.
    // If the pair or the port fails, opened stays false, and the tests check it before they go on.
    OpenLine()
    {
        if (pty.ok())
            opened = port.openDevice(pty.slavePath(), QStringLiteral("COM1"), false);
    }
    // Closes the port while the link, the port and the pair all still exist; the members are
    // destroyed only after this body.
    ~OpenLine() { port.closeLinkPort(); }
    // What reached the line, up to `count` bytes (or what came in 5 s; the
    // wait ends as soon as they are there).
    QByteArray sent(int count) { return pty.read(count, 5s); }
    // For the cases where nothing should arrive: waiting for a byte count there would use up the
    // whole 5 s.
    QByteArray sentUntilQuiet() { return pty.readUntilQuiet(150ms); }

    PtyPair pty;
    SerialPort port;
    FrameBuilder frames;
    // The link holds references to port and frames, so it has to be declared after both.
    ControllerLink link{port, frames};
    bool opened = false;
};

// Gives nullptr when no child has that name and type. The normal tab has no DATA and ETAS buttons,
// so callers must check those before use.
template <typename T>
T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QLatin1String(name));
}

// The palette's text colour is how the tab marks a refusal: red for a refused command, black again
// after one that goes out.
QColor commandColour(TerminalTab& tab)
{
    return tab.commandLine()->palette().color(QPalette::Text);
}

// The text as shown: line breaks as '\n'.
QString shown(TerminalTab& tab)
{
    return tab.terminalPlainText();
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the test of the same name. A new test has to be declared here to run at all.
class TerminalTabTest : public QObject {
    Q_OBJECT
private slots:
    void controlsInScreenOrder_data();
    void controlsInScreenOrder();
    void controlsStartFromTheSettingsAndStoreEveryChange();
    void commandLineHasTheFocusWhenShown();
    void refusedCommandTurnsRedBeepsAndSendsNothing_data();
    void refusedCommandTurnsRedBeepsAndSendsNothing();
    void acceptedCommandFollowsTheOptions_data();
    void acceptedCommandFollowsTheOptions();
    void upAndDownRecallTheHistoryEscapeDoesNothing();
    void receivedTextShownOnlyWhenCurrentOrAlwaysCollected_data();
    void receivedTextShownOnlyWhenCurrentOrAlwaysCollected();
    void hiddenBytesStillAdvanceTheCounterAndReachTheFrameSink();
    void lineEndsAcrossBatchesGiveOneBreak();
    void floodKeepsTheTextBounded();
    void followsNewTextOnlyWhenAtTheBottom();
    void screenshots();
};

// --- controls ---------------------------------------------------------------------

void TerminalTabTest::controlsInScreenOrder_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::newRow("normal") << false;
    QTest::newRow("advanced") << true;
}

void TerminalTabTest::controlsInScreenOrder()
{
    QFETCH(bool, advanced);
    TabFixture f(advanced);
    TerminalTab& tab = *f.tab;
    tab.resize(425, 480);
    // The positions compared further down are only settled once the tab has been shown and laid
    // out.
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));

    auto* label = child<QLabel>(&tab, "commandLabel");
    auto* line = child<QLineEdit>(&tab, "commandLine");
    auto* fromFile = child<QPushButton>(&tab, "fromFileButton");
    auto* text = child<QPlainTextEdit>(&tab, "terminalText");
    auto* frame = child<QGroupBox>(&tab, "optionsFrame");
    auto* autoCls = child<QCheckBox>(&tab, "autoClsCheck");
    auto* keep = child<QCheckBox>(&tab, "keepTextCheck");
    auto* history = child<QCheckBox>(&tab, "showHistoryCheck");
    auto* cls = child<QPushButton>(&tab, "clsButton");
    auto* mode = child<QComboBox>(&tab, "modeChooser");
    auto* emul = child<QPushButton>(&tab, "emulButton");
    auto* data = child<QPushButton>(&tab, "dataButton");
    auto* etas = child<QPushButton>(&tab, "etasButton");
    // The DATA and ETAS buttons are left out here because they exist only in the advanced tab; the
    // next two checks tie their presence to that flag.
    QVERIFY(label && line && fromFile && text && frame && autoCls && keep && history && cls && mode && emul);
    QCOMPARE(bool(data), advanced);
    QCOMPARE(bool(etas), advanced);

    QCOMPARE(label->text(), QStringLiteral("Cmd:"));
    QCOMPARE(label->toolTip(), QStringLiteral("Up and Down arrows cycle through Cmd the history list."));
    QCOMPARE(line->text(), QString());
    QCOMPARE(line->toolTip(), QStringLiteral("Type a command for the controller and press Enter"));
    QCOMPARE(fromFile->text(), QStringLiteral(". . . from file"));
    QCOMPARE(fromFile->toolTip(), QStringLiteral("Commands saved in a file can be sent to the device to program it"));
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->toolTip(), QString());
    QCOMPARE(frame->title(), QStringLiteral("Command options"));
    QCOMPARE(autoCls->text(), QStringLiteral("Auto CLS?"));
    QCOMPARE(keep->text(), QStringLiteral("Keep Text?"));
    QCOMPARE(history->text(), QStringLiteral("[History]?"));
    for (QCheckBox* box : {autoCls, keep, history})
        QCOMPARE(box->parentWidget(), frame);
    QCOMPARE(cls->text(), QStringLiteral("CLS"));
    QCOMPARE(cls->toolTip(), QStringLiteral("Clears the text in the terminal window."));
    QStringList items;
    for (int i = 0; i < mode->count(); ++i)
        items << mode->itemText(i);
    // Joining the entries compares their number, order and wording at once. The order matters
    // because the position in the chooser is the mode number, from 0 for "No translation" to 4 for
    // "Frame Data words". Mode 5 has no entry.
    QCOMPARE(items.join(QLatin1Char('|')),
             QStringLiteral("No translation|As ASCII|Bytes in HEX|Frame bytes/words|Frame Data words"));
    QCOMPARE(mode->toolTip(), QStringLiteral("Received data is interpreted as ..."));
    QCOMPARE(emul->text(), QStringLiteral("EMUL"));
    QCOMPARE(emul->toolTip(), QStringLiteral("Sends data out the COM port as if it was from a wideband unit - "
                                             "great for testing displays and logging software"));
    if (advanced) {
        QCOMPARE(data->text(), QStringLiteral("DATA"));
        QCOMPARE(etas->text(), QStringLiteral("ETAS"));
        QCOMPARE(data->toolTip(), QString());
        QCOMPARE(etas->toolTip(), QString());
    }

    // Screen order: the command row, then the text, then the options and
    // buttons; left to right within a row. The keyboard follows it.
    auto at = [&](QWidget* w) { return w->mapTo(&tab, QPoint(0, 0)); };
    QVERIFY(at(label).x() < at(line).x() && at(line).x() < at(fromFile).x());
    // The lower edge of one row may touch the upper edge of the next but not pass it, so these
    // checks also rule out overlapping controls.
    QVERIFY(at(line).y() + line->height() <= at(text).y());
    QVERIFY(at(text).y() + text->height() <= at(frame).y());
    QVERIFY(at(frame).x() + frame->width() <= at(cls).x());
    QVERIFY(at(cls).x() < at(mode).x());
    QVERIFY(at(cls).y() + cls->height() <= at(emul).y());
    if (advanced)
        QVERIFY(at(emul).x() < at(data).x() && at(data).x() < at(etas).x());
    QList<QWidget*> expected{line, fromFile, text, autoCls, keep, history, cls, mode, emul};
    if (advanced)
        expected << data << etas;
    QWidget* w = line;
    // Walks the focus chain from the command line. The chain also holds widgets that take no
    // focus, such as labels and containers, and these are skipped. The chain is a ring, so the
    // inner loop ends at the command line at the latest.
    for (int i = 1; i < expected.size(); ++i) {
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
        QCOMPARE(w, expected[i]);
    }
    // Every control fits the tab.
    for (QWidget* c : expected)
        QVERIFY2(tab.rect().contains(QRect(at(c), c->size())), qPrintable(c->objectName()));

    // The buttons ask for their windows.
    QSignalSpy file(&tab, &TerminalTab::commandFileRequested);
    QSignalSpy emulator(&tab, &TerminalTab::emulatorRequested);
    QSignalSpy viewer(&tab, &TerminalTab::dataViewerRequested);
    QSignalSpy meter(&tab, &TerminalTab::meterRequested);
    // The spies are connected before the clicks, since a spy records only what is emitted after
    // its creation. Each button must raise its own signal exactly once.
    fromFile->click();
    emul->click();
    if (advanced) {
        data->click();
        etas->click();
    }
    QCOMPARE(file.count(), 1);
    QCOMPARE(emulator.count(), 1);
    QCOMPARE(viewer.count(), advanced ? 1 : 0);
    QCOMPARE(meter.count(), advanced ? 1 : 0);
}

void TerminalTabTest::controlsStartFromTheSettingsAndStoreEveryChange()
{
    MainSettings main;
    main.autoCls = true;
    main.showHistory = true;
    main.rxDataMode = 3;
    OptionTable options;
    RecordingBoxes boxes;
    TerminalTab tab(main, options, false, &boxes);
    auto* autoCls = child<QCheckBox>(&tab, "autoClsCheck");
    auto* keep = child<QCheckBox>(&tab, "keepTextCheck");
    auto* history = child<QCheckBox>(&tab, "showHistoryCheck");
    auto* mode = child<QComboBox>(&tab, "modeChooser");
    QVERIFY(autoCls->isChecked() && !keep->isChecked() && history->isChecked());
    QCOMPARE(mode->currentIndex(), 3);
    QCOMPARE(tab.displayMode(), 3);

    // A click toggles the box. Auto CLS and history start on and go off, keep text starts off and
    // goes on, so both directions of the change reach the settings.
    autoCls->click();
    keep->click();
    history->click();
    QVERIFY(!main.autoCls && main.keepText && !main.showHistory);
    // Setting the index from code emits the same change signal as a choice by the user, so this
    // runs the path that stores the mode.
    mode->setCurrentIndex(2);
    QCOMPARE(main.rxDataMode, 2);
    QCOMPARE(tab.displayMode(), 2);

    // The data viewer's frame mode: not remembered, chooser off meanwhile.
    tab.setDisplayMode(5);
    QCOMPARE(tab.displayMode(), 5);
    QCOMPARE(main.rxDataMode, 2);
    QVERIFY(!mode->isEnabled());
    // Leaving mode 5 for a mode of the chooser makes the chooser usable again.
    tab.setDisplayMode(2);
    QCOMPARE(tab.displayMode(), 2);
    QVERIFY(mode->isEnabled());
}

void TerminalTabTest::commandLineHasTheFocusWhenShown()
{
    MainSettings main;
    OptionTable options;
    RecordingBoxes boxes;
    // Declared after the settings and the boxes, so the window, which owns the tab through
    // addTab(), is destroyed before the objects the tab refers to.
    QTabWidget window;
    auto* other = new QPushButton(QStringLiteral("other"));
    window.addTab(other, QStringLiteral("General"));
    auto* tab = new TerminalTab(main, options, false, &boxes);
    window.addTab(tab, QStringLiteral("Terminal"));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QCOMPARE(window.focusWidget(), other);

    window.setCurrentIndex(1);
    // focusWidget() of the window names the child that has the focus within it, even while the
    // window is inactive. hasFocus() is stricter and needs the window to be active, so the next
    // line allows it some time.
    QCOMPARE(window.focusWidget(), tab->commandLine());
    QTRY_VERIFY(tab->commandLine()->hasFocus());
    // Also when another control of the tab had it when the tab was left.
    child<QPushButton>(tab, "clsButton")->setFocus();
    window.setCurrentIndex(0);
    QVERIFY(window.focusWidget() != tab->commandLine());
    window.setCurrentIndex(1);
    QCOMPARE(window.focusWidget(), tab->commandLine());

    // Focus moved within the tab comes back when the window is activated.
    child<QPushButton>(tab, "clsButton")->setFocus();
    // A second window has to take the activation away first, because only then does activating the
    // first one again raise an activation event there.
    QWidget second;
    second.show();
    second.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&second));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE(window.focusWidget(), tab->commandLine());

    // Not while another tab is current.
    window.setCurrentIndex(0);
    // The tab must see that it is not the current page: if it took the focus at each activation of
    // the window, the control on the other page would lose it.
    other->setFocus();
    second.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&second));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.focusWidget(), other);
}

// --- typed commands -------------------------------------------------------------

void TerminalTabTest::refusedCommandTurnsRedBeepsAndSendsNothing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("portOpen");
    QTest::newRow("no port") << "v" << false;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blanks") << "   " << true;
}

void TerminalTabTest::refusedCommandTurnsRedBeepsAndSendsNothing()
{
    QFETCH(QString, typed);
    QFETCH(bool, portOpen);
    OpenLine line;
    QVERIFY2(line.opened, qPrintable(line.pty.error()));
    // Only the port is closed and the link stays attached, so this row tests a closed port. The
    // case with no link at all follows below.
    if (!portOpen)
        line.port.closeLinkPort();
    TabFixture f;
    f.main.autoCls = f.main.showHistory = true;  // would change the text if taken
    TerminalTab& tab = *f.tab;
    tab.setLink(&line.link);
    // The tab asks this function whether it is the current page. The answer has to be yes for the
    // text below to be shown, because received text is dropped on a hidden tab by default.
    tab.setCurrentQuery([] { return true; });
    tab.showReceived("old text");

    tab.commandLine()->setText(typed);
    QTest::keyClick(tab.commandLine(), Qt::Key_Return);
    QCOMPARE(commandColour(tab), QColor(Qt::red));
    QCOMPARE(f.boxes.beeps, 1);
    // The refused text stays in the command line, so the user can correct it or send it again.
    QCOMPARE(tab.commandLine()->text(), typed);
    QCOMPARE(shown(tab), QStringLiteral("old text"));
    QCOMPARE(f.main.historyIndex, 0);
    QCOMPARE(f.main.commandHistory[0], QString());
    // Only with an open port is there a line on which something could have been sent by mistake.
    if (portOpen)
        QCOMPARE(line.sentUntilQuiet(), QByteArray());

    // Without a link at all it is the same refusal.
    tab.setLink(nullptr);
    tab.commandLine()->setText(QStringLiteral("v"));
    tab.submitCommand();
    QCOMPARE(f.boxes.beeps, 2);

    // A command that goes is black again.
    if (portOpen) {
        tab.setLink(&line.link);
        tab.commandLine()->setText(QStringLiteral(" v "));
        QTest::keyClick(tab.commandLine(), Qt::Key_Enter);  // the keypad's Enter too
        QCOMPARE(commandColour(tab), QColor(Qt::black));
        // The blanks around the command are removed and a CR ends it, so " v " becomes two bytes
        // on the line.
        QCOMPARE(line.sent(2), QByteArray("v\r"));
        QCOMPARE(f.boxes.beeps, 2);
    }
}

void TerminalTabTest::acceptedCommandFollowsTheOptions_data()
{
    QTest::addColumn<bool>("keepText");
    QTest::addColumn<bool>("autoCls");
    QTest::addColumn<bool>("showHistory");
    QTest::addColumn<QString>("lineAfter");
    QTest::addColumn<QString>("textAfter");
    QTest::newRow("all off") << false << false << false << "" << "old";
    QTest::newRow("keep text") << true << false << false << " b 12" << "old";
    QTest::newRow("auto clear") << false << true << false << "" << "";
    QTest::newRow("show history") << false << false << true << "" << "old[b 12]\n";
    QTest::newRow("clear, then history") << true << true << true << " b 12" << "[b 12]\n";
}

void TerminalTabTest::acceptedCommandFollowsTheOptions()
{
    QFETCH(bool, keepText);
    QFETCH(bool, autoCls);
    QFETCH(bool, showHistory);
    QFETCH(QString, lineAfter);
    QFETCH(QString, textAfter);
    OpenLine line;
    QVERIFY2(line.opened, qPrintable(line.pty.error()));
    line.link.setSmartCommands(false);
    TabFixture f;
    f.main.keepText = keepText;
    f.main.autoCls = autoCls;
    f.main.showHistory = showHistory;
    // The fixture has already built a tab from default settings. It is replaced here so that the
    // new one starts from the options of this row.
    f.tab = std::make_unique<TerminalTab>(f.main, f.options, false, &f.boxes);
    TerminalTab& tab = *f.tab;
    tab.setLink(&line.link);
    tab.setCurrentQuery([] { return true; });
    tab.showReceived("old");

    tab.commandLine()->setText(QStringLiteral(" b 12"));
    QTest::keyClick(tab.commandLine(), Qt::Key_Return);
    // With keep text on, the line keeps exactly what was typed, with its leading blank. Only the
    // command sent, stored and echoed is trimmed.
    QCOMPARE(tab.commandLine()->text(), lineAfter);
    // The echo follows directly on "old", which has no line end, and gives "old[b 12]". With auto
    // clear on as well, the clear has to come before the echo, or the echo would be wiped out with
    // the old text.
    QCOMPARE(shown(tab), textAfter);
    QCOMPARE(line.sent(5), QByteArray("b 12\r"));
    QCOMPARE(f.main.commandHistory[0], QStringLiteral("b 12"));
    QCOMPARE(f.boxes.beeps, 0);

    // The same command again goes out again but is stored once.
    tab.commandLine()->setText(QStringLiteral("b 12"));
    tab.submitCommand();
    QCOMPARE(line.sent(5), QByteArray("b 12\r"));
    // The first time the text was " b 12" and now it has no blank. Both trim to the same command,
    // so the index stays at 1.
    QCOMPARE(f.main.historyIndex, 1);
}

void TerminalTabTest::upAndDownRecallTheHistoryEscapeDoesNothing()
{
    TabFixture f;
    // Each slot gets its own text, so a wrong step in the recall shows up as a wrong number. Slot
    // 30 is then emptied to give a gap in the middle of the list.
    for (int i = 0; i < kHistoryEntries; ++i)
        f.main.commandHistory[size_t(i)] = QStringLiteral("cmd %1").arg(i);
    f.main.commandHistory[30] = QString();
    // Built again after the list is filled, because the fixture's first tab was made from an empty
    // history.
    f.tab = std::make_unique<TerminalTab>(f.main, f.options, false, &f.boxes);
    QLineEdit* line = f.tab->commandLine();
    f.tab->show();
    f.tab->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.tab.get()));
    QCOMPARE(QApplication::focusWidget(), line);
    // Window shortcuts on the same keys do not take them from the command line.
    int shortcutsFired = 0;
    // Qt offers a key to the focused widget as a shortcut override before it triggers a shortcut.
    // The command line has to accept that offer for these four keys, or the shortcut would take
    // the key press.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Up, Qt::Key_Down, Qt::Key_Escape}) {
        auto* shortcut = new QShortcut(QKeySequence(key), f.tab.get());
        connect(shortcut, &QShortcut::activated, this, [&] { ++shortcutsFired; });
    }

    struct Step {
        Qt::Key key;
        QString expected;
        int index;
    };
    const Step steps[] = {
        {Qt::Key_Up, QStringLiteral("cmd 31"), 31},  // from 0 back to 31
        {Qt::Key_Up, QString(), 30},                 // an empty slot shows empty
        {Qt::Key_Up, QStringLiteral("cmd 29"), 29},
        {Qt::Key_Down, QString(), 30},
        {Qt::Key_Down, QStringLiteral("cmd 31"), 31},
        {Qt::Key_Down, QStringLiteral("cmd 0"), 0},  // from 31 on to 0
        {Qt::Key_Down, QStringLiteral("cmd 1"), 1},
    };
    for (const Step& s : steps) {
        // Moves the cursor to the start, so its position at the end of the text afterwards must
        // come from the recall.
        line->setCursorPosition(0);
        QTest::keyClick(line, s.key);
        QCOMPARE(line->text(), s.expected);
        QCOMPARE(line->cursorPosition(), int(s.expected.size()));
        QCOMPARE(f.main.historyIndex, s.index);
    }
    line->setText(QStringLiteral("typing"));
    line->setCursorPosition(2);
    // Neither the text, the cursor nor the history index may change; the last step above left the
    // index at 1.
    QTest::keyClick(line, Qt::Key_Escape);
    QCOMPARE(line->text(), QStringLiteral("typing"));
    QCOMPARE(line->cursorPosition(), 2);
    QCOMPARE(f.main.historyIndex, 1);
    QTest::keyClick(line, Qt::Key_Return);  // no port: refused, not a shortcut
    QCOMPARE(f.boxes.beeps, 1);
    QCOMPARE(shortcutsFired, 0);
}

// --- received text ---------------------------------------------------------------

void TerminalTabTest::receivedTextShownOnlyWhenCurrentOrAlwaysCollected_data()
{
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("rxAlways");
    QTest::addColumn<bool>("shownNow");
    QTest::newRow("current") << true << false << true;
    QTest::newRow("not current") << false << false << false;
    QTest::newRow("not current, always collect") << false << true << true;
    QTest::newRow("current, always collect") << true << true << true;
}

void TerminalTabTest::receivedTextShownOnlyWhenCurrentOrAlwaysCollected()
{
    QFETCH(bool, current);
    QFETCH(bool, rxAlways);
    QFETCH(bool, shownNow);
    TabFixture f;
    f.options.setOn(Option::RxAlways, rxAlways);
    TerminalTab& tab = *f.tab;
    // The query captures this variable by reference, so the test can make the tab current halfway
    // through without setting a new query.
    bool isCurrent = current;
    tab.setCurrentQuery([&] { return isCurrent; });

    tab.showReceived("v\r\n> 3C12\r\n");
    QCOMPARE(shown(tab), shownNow ? QStringLiteral("v\n> 3C12\n") : QString());
    // Dropped text is lost, not kept for later.
    isCurrent = true;
    tab.showReceived("v\r\n");
    // If the first text was dropped, the second stands alone. It must not bring the earlier lines
    // with it, even though the tab is current now.
    QCOMPARE(shown(tab), shownNow ? QStringLiteral("v\n> 3C12\nv\n") : QStringLiteral("v\n"));
}

void TerminalTabTest::hiddenBytesStillAdvanceTheCounterAndReachTheFrameSink()
{
    TabFixture f;
    TerminalTab& tab = *f.tab;
    bool isCurrent = false;
    tab.setCurrentQuery([&] { return isCurrent; });
    tab.setDisplayMode(2);
    tab.showReceived(QByteArray(20, '\x01'));
    QCOMPARE(shown(tab), QString());
    isCurrent = true;
    // The counter is at 20 when these bytes arrive. Positions 20 to 30 take eleven of them, and
    // the twelfth at position 31 starts the new line. A counter that stood still while the tab was
    // hidden would give no break at all.
    tab.showReceived(QByteArray(12, '\x02'));
    // 20 counted while hidden: the break comes before the 12th shown byte.
    QCOMPARE(shown(tab), QString(QStringLiteral("02,")).repeated(11) + QStringLiteral("\n02,"));

    // Collects what mode 5 hands over. The bytes have to arrive although the tab is not current,
    // since the receiver of the frames does not depend on the terminal text being visible.
    QByteArray toSink;
    tab.setFrameSink([&](QByteArrayView b) { toSink += b.toByteArray(); });
    tab.setDisplayMode(5);
    isCurrent = false;
    tab.showReceived(QByteArray("\x5A\xA5\x07", 3));
    QCOMPARE(toSink, QByteArray("\x5A\xA5\x07", 3));
    QCOMPARE(shown(tab), QString(QStringLiteral("02,")).repeated(11) + QStringLiteral("\n02,"));
}

void TerminalTabTest::lineEndsAcrossBatchesGiveOneBreak()
{
    TabFixture f;
    TerminalTab& tab = *f.tab;
    tab.setCurrentQuery([] { return true; });
    tab.setDisplayMode(0);
    // Mode 0 passes CR and LF on unchanged, so the batches test the folding alone. Two CR LF pairs
    // are split between batches, and the CR between a and b stands alone.
    for (const char* batch : {"v\r", "\n> 3C12\r", "\n", "a\rb\r\n"})
        tab.showReceived(batch);
    QCOMPARE(shown(tab), QStringLiteral("v\n> 3C12\na\nb\n"));
    // Four line breaks make five blocks; the last one is empty because the text ends with a break.
    QCOMPARE(tab.terminalText()->document()->blockCount(), 5);

    // CLS empties the text; what follows starts afresh.
    tab.showReceived("x\r");
    child<QPushButton>(&tab, "clsButton")->click();
    QCOMPARE(shown(tab), QString());
    // The CR received before CLS must be forgotten. If it were still pending, this LF would pass
    // for the second half of a CR LF pair and be swallowed.
    tab.showReceived("\ny");
    QCOMPARE(shown(tab), QStringLiteral("\ny"));
}

void TerminalTabTest::floodKeepsTheTextBounded()
{
    TabFixture f;
    TerminalTab& tab = *f.tab;
    tab.setCurrentQuery([] { return true; });
    tab.resize(425, 400);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    tab.setDisplayMode(2);
    // 1 MB in the sink's batches: about 33000 lines of hex.
    QByteArray batch(4096, '\0');
    // The values run through 0 to 255 sixteen times in a batch, so each batch ends with FF.
    for (int i = 0; i < batch.size(); ++i)
        batch[i] = char(i);
    for (int n = 0; n < 256; ++n)
        tab.showReceived(batch);
    QTextDocument* doc = tab.terminalText()->document();
    QVERIFY(doc->blockCount() <= TerminalTab::kMaxLines);
    // The lower bound shows that the text is trimmed to about the limit; emptying the whole text
    // when it is full would pass the upper bound alone.
    QVERIFY(doc->blockCount() > TerminalTab::kMaxLines - 10);
    // 1 MB is 31 bytes, then 32767 lines of 32, then the last byte alone.
    QCOMPARE(doc->lastBlock().text(), QStringLiteral("FF,"));
    QCOMPARE(doc->lastBlock().previous().text().size(), 32 * 3);

    // Bytes without any line end still make bounded lines.
    tab.setDisplayMode(0);
    tab.showReceived(QByteArray(3 * TerminalTab::kMaxColumns, 'A'));
    QVERIFY(doc->blockCount() <= TerminalTab::kMaxLines);
    // Goes back from the end over the lines made of A. The first A's continue the line that begins
    // with "FF,", so the walk stops there and does not reach the hex lines.
    for (QTextBlock b = doc->lastBlock(); b.isValid() && b.text().startsWith(QLatin1Char('A')); b = b.previous())
        QVERIFY(b.text().size() <= TerminalTab::kMaxColumns);
    // An undo history would hold on to inserted and removed text, and memory would grow although
    // the number of lines is bounded.
    QVERIFY(!tab.terminalText()->document()->isUndoAvailable());

    // Every byte value, NUL and control characters included, is one
    // character of the text; only CR and LF break lines.
    tab.clearTerminal();
    QByteArray all(256, '\0');
    for (int i = 0; i < all.size(); ++i)
        all[i] = char(i);
    tab.showReceived(all);
    QString expected = QString::fromLatin1(all);
    // In rising order LF (0x0A) comes before CR (0x0D) with two bytes between them, so they do not
    // form a pair and each gives its own break.
    expected.replace(QStringLiteral("\r"), QStringLiteral("\n"));
    expected.replace(QChar(0xA0), QLatin1Char(' '));  // the plain text gives a no-break space as a blank
    QCOMPARE(shown(tab), expected);
}

void TerminalTabTest::followsNewTextOnlyWhenAtTheBottom()
{
    TabFixture f;
    TerminalTab& tab = *f.tab;
    tab.setCurrentQuery([] { return true; });
    tab.resize(425, 300);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QScrollBar* bar = tab.terminalText()->verticalScrollBar();
    // Numbers the lines, so a shift of the view by even one line can be seen in its text.
    auto lines = [](int from, int count) {
        QByteArray b;
        for (int i = from; i < from + count; ++i)
            b += "line " + QByteArray::number(i) + "\r\n";
        return b;
    };
    tab.showReceived(lines(0, 200));
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    tab.showReceived(lines(200, 50));
    QCOMPARE(bar->value(), bar->maximum());

    // Away from the bottom, new text must leave the position alone, so that a user reading older
    // lines is not pulled to the end.
    bar->setValue(10);
    tab.showReceived(lines(250, 50));
    QCOMPARE(bar->value(), 10);
    QVERIFY(bar->value() < bar->maximum());
    // Lines dropped at the top keep the view on the same text.
    tab.showReceived(lines(300, TerminalTab::kMaxLines - 300));
    QCOMPARE(tab.terminalText()->document()->blockCount(), TerminalTab::kMaxLines);
    bar->setValue(100);
    // Finds the text line at the upper edge of the view from a point just inside it.
    auto topLine = [&] { return tab.terminalText()->cursorForPosition(QPoint(2, 2)).block().text(); };
    const QString top = topLine();
    tab.showReceived(lines(5000, 40));
    // 40 new lines push 40 out at the top, so the same text now lies 40 lines higher: 100 - 40 =
    // 60. A value left at 100 would show different text.
    QCOMPARE(bar->value(), 60);
    QCOMPARE(topLine(), top);
    tab.terminalText()->selectAll();
    bar->setValue(bar->maximum());
    tab.showReceived(lines(0, 5));
    QCOMPARE(bar->value(), bar->maximum());
    // Adding text must not go through the user's own cursor, or the selection would be lost with
    // each batch that arrives.
    QVERIFY(tab.terminalText()->textCursor().hasSelection());
}

// Writes one picture of the normal and one of the advanced tab to the temporary directory, under
// different names so that both remain. It checks only that the pictures can be saved, not how they
// look.
void TerminalTabTest::screenshots()
{
    for (const bool advanced : {false, true}) {
        TabFixture f(advanced);
        TerminalTab& tab = *f.tab;
        tab.setCurrentQuery([] { return true; });
        tab.resize(425 - 10, 540 - 90);  // as inside the main window
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        tab.showReceived("v\r\n> 3C12\r\n");
        tab.commandLine()->setText(QStringLiteral("w 20 1234"));
        const QString name = advanced ? QStringLiteral("terminal_tab_advanced") : QStringLiteral("terminal_tab");
        QVERIFY(tab.grab().save(QDir::temp().filePath(name + QStringLiteral(".png"))));
    }
}

// Provides main() with a QApplication, which widgets need. The include below brings in the
// meta-object code for the class with Q_OBJECT; as that class is defined in a source file, it has
// to come after the definition.
QTEST_MAIN(TerminalTabTest)
#include "terminal_tab_test.moc"
