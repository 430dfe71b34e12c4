// The tool windows in a running Sondeck: the emulator opened from the
// Terminal tab, its frames coming back through the internal loopback into
// the terminal, CONFIG-mode entry from a worker stopping a running emulation
// at a virtual display unit, and the buttons of windows not yet built.
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "gui/ui_feedback.h"
#include "frames/emulator_sender.h"
#include "frames/emulator_window.h"
#include "link/controller_link.h"
#include "sim/display_unit.h"
#include "sim/pty_transport.h"
#include "terminal/terminal_tab.h"
#include "tests/support/app_fixture.h"
#include "tests/support/sondeck_on_unit.h"

using namespace sondeck;
using namespace sondeck::test;
using namespace std::chrono_literals;

namespace {

QPushButton* button(QWidget* parent, const QString& text)
{
    for (QPushButton* b : parent->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Lines of the terminal in "Frame bytes/words" mode that are whole frames:
// sync, count, the frame time and words 2 to 12, then (once the next frame
// has begun) a word of the checksum and the next sync byte.
QStringList frameLines(const QString& text)
{
    static const QRegularExpression frame(QStringLiteral("^5AA5,[0-9A-F]{2}(,[0-9A-F]{4}){12,13}$"));
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (frame.match(line).hasMatch())
            lines << line;
    return lines;
}

}  // namespace

class ToolWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void emulatorNeedsAnOpenPort();
    void emulatorOpenedAgainRightAfterClosingIsANewWindow();
    void loopbackFramesShowInTheTerminal();
    void configModeEntryFromAWorkerStopsTheEmulation();
    void windowsNotYetBuiltSaySo();
};

void ToolWindowsTest::emulatorNeedsAnOpenPort()
{
    WorkFolder folder;
    folder.writeSettings({QStringLiteral("[Main]"), QStringLiteral("AutoOpen_Port = 0")});
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    QVERIFY(!run.app.link().isOpen());
    QPushButton* emul = button(run.app.terminalTab(), QStringLiteral("EMUL"));
    QVERIFY(emul);
    emul->click();
    QCOMPARE(run.fb()->fieldText(0), QStringLiteral("Emulation requires an open COM port!"));
    QVERIFY(run.fb()->alertShown());
    QVERIFY(run.boxes.beeps >= 1);
    QVERIFY(!run.app.emulatorWindow());
}

void ToolWindowsTest::emulatorOpenedAgainRightAfterClosingIsANewWindow()
{
    // A closed window is deleted later; opening again before that must not
    // bring back the dying one (it would vanish with nothing open).
    WorkFolderWithPort folder({QStringLiteral("Advanced_Mode = 1")});
    QVERIFY2(folder.pty(), "a pseudo-terminal is needed");
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    QVERIFY(run.app.link().isOpen());
    run.app.openEmulator();
    QPointer<EmulatorWindow> first = run.app.emulatorWindow();
    QVERIFY(first);
    first->close();
    QVERIFY(!run.app.emulatorWindow());
    run.app.openEmulator();  // no event processed in between: `first` still exists
    QVERIFY(first);
    EmulatorWindow* second = run.app.emulatorWindow();
    QVERIFY(second);
    QVERIFY(second != first.data());
    QVERIFY(second->isVisible());
    QTRY_VERIFY(!first);  // the closed one went
    QVERIFY(run.app.emulatorWindow() == second && second->isVisible());
}

void ToolWindowsTest::loopbackFramesShowInTheTerminal()
{
    WorkFolderWithPort folder({QStringLiteral("Advanced_Mode = 1"), QStringLiteral("Emulate_Loopback = 1"),
                               QStringLiteral("Cbo_RxDataMode = 3")});
    PtyPair* pty = folder.pty();
    QVERIFY2(pty, "a pseudo-terminal is needed");
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    QVERIFY(run.app.link().isOpen());
    QVERIFY(run.app.link().loopback());
    run.window()->selectTab(MainWindow::kTerminal);
    TerminalTab* terminal = run.app.terminalTab();

    button(terminal, QStringLiteral("EMUL"))->click();
    EmulatorWindow* emulator = run.app.emulatorWindow();
    QVERIFY(emulator);
    QVERIFY(emulator->isVisible());
    emulator->startButton()->click();
    QCOMPARE(emulator->startButton()->text(), QStringLiteral("Stop"));

    // The default words, as the emulator sends them, come back as frames.
    QTRY_VERIFY_WITH_TIMEOUT(frameLines(terminal->terminalPlainText()).size() >= 5, 5000);
    const QString first = frameLines(terminal->terminalPlainText()).first();
    QVERIFY2(first.mid(13).startsWith(QStringLiteral("1000,0FD2,0FFF,0FFF,0FFF,0200,0200,0200,0390,2580,0300,")),
             qPrintable(first));

    // Stop: one last frame, a CONFIG request (words 7 to 9 AAAA), then none.
    emulator->startButton()->click();
    QCOMPARE(emulator->startButton()->text(), QStringLiteral("START"));
    QTRY_VERIFY_WITH_TIMEOUT(!run.app.emulationSender().running(), 5000);
    // The request is shown at the terminal's own pace (a loaded machine may
    // take longer than the ten beats below).
    QTRY_VERIFY_WITH_TIMEOUT(terminal->terminalPlainText().contains(QStringLiteral(",AAAA,AAAA,AAAA,")), 5000);
    QTest::qWait(100);  // ten beats: nothing more is sent
    const QStringList lines = frameLines(terminal->terminalPlainText());
    int requests = 0;
    for (const QString& line : lines)
        requests += line.contains(QStringLiteral(",AAAA,AAAA,AAAA,")) ? 1 : 0;
    QCOMPARE(requests, 1);
    QVERIFY(lines.last().contains(QStringLiteral(",AAAA,AAAA,AAAA,")));

    // Only START's "xaa" went out on the line; the frames stayed inside.
    QCOMPARE(pty->readUntilQuiet(100ms), QByteArray("xaa\r"));
}

void ToolWindowsTest::configModeEntryFromAWorkerStopsTheEmulation()
{
    sim::DisplayUnit display;
    SondeckOnUnit run(display);
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    sim::PtyTransport& line = run.line;

    run.app.openEmulator();
    EmulatorWindow* emulator = run.app.emulatorWindow();
    QVERIFY(emulator);
    emulator->startButton()->click();
    auto goodFrames = [&] { return line.withUnit([&] { return display.goodFrames(); }); };
    QTRY_VERIFY_WITH_TIMEOUT(goodFrames() >= 5, 5000);

    // A procedure in a worker enters CONFIG mode while the emulator sends.
    std::atomic<int> result{-1};
    std::thread worker([&] {
        const auto lease = run.app.controller().acquire(QStringLiteral("Display configuration"));
        result = lease && run.app.controller().enterConfigMode() ? 1 : 0;
    });
    QTRY_VERIFY_WITH_TIMEOUT(result.load() >= 0, 10000);
    worker.join();
    QCOMPARE(result.load(), 1);
    QCOMPARE(run.app.controller().firmwareVersion(), QStringLiteral("5207"));
    QVERIFY(line.withUnit([&] { return display.mode() == sim::DisplayUnit::Mode::Config; }));

    // The emulation ended and its button came up on the GUI thread.
    QVERIFY(!run.app.emulationSender().running());
    QTRY_COMPARE_WITH_TIMEOUT(emulator->startButton()->text(), QStringLiteral("START"), 2000);
    QVERIFY(!emulator->startButton()->isChecked());
    const uint64_t after = goodFrames();
    QTest::qWait(100);
    QCOMPARE(goodFrames(), after);
    QCOMPARE(run.app.link().rxSuspended.load(), 0);  // the lease gave the link back
}

void ToolWindowsTest::windowsNotYetBuiltSaySo()
{
    // DATA and ETAS open their windows now; without a port or a meter they
    // say why not, as the link and the meter's port rules do.
    WorkFolder folder;
    folder.writeSettings({QStringLiteral("[Main]"), QStringLiteral("AutoOpen_Port = 0"),
                          QStringLiteral("Advanced_Mode = 1"), QStringLiteral("[ETAS]"), QStringLiteral("ETAS_Port = COM3")});
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    TerminalTab* terminal = run.app.terminalTab();
    const struct {
        const char* button;
        const char* message;
    } cases[] = {
        {"DATA", "no COM port, or not open"},
        {"ETAS", "Can't Open ETAS on COM3: no device is mapped to this name."},
    };
    for (const auto& c : cases) {
        QPushButton* b = button(terminal, QString::fromLatin1(c.button));
        QVERIFY2(b, c.button);
        b->click();
        QVERIFY2(run.fb()->fieldText(0).startsWith(QString::fromLatin1(c.message)), qPrintable(run.fb()->fieldText(0)));
        QVERIFY(!run.fb()->fieldText(0).contains(QStringLiteral("not available")));
    }
}

QTEST_MAIN(ToolWindowsTest)
#include "tool_windows_test.moc"
