// The Terminal tab in a running Sondeck, talking to the virtual controller
// over a pseudo-terminal: typed commands reach the unit (smart memory
// commands expanded), its echo and answers come back through the link port
// and the received-bytes sink into the terminal text.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "gui/ui_feedback.h"
#include "link/controller_link.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"
#include "terminal/terminal_tab.h"
#include "tests/support/sondeck_on_unit.h"

using namespace sondeck;
using namespace std::chrono_literals;
using sondeck::test::WorkFolder;

namespace {

constexpr auto kArrives = 5s;

// Sondeck started in a working folder, its link port on the virtual
// controller's line, the Terminal tab shown; each beep notes the status text
// it came with (an alert's).
class Run : public test::UnitFirst<sim::Controller>, public test::SondeckOnUnit {
public:
    Run() : SondeckOnUnit(unit, {.tab = MainTab::Terminal, .show = true})
    {
        if (!failure.isEmpty())
            return;
        if (boxes.beeps != 0) {
            failure = QStringLiteral("start-up beeped");
            return;
        }
        boxes.onBeep = [this] { alerts << app.feedback()->fieldText(0); };
        // Start-up made the Terminal tab and wired it to the link.
        link = &app.controller();
        tab = app.terminalTab();
        if (!tab)
            failure = QStringLiteral("no Terminal tab");
    }

    void type(const QString& text)
    {
        tab->commandLine()->setText(text);
        QTest::keyClick(tab->commandLine(), Qt::Key_Return);
    }

    ControllerLink* link = nullptr;
    TerminalTab* tab = nullptr;  // owned by the main window
    QStringList alerts;
};

}  // namespace

class TerminalLinkTest : public QObject {
    Q_OBJECT
private slots:
    void typedCommandsReachTheUnitAndItsAnswersShow_data();
    void typedCommandsReachTheUnitAndItsAnswersShow();
    void answersArrivingWhileAnotherTabIsShownAreNotKept();
    void historyAndOptionsAreSavedAtExit();
};

void TerminalLinkTest::typedCommandsReachTheUnitAndItsAnswersShow_data()
{
    QTest::addColumn<bool>("smart");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("received");  // command lines the unit got
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("status");  // status field 0 afterwards ("" = not a smart command)
    QTest::newRow("version") << false << "v" << QStringList{"v"} << "v\n> 3C12\n" << "";
    QTest::newRow("smart word write") << true << "w 20 1234" << QStringList{"s2034", "s2112"}
                                      << "s2034\n> 2034\ns2112\n> 2112\n" << "Cmd(s): s2034 s2112";
    QTest::newRow("smart decimal quad write")
        << true << "q 0 .10" << QStringList{"s000A", "s0100", "s0200", "s0300"}
        << "s000A\n> 000A\ns0100\n> 0100\ns0200\n> 0200\ns0300\n> 0300\n" << "Cmd(s): s000A s0100 s0200 s0300";
    QTest::newRow("smart off") << false << "b 12" << QStringList{"b 12"} << "b 12\nErr 2\n" << "";
    QTest::newRow("upper case letter") << true << "B 12" << QStringList{"B 12"} << "B 12\nErr 1\n" << "";
}

void TerminalLinkTest::typedCommandsReachTheUnitAndItsAnswersShow()
{
    QFETCH(bool, smart);
    QFETCH(QString, typed);
    QFETCH(QStringList, received);
    QFETCH(QString, shown);
    QFETCH(QString, status);
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    // "Interpret commands intelligently" from the Options menu.
    QAction* smartOption = run.app.window()->optionAction(QStringLiteral("Smart_Cmds"));
    QVERIFY(smartOption);
    if (smartOption->isChecked() != smart)
        smartOption->trigger();
    QCOMPARE(run.link->smartCommands(), smart);

    run.type(typed);
    QVERIFY(run.line.transcript().waitForCommandCount(size_t(received.size()), kArrives));
    QStringList got;
    for (const std::string& c : run.commands())
        got << QString::fromStdString(c);
    QCOMPARE(got, received);
    QTRY_COMPARE_WITH_TIMEOUT(run.tab->terminalPlainText(), shown, 5000);
    if (!status.isEmpty())
        QCOMPARE(run.app.feedback()->fieldText(0), status);
    else
        QVERIFY(!run.app.feedback()->fieldText(0).startsWith(QStringLiteral("Cmd(s):")));
    QCOMPARE(run.alerts.join(QLatin1Char('|')), QString());
    QCOMPARE(run.boxes.beeps, 0);
}

void TerminalLinkTest::answersArrivingWhileAnotherTabIsShownAreNotKept()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    run.type(QStringLiteral("v"));
    QTRY_COMPARE_WITH_TIMEOUT(run.tab->terminalPlainText(), QStringLiteral("v\n> 3C12\n"), 5000);

    // On the General tab the answer is taken from the port and dropped.
    run.app.window()->selectTab(MainWindow::kGeneral);
    const qint64 before = run.app.bytesReceived();
    run.link->sendCommand(QStringLiteral("v"));
    const qint64 answer = qint64(sizeof("v\r\n> 3C12\r\n") - 1);
    QTRY_COMPARE_WITH_TIMEOUT(run.app.bytesReceived(), before + answer, 5000);
    run.app.window()->selectTab(MainWindow::kTerminal);
    QTest::qWait(50);
    QCOMPARE(run.tab->terminalPlainText(), QStringLiteral("v\n> 3C12\n"));

    // With "Always collect Rx data" it is shown all the same.
    run.app.settings().options().setOn(Option::RxAlways, true);
    run.app.window()->selectTab(MainWindow::kGeneral);
    run.link->sendCommand(QStringLiteral("v"));
    QTRY_COMPARE_WITH_TIMEOUT(run.app.bytesReceived(), before + 2 * answer, 5000);
    QCOMPARE(run.tab->terminalPlainText(), QStringLiteral("v\n> 3C12\nv\n> 3C12\n"));
}

void TerminalLinkTest::historyAndOptionsAreSavedAtExit()
{
    auto run = std::make_unique<Run>();
    QVERIFY2(run->failure.isEmpty(), qPrintable(run->failure));
    run->tab->findChild<QCheckBox*>(QStringLiteral("keepTextCheck"))->click();
    run->tab->findChild<QComboBox*>(QStringLiteral("modeChooser"))->setCurrentIndex(2);
    run->type(QStringLiteral("v"));
    run->type(QStringLiteral("g3B"));
    run->type(QStringLiteral("g3B"));
    QVERIFY(run->line.transcript().waitForCommandCount(2, kArrives));
    run->app.shutdown();
    const WorkFolder& folder = run->folder;
    QCOMPARE(folder.settingsValue(QStringLiteral("Main"), QStringLiteral("History_Index")), QStringLiteral("2"));
    const std::optional<QString> history =
        folder.settingsValue(QStringLiteral("Main"), QStringLiteral("Command_History"));
    QVERIFY(history);
    QVERIFY2(history->startsWith(QStringLiteral("v|g3B|")), qPrintable(*history));
    QCOMPARE(folder.settingsValue(QStringLiteral("Main"), QStringLiteral("Chk_Keep_Text")), QStringLiteral("1"));
    QCOMPARE(folder.settingsValue(QStringLiteral("Main"), QStringLiteral("Cbo_RxDataMode")), QStringLiteral("2"));
}

QTEST_MAIN(TerminalLinkTest)
#include "terminal_link_test.moc"
