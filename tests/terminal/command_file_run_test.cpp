// Command files end to end: the worker and processor on the program's
// SerialPort and ControllerLink, the virtual controller or display unit on
// the other end of a pseudo-terminal. What the unit received is read from
// its transcript.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "link/frame_builder.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "sim/controller.h"
#include "sim/display_unit.h"
#include "sim/pty_transport.h"
#include "terminal/command_file_worker.h"
#include "tests/link/link_test_support.h"
#include "tests/support/recording_report.h"

using namespace sondeck;
using namespace sondeck::test;
using namespace std::chrono_literals;

namespace {

// The longest a test waits for a run or a box, so that a run that hangs becomes a failure. It is
// no measure of how long a run should take.
constexpr auto kRunEnds = 10s;
using Commands = std::vector<std::string>;

// What a run reports, recorded from the worker's thread. Boxes can be held
// open until the test lets them close, as a person who has not clicked yet.
class CommandFileRun : public ::testing::Test {
protected:
    // Builds from the bottom up: the link needs the port, and the worker needs the link and the
    // report. The port stays closed until a test calls connect().
    void SetUp() override
    {
        ensureCoreApplication();
        ASSERT_TRUE(dir.isValid());
        port = std::make_unique<SerialPort>();
        recorder = std::make_unique<LinkRecorder>(*port);
        link = std::make_unique<ControllerLink>(*port, frames);
        // With this on, an answer is logged behind its command, as in "[ v ] > 3C12"; most
        // expected outputs below rely on that.
        link->setShowCommandsInOutput(true);
        worker = std::make_unique<CommandFileWorker>(*link, report);
    }

    // Takes the users down before what they use: worker, then link, then port, with the line to
    // the unit stopped last. Left to the destructors, the members would go in reverse order of
    // declaration, and the line would vanish while worker and port still exist.
    void TearDown() override
    {
        worker.reset();
        link.reset();
        port.reset();
        recorder.reset();
        // gtest calls TearDown even after a fatal failure in SetUp, so there may be no line yet.
        if (line)
            line->stop();
    }

    // Puts the unit on one end of a pseudo-terminal and opens the port on the other. The faults
    // must be in the options before the transport is made. The unit is passed by reference and has
    // to outlive the line.
    void connect(sim::Unit& unit, sim::LineFaults faults = {})
    {
        sim::TransportOptions options;
        options.faults = faults;
        line = std::make_unique<sim::PtyTransport>(unit, options);
        std::string error;
        // A failed ASSERT in a helper leaves only the helper; the test body that called connect()
        // still goes on.
        ASSERT_TRUE(line->start(&error)) << error;
        ASSERT_TRUE(port->openDevice(QString::fromStdString(line->slavePath()), QStringLiteral("COM3"), false));
    }

    // The file is closed when the function returns, which also flushes it, so the worker finds the
    // whole content. Writing the same name again replaces the earlier content.
    QString writeFile(const QByteArray& content, const QString& name = QStringLiteral("cmd.ccf"))
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    // Runs the file to its end; fails the test when it does not end in time.
    CommandFileSummary run(const QString& fileName, CommandFileOptions options = {})
    {
        EXPECT_TRUE(worker->start(fileName, options));
        EXPECT_TRUE(report.waitForEnd(kRunEnds)) << "the run did not end";
        // The end is reported from the worker's thread, so that thread is waited for before its
        // summary is read.
        worker->wait();
        return worker->lastSummary();
    }
    CommandFileSummary runText(const QByteArray& content, CommandFileOptions options = {})
    {
        return run(writeFile(content), options);
    }

    // Needs connect() first, since it reads the transcript of the line. The transcript belongs to
    // the line, not to a run, so a second run in the same test adds to the first one's commands.
    Commands commands() const { return line->transcript().commandTexts(); }

    QTemporaryDir dir;
    // Both units are declared before the line, so they are still there when it is destroyed.
    sim::Controller controller;
    sim::DisplayUnit display;
    FrameBuilder frames;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<LinkRecorder> recorder;
    std::unique_ptr<ControllerLink> link;
    // Declared before the worker, which reports to it until its thread has ended.
    RecordingReport report;
    std::unique_ptr<CommandFileWorker> worker;
    std::unique_ptr<sim::PtyTransport> line;
};

// --- plain lines and the closing line -------------------------------------------------------

TEST_F(CommandFileRun, PlainLinesAreSentAndTheirAnswersLogged)
{
    connect(controller);
    // Five source lines but three commands: the comment and the empty line count as lines and send
    // nothing.
    const CommandFileSummary s = runText("; set up\r\nV\r\n\r\nsend ,1,2\r\nG3B ; Cal. Value low\r\n");

    EXPECT_EQ(commands(), (Commands{"v", "send12", "g3b"}));
    const QStringList out = report.output();
    ASSERT_EQ(out.size(), 4);
    EXPECT_EQ(out.at(0), QStringLiteral("[ v ] > 3C12"));
    // The unit itself answers this one with an error. That counts as a refusal, not as a bad line,
    // which is why the verdict is UnitFailed and not BadInput.
    EXPECT_TRUE(out.at(1).startsWith(QStringLiteral("[ send12 ] Err"))) << out.at(1).toStdString();
    EXPECT_EQ(out.at(2), QStringLiteral("[ g3b ] > 3B24"));
    EXPECT_EQ(out.at(3), QStringLiteral("End of File"));
    EXPECT_EQ(report.clears(), 1);
    EXPECT_EQ(s.lines, 5);
    EXPECT_EQ(s.commands, 3);
    EXPECT_EQ(s.refusals, 1);
    EXPECT_EQ(s.verdict(), CommandFileSummary::Verdict::UnitFailed);
    EXPECT_EQ(report.field(2).last(), QStringLiteral("> 3B24"));  // the last answer
    EXPECT_TRUE(report.field(2).contains(QStringLiteral("5")));  // the line number of the last line
    // One start and one end, in that order, whatever the lines did.
    EXPECT_EQ(report.runningChanges(), (std::vector<bool>{true, false}));
}

TEST_F(CommandFileRun, OnlyCommentsAndBlankLinesSendNothing)
{
    connect(controller);
    // The line with only a tab and a blank and the lone ";" are empty after cleaning, yet all five
    // lines are counted.
    const CommandFileSummary s = runText("; one\n\n\t \n   ; two\n;\n");
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(report.output(), QStringList{"End of File"});
    EXPECT_EQ(s.lines, 5);
    EXPECT_EQ(s.verdict(), CommandFileSummary::Verdict::Done);
}

TEST_F(CommandFileRun, SourceLinesAndTheirNumbersWhenAskedFor)
{
    connect(controller);
    // Switched off so that the source line comes only from the run's own options and the answer
    // stands alone as "> 3C12".
    link->setShowCommandsInOutput(false);
    runText("; c\nv\n", CommandFileOptions{true, true});
    EXPECT_EQ(report.output(), (QStringList{"0002 v", "> 3C12", "End of File"}));
    report.clearOutput();
    runText("v\n", CommandFileOptions{true, false});
    // Without numbers the source line still keeps its leading blank.
    EXPECT_EQ(report.output(), (QStringList{" v", "> 3C12", "End of File"}));
}

TEST_F(CommandFileRun, ATimeOutIsLoggedAndTheRunGoesOn)
{
    sim::LineFaults silent;
    // The unit receives and records commands but gives no answer, so the transcript can still be
    // checked.
    silent.silent = true;
    connect(controller, silent);
    const CommandFileSummary s = runText("v\ng00\n");
    // Each command appears once: a time-out doesn't make the run send it again.
    EXPECT_EQ(commands(), (Commands{"v", "g00"}));
    EXPECT_EQ(report.output(), (QStringList{"[ v ] TIMEOUT", "[ g00 ] TIMEOUT", "End of File"}));
    EXPECT_EQ(s.timeouts, 2);
    EXPECT_TRUE(report.highlighted().contains(QStringLiteral("[ v ] TIMEOUT")));
}

// --- directives ---------------------------------------------------------------------------------

TEST_F(CommandFileRun, TableAndSmartMemoryDirectivesWriteByteByByte)
{
    connect(controller);
    // Values follow each other by size: the word 5 goes to 0042 and its high byte 00 to 0043. "#w
    // 3b 1388" splits in the same way, 88 to 3B and 13 to the next register, 3C. Commands made by
    // directives keep upper-case digits, unlike plain lines.
    runText("#table w 40 1234|5\n#table b 0 1||2\n#table b 10 7| |8\n#w 3b 1388\n#B 3B\n");
    EXPECT_EQ(commands(), (Commands{"e004034", "e004112", "e004205", "e004300",  // w 40 1234|5
                                    "e000001", "e000102",                        // runs of | are one
                                    "e001007",                                   // stops at the empty value
                                    "s3B88", "s3C13",                            // #w
                                    "g3B"}));                                    // #B
    EXPECT_TRUE(report.field(2).contains(QStringLiteral("1.2")));  // line 1, value 2
    EXPECT_EQ(report.output().last(), QStringLiteral("End of File"));
}

TEST_F(CommandFileRun, UnknownDirectivesAreNamedAndTheRunGoesOn)
{
    connect(controller);
    const CommandFileSummary s = runText("#b10\n#version 2\nv\n");
    EXPECT_EQ(report.notices(), (QStringList{"Unknown #Command --> #b10", "Unknown #Command --> #version"}));
    EXPECT_EQ(commands(), Commands{"v"});
    // An unknown directive counts as a bad line, so the run ends as BadInput although "v" was sent
    // and answered.
    EXPECT_EQ(s.badLines, 2);
    EXPECT_EQ(s.verdict(), CommandFileSummary::Verdict::BadInput);
}

TEST_F(CommandFileRun, AlertShowsTheRestOfTheLineAndWaits)
{
    connect(controller);
    // The comment is cut off before the text is shown, and the text keeps its case. The alert
    // itself sends nothing to the unit.
    runText("#alert Fit the sensor now ; comment\nv\n");
    EXPECT_EQ(report.notices(), QStringList{"Fit the sensor now"});
    EXPECT_EQ(commands(), Commands{"v"});
}

TEST_F(CommandFileRun, VersionChecksAgainstTheUnit)
{
    connect(controller);  // version 12
    const CommandFileSummary s =
        runText("#vers > 11\n#VERS = 12\n#vers < 13\n#vers >= 20 Needs firmware 20 or later\n#vers ! 12\n");
    // Each check asks the unit again with its own "v", so five checks send five, passed or not.
    EXPECT_EQ(commands(), (Commands{"v", "v", "v", "v", "v"}));
    // Three checks pass. 0x12 is not above 0x20, and "!" never passes. With no message, the text
    // still starts with the two line ends.
    EXPECT_EQ(report.warnings(),
              (QStringList{"Needs firmware 20 or later\r\n\r\nDevice version $12 is Not > $20",
                           "\r\n\r\nDevice version $12 is Not ! $12"}));
    EXPECT_EQ(s.failedChecks, 2);
    EXPECT_EQ(s.verdict(), CommandFileSummary::Verdict::UnitFailed);
}

TEST_F(CommandFileRun, AVersionThatCannotBeReadIsWarnedOf)
{
    sim::LineFaults silent;
    silent.silent = true;
    connect(controller, silent);
    runText("#vers > 1\n");
    // With no answer there is nothing to compare, so this text takes the place of the usual
    // failure text.
    EXPECT_EQ(report.warnings(), QStringList{"Could not read device version number"});
}

TEST_F(CommandFileRun, ConfigModeOnTheVirtualDisplay)
{
    connect(display);
    const CommandFileSummary s = runText("#dconfig\ng20\n");
    EXPECT_TRUE(report.warnings().isEmpty()) << report.warnings().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(report.field(1).contains(QStringLiteral(" Firmware: 5207")));
    // first() must not be called on an empty list.
    ASSERT_FALSE(report.output().isEmpty());
    // The first logged line already belongs to "g20", so "#dconfig" puts nothing of its own in the
    // output.
    EXPECT_TRUE(report.output().first().startsWith(QStringLiteral("[ g20 ] > 20"))) << report.output().first().toStdString();
    EXPECT_EQ(s.verdict(), CommandFileSummary::Verdict::Done);
}

TEST_F(CommandFileRun, NoConfigModeIsWarnedOfAndTheRunGoesOn)
{
    sim::LineFaults silent;
    silent.silent = true;
    connect(display, silent);
    const CommandFileSummary s = runText("#dconfig\nv\n");
    EXPECT_EQ(report.warnings(), QStringList{ControllerLink::kConfigFailed});
    EXPECT_EQ(s.failedChecks, 1);
    // Only the last command is compared, which leaves open what the attempt at config mode sent
    // before it.
    EXPECT_EQ(commands().back(), "v");  // the next line was sent
}

TEST_F(CommandFileRun, EmulStartsOnlyWhatIsThereToStart)
{
    connect(controller);
    int asked = 0;
    // The directive asks this function to start the emulation, and its result decides whether the
    // run has anything to wait for.
    link->setEmulationStarter([&asked] {
        ++asked;
        return false;  // nothing was started: no pause, nothing sent
    });
    runText("#emul\nv\n");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(commands(), Commands{"v"});
    // Also drops the function that refers to the local counter, since the link lives on until
    // TearDown.
    link->setEmulationStarter({});
    runText("#emul\n");  // no emulator at all
    EXPECT_EQ(report.output().last(), QStringLiteral("End of File"));
}

TEST_F(CommandFileRun, WriteMakesTheRegistersPermanent)
{
    // The unit takes 50 ms over the permanent write. No time-out below means that the run waited
    // for it.
    controller.options().permanentWriteTime = 50ms;
    connect(controller);
    const CommandFileSummary s = runText("s3B10\n#write\n");
    EXPECT_EQ(commands(), (Commands{"s3b10", "w"}));
    EXPECT_EQ(s.timeouts, 0);
}

// --- bad input ---------------------------------------------------------------------------------

TEST_F(CommandFileRun, AFileThatCannotBeOpenedSendsNothing)
{
    connect(controller);
    const QString missing = dir.filePath(QStringLiteral("missing.ccf"));
    const CommandFileSummary s = run(missing);
    EXPECT_TRUE(s.unreadable);
    EXPECT_EQ(report.highlighted(), QStringList{QStringLiteral("Error opening ") + missing});
    // The unit is connected and would have recorded a command, so an empty list shows that the run
    // sent none.
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(s.verdict(), CommandFileSummary::Verdict::BadInput);
    EXPECT_EQ(report.runningChanges(), (std::vector<bool>{true, false}));
}

TEST_F(CommandFileRun, ABinaryFileIsNotRun)
{
    connect(controller);
    // The literal is split after \x7f because the E would otherwise be read as another hexadecimal
    // digit. The length 13 keeps the NULs and ends after "g00".
    const QString name = writeFile(QByteArray("v\r\n\x7f" "ELF\0\0\x01g00\r\n", 13), QStringLiteral("fw.bin"));
    const CommandFileSummary s = run(name);
    EXPECT_TRUE(s.unreadable);
    EXPECT_EQ(report.highlighted(), QStringList{binaryFileMessage(name)});
    // Even the good "v" ahead of the binary part is not sent: the whole file is checked before its
    // first line runs.
    EXPECT_TRUE(commands().empty());
}

TEST_F(CommandFileRun, BadLinesAreRefusedAndTheRunGoesOn)
{
    connect(controller);
    QByteArray content = "#table b 0 300\n";
    content += QByteArray(100000, 'g') + "\n";
    // The table with "zz" must not write its good values 1 and 2 first, so a table is read to its
    // end before its first byte is sent.
    content += "#table x 0 1\n#b\n#vers 12\n#table w 0 1|2|zz\nv\n";
    const CommandFileSummary s = runText(content);

    EXPECT_EQ(commands(), Commands{"v"}) << "a bad line sent something";
    EXPECT_EQ(s.badLines, 6);
    const QStringList out = report.output();
    ASSERT_EQ(out.size(), 8);  // six refusals, "[ v ] ...", "End of File"
    // The value is hexadecimal: 0x300 needs more than one byte.
    EXPECT_EQ(out.at(0), QStringLiteral("Line 1: #table value 300 does not fit in 1 byte(s): nothing written"));
    EXPECT_EQ(out.at(1), QStringLiteral("Line 2: longer than 4096 characters (100000): skipped"));
    EXPECT_TRUE(out.at(4).startsWith(QStringLiteral("Line 5: #vers needs an operator")));
    EXPECT_EQ(report.warnings().size(), 1);  // the unreadable check, warned of
    EXPECT_EQ(out.last(), QStringLiteral("End of File"));
}

TEST_F(CommandFileRun, ABigFileRunsWithBoundedMemory)
{
    // 10 MB: comments and blank lines, then one command.
    connect(controller);
    QByteArray content;
    const QByteArray comment = "; " + QByteArray(97, 'c') + "\r\n";
    // A comment line is 101 bytes, so the loop adds 99010 of them; with the "v" line the run has
    // to count 99011 lines.
    while (content.size() < 10 * 1000 * 1000)
        content += comment;
    content += "v\r\n";
    const CommandFileSummary s = runText(content);
    EXPECT_EQ(commands(), Commands{"v"});
    EXPECT_EQ(s.lines, content.count('\n'));
}

// --- stopping -------------------------------------------------------------------------------------

TEST_F(CommandFileRun, AbortWhileAWarningIsShownStopsBeforeTheNextLine)
{
    connect(controller);
    report.holdBoxes();
    ASSERT_TRUE(worker->start(writeFile("#vers > 20 too old\nv\ng00\n")));
    ASSERT_TRUE(report.waitForBoxShown(kRunEnds));
    worker->requestAbort();  // ABORT pressed while the box is open
    report.closeBox();
    ASSERT_TRUE(report.waitForEnd(kRunEnds));
    worker->wait();

    EXPECT_EQ(commands(), Commands{"v"});  // the check's own "v" only
    // This text takes the place of "End of File" as the last line of a run that was stopped.
    EXPECT_EQ(report.output().last(), kProcessingAborted);
    EXPECT_TRUE(report.highlighted().contains(kProcessingAborted));
    EXPECT_TRUE(worker->lastSummary().aborted);
    EXPECT_EQ(worker->lastSummary().verdict(), CommandFileSummary::Verdict::Aborted);
}

TEST_F(CommandFileRun, AbortBetweenTableValuesAndTheLinkIsHandedBack)
{
    sim::LineFaults slow;
    slow.replyDelay = 100ms;  // time to ask for the abort while a value is under way
    connect(controller, slow);
    // A known value to start from, so that the check after the run shows it was put back.
    port->rxSuspended.store(0);
    // The alert holds the run at a fixed point, where the suspended receiving and the lease can be
    // checked without a race.
    report.holdBoxes();
    ASSERT_TRUE(worker->start(writeFile("#alert go\n#table b 0 1|2|3\n")));
    ASSERT_TRUE(report.waitForBoxShown(kRunEnds));
    EXPECT_EQ(port->rxSuspended.load(), 1);  // the run owns the received bytes
    EXPECT_EQ(link->owner(), kCommandFileProcedure);
    report.closeBox();
    // The abort comes while the table is written: it ends after a value,
    // never inside one.
    ASSERT_TRUE(line->transcript().waitForCommandCount(1, kRunEnds));
    worker->requestAbort();
    ASSERT_TRUE(report.waitForEnd(kRunEnds));
    worker->wait();
    EXPECT_EQ(commands(), Commands{"e000001"});
    EXPECT_EQ(port->rxSuspended.load(), 0);  // restored
    EXPECT_TRUE(link->owner().isEmpty());    // lease released
}

TEST_F(CommandFileRun, UnpluggedMidRunEndsOnceWithoutHanging)
{
    sim::LineFaults faults;
    faults.unplugAfterReceived = 6;  // "v\r" three times
    connect(controller, faults);
    QByteArray content;
    for (int i = 0; i < 50; ++i)
        content += "v\n";
    const auto start = SteadyClock::now();
    const CommandFileSummary s = runText(content);
    const auto took = SteadyClock::now() - start;

    EXPECT_TRUE(s.portLost);
    EXPECT_TRUE(s.aborted);
    // Both flags are set, and the lost port decides the verdict ahead of the abort.
    EXPECT_EQ(s.verdict(), CommandFileSummary::Verdict::UnitFailed);
    // Three commands reach the unit before the line goes; the limit leaves room for one more that
    // was under way.
    EXPECT_LE(s.commands, 4);
    EXPECT_EQ(report.output().last(), kProcessingAborted);
    // Catches a run that goes on waiting for answers on the lines that are left.
    EXPECT_LT(took, 3s);
    // The loss may reach the recorder after the run has ended, so it is waited for before the
    // messages are counted.
    EXPECT_TRUE(recorder->waitFor([&] { return !recorder->lostMessages().isEmpty(); }));
    EXPECT_EQ(recorder->lostMessages().size(), 1);
    // No "no COM port" alert for each line that was left.
    EXPECT_LE(recorder->alerts().size(), 2);
}

TEST_F(CommandFileRun, ALeaseHeldElsewhereRefusesTheRun)
{
    connect(controller);
    // Held by this local until the test ends, so the link is taken during the whole run and given
    // back before TearDown destroys it.
    auto lease = link->acquire(QStringLiteral("Calibration"));
    ASSERT_TRUE(lease);
    // The start itself succeeds; the refusal comes as a run that ends at once with linkBusy set
    // and names the holder.
    const CommandFileSummary s = runText("v\n");
    EXPECT_TRUE(s.linkBusy);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(report.highlighted(), QStringList{"The link is in use: Calibration"});
}

}  // namespace
