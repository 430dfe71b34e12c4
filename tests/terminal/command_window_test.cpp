// The command processor window in a running Sondeck, offscreen, with the
// virtual controller on a pseudo-terminal: opening it, running files from
// it, ABORT, closing it mid-run, the file dialog, recent files, View Source,
// drops and the settings it keeps.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "frames/emulator_sender.h"
#include "frames/emulator_window.h"
#include "gui/ui_feedback.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"
#include "terminal/command_file_wiring.h"
#include "terminal/command_file_worker.h"
#include "gui/help_window.h"
#include "terminal/command_window.h"
#include "terminal/terminal_tab.h"
#include "tests/support/app_fixture.h"
#include "tests/support/sondeck_on_unit.h"

using namespace sondeck;
using namespace std::chrono_literals;
using sondeck::test::RecordingBoxes;
using sondeck::test::WorkFolder;

namespace {

// Milliseconds a run may take to end. The waits return as soon as their condition holds, so a
// generous value costs time when a test fails, not when it passes.
constexpr int kRunEndsMs = 10000;

// Sondeck started in a working folder, its link port on the virtual
// controller's line (opened after start-up).
class Run : public test::UnitFirst<sim::Controller>, public test::SondeckOnUnit {
public:
    // The order of the bases matters: UnitFirst is built before SondeckOnUnit and destroyed after
    // it, so the unit handed on here outlives the Sondeck that talks to it. A start-up problem is
    // left in failure, which the tests check before they touch app.
    explicit Run(sim::LineFaults faults = {}, const QStringList& mainLines = {})
        : SondeckOnUnit(unit, mainLines, faults)
    {
    }

    // Hands out the application's current window, not one the caller owns. After a close the old
    // pointer must not be used again; a test that carries on calls this once more.
    CommandFileWindow* open()
    {
        app.openCommandFiles();
        return app.commandFileWindow();
    }
    // Runs a file whose first line shows a box, and keeps the box open (as
    // a person who has not clicked yet); nullptr when no box came.
    CommandFileWindow* runHeldAtABox(const QString& name, const QByteArray& content)
    {
        // Set before the run starts; otherwise the box could come and go before the wait below
        // counts it.
        boxes.holdModeless = true;
        CommandFileWindow* w = open();
        w->executeFile(file(name, content));
        // The wait processes events, so the box the run asks for can be shown. On return the run
        // is still held at that line until the test closes the box or the window.
        return QTest::qWaitFor([this] { return boxes.modelessOpen() == 1; }, kRunEndsMs) ? w : nullptr;
    }
    // The run has ended and the window has been told all of it.
    bool idle(CommandFileWindow* w)
    {
        // The worker is asked first: flushing while it still runs could leave later output
        // undelivered, and the test would then compare a pane that is not complete.
        if (app.commandFiles().worker().running())
            return false;
        app.commandFiles().report().flush();
        return !w->isRunning();
    }
};

// Empty parts are kept, so an empty pane gives one empty line and first() and last() can be called
// on any result. A trailing newline would show up as an empty last line.
QStringList paneLines(CommandFileWindow* w)
{
    return w->outputPane()->toPlainText().split(QLatin1Char('\n'));
}

QStringList entryTexts(const QMenu* menu)
{
    return sondeck::test::entryTexts(menu);
}

// Plays a drag as two events, enter and then drop, straight to the target. sendEvent returns after
// the target has handled the event, so the mime data and the events can live on the stack.
void dropUrls(QWidget* target, const QList<QUrl>& urls, const QString& text = {})
{
    QMimeData mime;
    // Data is set just for the kinds given, so that a drop of plain text carries no URL list and
    // the target has to take its text path.
    if (!urls.isEmpty())
        mime.setUrls(urls);
    if (!text.isEmpty())
        mime.setText(text);
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

}  // namespace

// Qt Test runs these slots in the order declared. Each one starts its own Sondeck in its own
// working folder, so no settings, recent files or windows carry over from one to the next.
class CommandWindowTest : public QObject {
    Q_OBJECT
private slots:
    void refusedWhileNoPortIsOpen();
    void opensFromTheTerminalTabAndTheToolsMenu();
    void controlsMenusAndLook();
    void executeShowsTheAnswersAndKeepsRecentFiles();
    void recentFilesMenuAndFileNamesOnly();
    void abortWhileABoxIsShownStopsBeforeTheNextLine();
    void ctrlVAbortsARunAndViewsTheSourceOtherwise();
    void closingMidRunStopsTheRunAndHandsTheLinkBack();
    void closingWhileABoxIsShownDoesNotHang();
    void fileDialogChoosesAndAppendsCcf();
    void viewSourceAndItsFailures();
    void dropsExecuteAFile();
    void springsBackToItsMinimumSize();
    void emulStartsTheOpenEmulator();
    void settingsAreKeptAtExit();
};

void CommandWindowTest::refusedWhileNoPortIsOpen()
{
    WorkFolder folder;
    // Written before start() so that start-up reads it and leaves the port closed, the state this
    // test is about.
    folder.writeSettings({QStringLiteral("[Main]"), QStringLiteral("AutoOpen_Port = 0")});
    RecordingBoxes boxes;
    AppController app(&boxes);
    QVERIFY(app.start(folder.dir()));
    app.openCommandFiles();
    QVERIFY(!app.commandFileWindow());
    // The whole list is compared: the refusal is exactly one notice, and start-up added none of
    // its own.
    QCOMPARE(boxes.notices, QStringList{kCommandFilesNeedPort});
    app.shutdown();
}

void CommandWindowTest::opensFromTheTerminalTabAndTheToolsMenu()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QPushButton* fromFile = nullptr;
    // The button is found by its label, since the tab is searched from outside; a changed label
    // makes the check for a null pointer below fail instead of crashing the test.
    for (QPushButton* b : run.app.terminalTab()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral(". . . from file"))
            fromFile = b;
    QVERIFY(fromFile);
    fromFile->click();
    CommandFileWindow* w = run.app.commandFileWindow();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    w->close();
    // Waits until the first window is gone. Without this the Tools menu entry could do nothing and
    // the last check would still pass on the old window.
    QTRY_VERIFY(!run.app.commandFileWindow());

    QAction* tools = nullptr;
    for (QAction* a : run.app.window()->toolsMenu()->actions())
        if (a->text() == QStringLiteral("Commands from a file"))
            tools = a;
    QVERIFY(tools);
    tools->trigger();
    QVERIFY(run.app.commandFileWindow());
}

void CommandWindowTest::controlsMenusAndLook()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    CommandFileWindow* w = run.open();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral(" Command Processor 0.4e "));
    QCOMPARE(w->fileNameField()->text(), QStringLiteral("cmd.ccf"));
    QCOMPARE(w->fileNameField()->palette().color(QPalette::Base), QColor(255, 255, 204));
    QCOMPARE(w->fileButton()->text(), QStringLiteral("... File"));
    QCOMPARE(w->fileButton()->toolTip(), QStringLiteral("Open a file of commands to be sent to the device"));
    QCOMPARE(w->executeButton()->text(), QStringLiteral("EXECUTE"));
    QCOMPARE(w->executeButton()->toolTip(),
             QStringLiteral("Commands from the file will be interpreted and sent to the device"));
    QCOMPARE(w->exitButton()->text(), QStringLiteral("Exit"));
    QCOMPARE(w->actionButton()->text(), QStringLiteral("View Source"));
    QVERIFY(w->outputPane()->isReadOnly());

    QStringList titles;
    for (QAction* a : w->menuBar()->actions())
        titles << a->text();
    // Texts are compared exactly, leading and trailing blanks included.
    QCOMPARE(titles, (QStringList{"File ", " Recent Files ...", " Options", " Help"}));
    QCOMPARE(entryTexts(w->fileMenu()), (QStringList{"Open ...\tCtrl+O", "Execute commands\tCtrl+E",
                                                     "View Source\tCtrl+V", "Exit\tCtrl+X"}));
    QCOMPARE(entryTexts(w->optionsMenu()),
             (QStringList{"[ commands ] in output", "Source lines in output", "Source line numbers",
                          "Filenames (not Pathnames)", "Source File Font ..."}));
    QVERIFY(w->optionAction(QStringLiteral("Show_Commands_in_Output"))->isChecked());
    QVERIFY(!w->optionAction(QStringLiteral("Show_Source_in_Output"))->isChecked());
    QCOMPARE(entryTexts(w->helpMenu()), QStringList{"Help on Cmds"});
    w->helpMenu()->actions().first()->trigger();  // the guide, at this window's section
    QVERIFY(HelpWindow::current() != nullptr);
    QCOMPARE(HelpWindow::current()->shownSection(), QStringLiteral("Command Processor window"));
    HelpWindow::current()->close();

    // A run, so the picture shows output and status.
    const QString name = run.file(QStringLiteral("look.ccf"), "; a look\nv\ng3b\n#b 3c\n");
    w->fileNameField()->setText(name);
    w->executeButton()->click();
    // Both conditions are needed: an idle window alone does not show that the file was read to its
    // end, and the picture should hold the finished output.
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w) && paneLines(w).last() == QStringLiteral("End of File"), kRunEndsMs);
    const QImage shot = w->grab().toImage();
    QVERIFY(!shot.isNull());
    // An unset variable reads as an empty array, so an ordinary run saves no picture; the grab
    // itself is checked either way.
    if (const QByteArray where = qgetenv("SONDECK_SCREENSHOTS"); !where.isEmpty())
        shot.save(QString::fromLocal8Bit(where) + QStringLiteral("/command_window.png"));
}

void CommandWindowTest::executeShowsTheAnswersAndKeepsRecentFiles()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    CommandFileWindow* w = run.open();
    // The table line writes words from address 40 on, low byte first: 1234 gives 34 at 0040 and 12
    // at 0041, and 5 gives 05 at 0042 and 00 at 0043. That makes the four commands e004034,
    // e004112, e004205 and e004300.
    const QString name = run.file(QStringLiteral("setup.ccf"), "v\n#table w 40 1234|5\n");
    w->fileNameField()->setText(name);
    QTest::keyClick(w->fileNameField(), Qt::Key_Return);  // Return executes
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w), kRunEndsMs);
    QCOMPARE(paneLines(w), (QStringList{"[ v ] > 3C12", "[ e004034 ] > 4034", "[ e004112 ] > 4112",
                                        "[ e004205 ] > 4205", "[ e004300 ] > 4300", "End of File"}));
    QCOMPARE(run.commands(), (std::vector<std::string>{"v", "e004034", "e004112", "e004205", "e004300"}));
    QCOMPARE(w->feedback()->fieldText(2), QStringLiteral("> 4300"));
    QVERIFY(w->executeButton()->isEnabled());
    QCOMPARE(run.app.settings().cmd().cmdFilename, name);

    // The same file twice: one entry, at the head; the same name in other
    // letters replaces it.
    const QString other = run.file(QStringLiteral("other.ccf"), "v\n");
    w->executeFile(other);
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w), kRunEndsMs);
    w->executeFile(name);
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w), kRunEndsMs);
    QCOMPARE(run.app.settings().cmd().recentFiles, name + QLatin1Char('|') + other + QLatin1Char('|'));
    // Keeps the folder up to and including the last slash and changes the file name alone, so the
    // two paths differ in nothing but letter case.
    const QString upper = name.left(name.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("SETUP.CCF");
    w->executeFile(upper);
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w), kRunEndsMs);
    // The entry replaces the one in small letters although the file cannot be opened: a failed
    // open does not take the name out of the list again.
    QCOMPARE(run.app.settings().cmd().recentFiles, upper + QLatin1Char('|') + other + QLatin1Char('|'));
    QCOMPARE(w->feedback()->fieldText(0), QStringLiteral("Error opening ") + upper);  // no such file here
    QVERIFY(w->feedback()->alertShown());

    // An empty name.
    w->fileNameField()->clear();
    // No wait is needed here, as an empty name is refused within the click and no run starts.
    w->executeButton()->click();
    QCOMPARE(w->feedback()->fieldText(0), QStringLiteral("No command file"));
    QVERIFY(w->feedback()->alertShown());
}

void CommandWindowTest::recentFilesMenuAndFileNamesOnly()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    CommandFileWindow* w = run.open();
    const QString a = run.file(QStringLiteral("a.ccf"), "v\n");
    const QString b = run.file(QStringLiteral("b.ccf"), "g00\n");
    w->executeFile(a);
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w), kRunEndsMs);
    w->executeFile(b);
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w), kRunEndsMs);
    QCOMPARE(entryTexts(w->recentMenu()), (QStringList{"1.  " + b, "2.  " + a}));
    w->optionAction(QStringLiteral("Show_Only_Filenames"))->trigger();
    QCOMPARE(entryTexts(w->recentMenu()), (QStringList{"1.  b.ccf", "2.  a.ccf"}));

    // A recent item runs its file.
    w->recentMenu()->actions().at(1)->trigger();
    // The run before this one sent g00, so a first line for v shows that the pane now holds the
    // output of a.ccf.
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w) && paneLines(w).first() == QStringLiteral("[ v ] > 3C12"), kRunEndsMs);
    // The menu shows bare names at this point, yet choosing an entry still has to give the full
    // path.
    QCOMPARE(w->fileNameField()->text(), a);

    // Only 25 are offered; the list itself keeps every entry.
    QString list;
    for (int i = 0; i < 30; ++i)
        list += QStringLiteral("/f/%1.ccf|").arg(i);
    // Put straight into the settings, which is quicker than 30 runs. The window is then closed and
    // opened again so that its menu is made from this list.
    run.app.settings().cmd().recentFiles = list;
    w->close();
    w = run.open();
    QCOMPARE(w->recentMenu()->actions().size(), 25);
}

void CommandWindowTest::abortWhileABoxIsShownStopsBeforeTheNextLine()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    // The unit answers v with 3C12, so its version is 12. The condition "> 20" fails and the
    // warning box holds the run at the first line.
    CommandFileWindow* w = run.runHeldAtABox(QStringLiteral("check.ccf"), "#vers > 20 Needs 20\nv\ng00\n");
    QVERIFY(w);
    QCOMPARE(run.boxes.warnings.last(), QStringLiteral("Needs 20\r\n\r\nDevice version $12 is Not > $20"));
    QCOMPARE(w->actionButton()->text(), QStringLiteral("ABORT"));
    QVERIFY(!w->executeButton()->isEnabled());
    // A second file (a recent item, a drop) waits for this run.
    w->executeFile(run.file(QStringLiteral("second.ccf"), "g00\n"));
    QCOMPARE(w->feedback()->fieldText(0), QStringLiteral("A command file is running: press ABORT first"));
    // ABORT comes before the box is closed. The other way round, the run could go on to the next
    // line before it learns of the abort.
    w->actionButton()->click();  // the window stays usable while the box is open
    run.boxes.closeModelessBoxes();
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w), kRunEndsMs);
    QCOMPARE(paneLines(w).last(), QStringLiteral("Processing Aborted"));
    QCOMPARE(w->feedback()->fieldText(0), QStringLiteral("Processing Aborted"));
    // This v was sent by #vers to learn the version, not by the file's second line; a run that
    // went on would have added another v and g00.
    QCOMPARE(run.commands(), std::vector<std::string>{"v"});
    QCOMPARE(w->actionButton()->text(), QStringLiteral("View Source"));
}

void CommandWindowTest::ctrlVAbortsARunAndViewsTheSourceOtherwise()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    CommandFileWindow* w = run.runHeldAtABox(QStringLiteral("alert.ccf"), "#alert Ready?\nv\n");
    QVERIFY(w);
    QCOMPARE(run.boxes.notices.last(), QStringLiteral("Ready?"));
    // Ctrl+V where the focus is (the file name field): ABORT, not Paste.
    w->fileNameField()->setFocus();
    const QString before = w->fileNameField()->text();
    QTest::keyClick(w->fileNameField(), Qt::Key_V, Qt::ControlModifier);
    // An unchanged text shows that the line edit did not take the key as its own Paste.
    QCOMPARE(w->fileNameField()->text(), before);
    run.boxes.closeModelessBoxes();
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w), kRunEndsMs);
    QCOMPARE(paneLines(w).last(), QStringLiteral("Processing Aborted"));
    // #alert sends nothing to the unit, so any command here would mean that the run passed the
    // abort and reached the v line.
    QVERIFY(run.commands().empty());

    // Idle, Ctrl+V shows the source.
    QTest::keyClick(w->fileNameField(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(paneLines(w), (QStringList{"#alert Ready?", "v"}));
    QCOMPARE(w->feedback()->fieldText(0), QStringLiteral("2 lines read"));
}

void CommandWindowTest::closingMidRunStopsTheRunAndHandsTheLinkBack()
{
    sim::LineFaults slow;
    // With at least 150 ms for each answer the 40 lines need 6 seconds or more, so the run is
    // certainly still under way when the window closes.
    slow.replyDelay = 150ms;
    Run run(slow);
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    CommandFileWindow* w = run.open();
    QByteArray content;
    for (int i = 0; i < 40; ++i)
        content += "v\n";
    w->executeFile(run.file(QStringLiteral("long.ccf"), content));
    // Two commands seen by the unit prove that the run is in the middle of the file, past its
    // start and far from its end.
    QVERIFY(run.line.transcript().waitForCommandCount(2, 5s));
    // The run holds the link while it works, with normal receiving suspended once. The count has
    // to be back at 0 after the close, or the rest of Sondeck would stay cut off from the answers.
    QCOMPARE(run.app.link().rxSuspended.load(), 1);
    QElapsedTimer clock;
    clock.start();
    w->close();
    // This wait is longer than the limit checked next, so a stop that is merely slow is reported
    // with its own message and not as a plain timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!run.app.commandFiles().worker().running(), 2000);
    QVERIFY2(clock.elapsed() < 1000, "the run took longer than one exchange to stop");
    QVERIFY(run.commands().size() < 6);
    QCOMPARE(run.app.link().rxSuspended.load(), 0);
    QVERIFY(run.app.controller().owner().isEmpty());
    // The size is stored when the window closes, without waiting for the application to exit.
    QVERIFY(run.app.settings().cmd().window.width >= CommandFileWindow::kMinWidth);

    // A new window starts a new run cleanly.
    w = run.open();
    QVERIFY(w);
    QVERIFY(w->executeButton()->isEnabled());
    w->executeFile(run.file(QStringLiteral("one.ccf"), "g00\n"));
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w) && paneLines(w).last() == QStringLiteral("End of File"), kRunEndsMs);
}

void CommandWindowTest::closingWhileABoxIsShownDoesNotHang()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    CommandFileWindow* w = run.runHeldAtABox(QStringLiteral("alert.ccf"), "#alert Wait\nv\n");
    QVERIFY(w);
    w->close();
    // Checked without processing events in between: the box has to be gone by the time close()
    // returns.
    QCOMPARE(run.boxes.modelessOpen(), 0);  // the run's box went with its window
    QTRY_VERIFY_WITH_TIMEOUT(!run.app.commandFiles().worker().running(), 2000);
    QVERIFY(run.commands().empty());
    QCOMPARE(run.app.link().rxSuspended.load(), 0);
}

void CommandWindowTest::fileDialogChoosesAndAppendsCcf()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    CommandFileWindow* w = run.open();
    const QString prog = run.file(QStringLiteral("prog.ccf"), "v\n");
    // The answer has no extension and the chosen pattern is the one for text files, yet the result
    // must be prog.ccf: what is appended does not follow the pattern.
    run.boxes.fileAnswer = run.folder.path(QStringLiteral("prog"));
    run.boxes.filePatternAnswer = 1;  // "*.txt"
    w->fileButton()->click();
    QCOMPARE(run.boxes.fileDialogs, QStringList{"Open Command File"});
    QCOMPARE(run.boxes.fileFilters,
             (QStringList{"Command File (*.ccf)", "Text File (*.txt)", "All (*.*)"}));
    QCOMPARE(w->fileNameField()->text(), prog);
    QCOMPARE(run.app.settings().cmd().cmdFilename, prog);
    QVERIFY(run.commands().empty());  // chosen, not run

    // A file that cannot be opened keeps the selection; the pattern is remembered.
    run.boxes.fileAnswer = run.folder.path(QStringLiteral("missing.txt"));
    // With no pattern answer set, the number the dialog is opened with shows what the window
    // remembered from the first call, which is 1.
    run.boxes.filePatternAnswer.reset();
    w->fileMenu()->actions().first()->trigger();  // "Open ..."
    QCOMPARE(run.boxes.fileDialogPatterns.last(), 1);
    QCOMPARE(w->feedback()->fieldText(0),
             QStringLiteral("Error opening command file ") + run.folder.path(QStringLiteral("missing.txt")));
    QCOMPARE(w->fileNameField()->text(), prog);

    // Cancelled: nothing changes.
    run.boxes.fileAnswer.reset();
    w->chooseFile();
    QCOMPARE(run.app.settings().cmd().cmdFilename, prog);
}

void CommandWindowTest::viewSourceAndItsFailures()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    CommandFileWindow* w = run.open();
    w->optionAction(QStringLiteral("Show_Source_Line_Numbers"))->trigger();
    // Lines end in CR LF here. The pane must show no stray CR, the blank third line keeps its
    // number, and the final line end does not count as a fifth line.
    const QString name = run.file(QStringLiteral("src.ccf"), "; header\r\nv\r\n\r\ng00\r\n");
    // Changed in the settings and not in the field, so the test also shows that View Source takes
    // its file from the settings.
    run.app.settings().cmd().cmdFilename = name;
    w->actionButton()->click();
    QCOMPARE(paneLines(w), (QStringList{"0001 ; header", "0002 v", "0003 ", "0004 g00"}));
    QCOMPARE(w->feedback()->fieldText(0), QStringLiteral("4 lines read"));
    QCOMPARE(w->outputPane()->font().pointSize(), 9);  // the source font, "Courier New" 9

    // "Source File Font ..." changes the pane's font and the setting.
    run.boxes.fontAnswer = QFont(QStringLiteral("Monospace"), 14);
    w->optionsMenu()->actions().last()->trigger();
    QCOMPARE(w->outputPane()->font().pointSize(), 14);
    QCOMPARE(run.app.settings().cmd().sourceFont.size, 14);

    run.app.settings().cmd().cmdFilename = run.folder.path(QStringLiteral("gone.ccf"));
    w->actionButton()->click();
    QCOMPARE(w->feedback()->fieldText(0), QStringLiteral("Could not read source file"));
    QVERIFY(w->feedback()->alertShown());

    // Typing in the field makes the text the selected file.
    w->fileNameField()->clear();
    // Sent as single key presses, the way a person edits the field; after the last one the
    // settings must hold the complete path.
    QTest::keyClicks(w->fileNameField(), name);
    QCOMPARE(run.app.settings().cmd().cmdFilename, name);
}

void CommandWindowTest::dropsExecuteAFile()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    CommandFileWindow* w = run.open();
    const QString name = run.file(QStringLiteral("dropped.ccf"), "g3b\n");
    // Sent to the viewport because a scroll area such as QPlainTextEdit gets its drops there, not
    // on the outer widget.
    dropUrls(w->outputPane()->viewport(), {QUrl::fromLocalFile(name)});
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w) && paneLines(w).last() == QStringLiteral("End of File"), kRunEndsMs);
    QCOMPARE(run.commands(), std::vector<std::string>{"g3b"});
    QCOMPARE(w->fileNameField()->text(), name);

    // Text dropped on the name field is a file name.
    const QString other = run.file(QStringLiteral("typed.ccf"), "g3c\n");
    dropUrls(w->fileNameField(), {}, other);
    // The window may still look idle from the run before, so the second command is what proves
    // that this drop started a run.
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w) && run.commands().size() == 2, kRunEndsMs);
    QCOMPARE(run.commands().back(), std::string("g3c"));
}

void CommandWindowTest::springsBackToItsMinimumSize()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    CommandFileWindow* w = run.open();
    w->resize(400, 300);
    QCOMPARE(w->feedback()->fieldText(1), resizeText(QSize(400, 300)));
    w->resize(100, 60);
    // The small size is accepted at first and corrected later, so the check has to wait while
    // events are processed.
    QTRY_VERIFY(w->width() >= CommandFileWindow::kMinWidth && w->height() >= CommandFileWindow::kMinHeight);
}

void CommandWindowTest::emulStartsTheOpenEmulator()
{
    Run run;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    // Opened before the run, since #emul starts an emulator window that is already there.
    run.app.openEmulator();
    EmulatorWindow* emulator = run.app.emulatorWindow();
    QVERIFY(emulator);
    CommandFileWindow* w = run.open();
    w->executeFile(run.file(QStringLiteral("emul.ccf"), "#emul\n"));
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w), kRunEndsMs);
    QVERIFY(run.app.emulationSender().running());
    QCOMPARE(run.commands(), std::vector<std::string>{"xaa"});  // sent by the run, which held the link
    QTRY_COMPARE(emulator->startButton()->text(), QStringLiteral("Stop"));
    QVERIFY(emulator->startButton()->isChecked());
    // The command and the button alone do not prove that data flows; two frames at the unit do.
    QVERIFY(run.line.transcript().waitForFrames(2, 5s));

    // Already sending: nothing more.
    w->executeFile(run.file(QStringLiteral("emul2.ccf"), "#emul\n"));
    QTRY_VERIFY_WITH_TIMEOUT(run.idle(w), kRunEndsMs);
    QCOMPARE(run.commands(), std::vector<std::string>{"xaa"});
    emulator->startButton()->click();  // stop
}

void CommandWindowTest::settingsAreKeptAtExit()
{
    {
        // The extra line goes into the settings before start-up, so the window asks for a file as
        // soon as it opens. No answer is set, which counts as cancelled.
        Run run({}, {QStringLiteral("AutoOpen_CmdFile = 1")});
        QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
        CommandFileWindow* w = run.open();
        QCOMPARE(run.boxes.fileDialogs.size(), 1);  // opened with the window
        const QString name = run.file(QStringLiteral("kept.ccf"), "v\n");
        w->optionAction(QStringLiteral("Show_Source_in_Output"))->trigger();
        // Triggering flips an option: this one starts on and goes off, while the source option
        // above starts off and goes on. Both end up different from their defaults, so values that
        // were not saved would be noticed.
        w->optionAction(QStringLiteral("Show_Commands_in_Output"))->trigger();  // off
        w->executeFile(name);
        QTRY_VERIFY_WITH_TIMEOUT(run.idle(w), kRunEndsMs);
        QCOMPARE(paneLines(w), (QStringList{" v", "> 3C12", "End of File"}));  // source on, commands off
        w->move(30, 40);
        w->resize(600, 400);
        run.app.shutdown();
        // Reads the settings file after shutdown, not the values in memory. A missing key gives an
        // empty string, which fails the comparisons below.
        const auto value = [&](const char* key) {
            return run.folder.settingsValue(QStringLiteral("Cmd"), QString::fromLatin1(key)).value_or(QString());
        };
        QCOMPARE(value("Cmd_Filename"), name);
        QCOMPARE(value("Recent_Files"), name + QLatin1Char('|'));
        QCOMPARE(value("Show_Source_in_Output"), QStringLiteral("1"));
        QCOMPARE(value("Show_Commands_in_Output"), QStringLiteral("0"));
        // Only the size is looked for; the position is left out of the check.
        QVERIFY2(value("Window_Params").contains(QStringLiteral("|600|400")), qPrintable(value("Window_Params")));
    }
}

QTEST_MAIN(CommandWindowTest)
#include "command_window_test.moc"
