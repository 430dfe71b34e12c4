// sondeck-cli as a person runs it: a process of its own, its port on the
// virtual controller's pseudo-terminal, its standard output, error output and
// exit status read back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/controller.h"
#include "sim/meter.h"
#include "sim/pty_transport.h"
#include "frames/recording.h"
#include "tests/cli/cli_run.h"
#include "tests/live/log_file_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"

using namespace sondeck;
using namespace std::chrono_literals;
using sondeck::test::ChildProcess;

namespace {

// An upper limit for a child that hangs, not an expected duration. Tests that care about speed
// measure it themselves, against tighter limits such as 1500 ms or 5 s.
constexpr auto kEnds = 15s;
using Commands = std::vector<std::string>;

using Result = test::CliResult;

// Fixture that gives each test its own folder, virtual controller and, after connect(),
// pseudo-terminal. The tests hold the tool to one scheme of exit statuses: 0 for done, 1 when the
// unit or its port fails, 2 for bad arguments or input, 3 when Ctrl+C aborts.
class CliTool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override
    {
        // Tests that only check arguments never call connect(), so there may be no line to stop.
        if (line)
            line->stop();
    }

    // May be called again within a test: the new transport replaces the old one, so portPath() and
    // commands() then speak of the new line, while the controller stays the same object. Faults
    // are set before the line starts and so hold from the first byte.
    void connect(sim::LineFaults faults = {})
    {
        sim::TransportOptions options;
        options.faults = faults;
        test::startUnitLine(line, controller, options);
    }
    // Needs connect() first, as does commands(): both go through `line`, which is null until then.
    std::string portPath() const { return line->slavePath(); }

    // Opening with WriteOnly empties an existing file, so a loop can reuse one name for every
    // case. The content reaches the disk when `f` is destroyed on return, before the caller can
    // start the tool on it.
    std::string file(const std::string& name, const QByteArray& content)
    {
        QFile f(dir.filePath(QString::fromStdString(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName().toStdString();
    }

    // Runs the tool in the test's working folder and waits for it to end.
    Result tool(std::vector<std::string> args)
    {
        // Inserted at the front because these are options of the tool as a whole, given before the
        // verb. Through onPort() the command line becomes --workdir DIR --port PATH VERB and the
        // rest.
        args.insert(args.begin(), {"--workdir", dir.path().toStdString()});
        return test::runCli(args, kEnds);
    }
    Result onPort(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--port", portPath()});
        return tool(std::move(args));
    }

    // What arrived at the unit's end of the line, independent of what the tool prints. The list
    // grows over all runs on one line, so a test with several runs has to subtract the earlier
    // ones or expect their sum.
    Commands commands() const { return line->transcript().commandTexts(); }

    QTemporaryDir dir;
    // Declared before `line`, which works on this object: members are destroyed in reverse order,
    // so the transport goes first.
    sim::Controller controller;
    std::unique_ptr<sim::PtyTransport> line;
};

// --- usage ----------------------------------------------------------------------------------

TEST_F(CliTool, HelpAndBadUsage)
{
    const Result help = tool({"--help"});
    EXPECT_EQ(help.status, 0);
    // The newline and two spaces tie the match to the start of an indented help line; the verb's
    // name somewhere in a sentence would not count.
    for (const char* verb : {"ports", "send", "run"})
        EXPECT_NE(help.out.find(std::string("\n  ") + verb), std::string::npos) << verb;
    const Result runHelp = tool({"run", "--help"});
    EXPECT_EQ(runHelp.status, 0);
    EXPECT_NE(runHelp.out.find("--keep-going"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Each case reaches the tool with only --workdir in front, so the empty one still has an
    // option but no verb. None needs a port: LPT1 is refused for its form, before anything is
    // opened.
    const Case cases[] = {
        {{}, "no verb"},
        {{"fly"}, "unknown verb"},
        {{"--baud", "9600", "ports"}, "--baud is 1200 or 19200"},
        {{"--colour", "ports"}, "unknown option"},
        {{"--port"}, "needs a value"},
        {{"--port", "LPT1", "send", "v"}, "is not a port name"},
        {{"ports", "extra"}, "takes no arguments"},
    };
    for (const Case& c : cases) {
        const Result r = tool(c.args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Complaints belong on standard error alone, so that output piped elsewhere stays empty
        // when the arguments are wrong.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // tool() has already put a valid --workdir in front, so status 2 here shows that the later,
    // missing folder is the one that counts.
    const Result noFolder = tool({"--workdir", "/nonexistent/folder", "ports"});
    EXPECT_EQ(noFolder.status, 2);
}

TEST_F(CliTool, PortsListsTheComNamesOfTheSettings)
{
    // Comes first because the settings written below need the pseudo-terminal's path, which exists
    // only once the line has started.
    connect();
    QFile ini(dir.filePath(QStringLiteral("Sondeck.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[Ports]\r\nCOM7 = " + portPath() + "\r\n").c_str());
    // The file object lives on to the end of the test, so without this close the text could still
    // sit in its buffer when the tool reads the settings.
    ini.close();
    const Result r = tool({"ports"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The tab after the path shows that a further column follows; its content is left open here.
    EXPECT_NE(r.out.find("COM7\t" + portPath() + "\t"), std::string::npos) << r.out;

    // The same name opens the port.
    const Result sent = tool({"--port", "com7", "send", "v"});
    // The settings say COM7 and the command line com7: names are matched without regard to case.
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out, "> 3C12\n");
}

// --- send ----------------------------------------------------------------------------------------

TEST_F(CliTool, SendPrintsOneReplyPerCommand)
{
    connect();
    // The word 1388 is written low byte first: 88 to register 3B, then 13 to 3C. Three arguments
    // therefore give four commands and four replies.
    const Result r = onPort({"send", "v", "g3B", "w 3b 1388"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "> 3C12\n> 3B24\n> 3B88\n> 3C13\n");  // "w" as its two register writes
    EXPECT_EQ(commands(), (Commands{"v", "g3B", "s3B88", "s3C13"}));
}

TEST_F(CliTool, SendFailsWhenTheUnitRefusesOrIsSilent)
{
    connect();
    // A refusal does not end the run: v is still sent and answered after xyz, but the status stays
    // 1. The unit's own "Err 1" goes to standard output as a reply, the tool's remark about it to
    // standard error.
    const Result refused = onPort({"send", "xyz", "v"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "Err 1\n> 3C12\n");
    EXPECT_NE(refused.err.find("xyz: refused by the unit"), std::string::npos);

    sim::LineFaults silent;
    silent.silent = true;
    // Changes the running line, so the second run opens the same port and finds it mute.
    line->setFaults(silent);
    const Result timedOut = onPort({"send", "v"});
    EXPECT_EQ(timedOut.status, 1);
    EXPECT_TRUE(timedOut.out.empty());
    EXPECT_NE(timedOut.err.find("v: TIMEOUT"), std::string::npos);
}

TEST_F(CliTool, APortThatCannotBeOpenedIsUnitFailure)
{
    // Nothing creates this name in the test's folder, so opening it must fail.
    const Result r = tool({"--port", dir.filePath(QStringLiteral("no-such-tty")).toStdString(), "send", "v"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
    // COM31 is a well-formed port name, unlike LPT1 in the usage test, so it is not a usage error:
    // only the lookup fails, and that gives 1 instead of 2.
    const Result unmapped = tool({"--port", "COM31", "send", "v"});
    EXPECT_EQ(unmapped.status, 1);
    EXPECT_NE(unmapped.err.find("COM31: no device is mapped"), std::string::npos) << unmapped.err;
}

// --- run -----------------------------------------------------------------------------------------

TEST_F(CliTool, RunPrintsTheOutputPaneAndEndsDone)
{
    connect();
    // The table starts at address 40 and holds the words 1234 and 0005, each stored low byte
    // first: 34 at 40, 12 at 41, 05 at 42, 00 at 43. The comment line leaves no trace in the
    // output, and #b 3b becomes the query g3B.
    const std::string name = file("setup.ccf", "; example\r\n#table w 40 1234|5\r\n#b 3b\r\n");
    const Result r = onPort({"run", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "[ e004034 ] > 4034\n[ e004112 ] > 4112\n[ e004205 ] > 4205\n[ e004300 ] > 4300\n"
              "[ g3B ] > 3B24\nEnd of File\n");
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(CliTool, RunExitStatusTellsWhatWentWrong)
{
    connect();
    // `sent` lists only what this case adds to the transcript, which shows whether the run went on
    // after the trouble or stopped there.
    struct Case {
        const char* name;
        QByteArray content;
        std::vector<std::string> options;
        int status;
        const char* err;   // a part of standard error
        Commands sent;
    };
    // Where a #vers check is present, the first v is the check's own query. Without --keep-going
    // the run ends there, so the file's v is never sent; with it there are two. A line that cannot
    // be understood (300 is over 255, the most a byte holds) gives status 2, yet the next line is
    // still sent. An alert without --yes is refused before anything is sent.
    const Case cases[] = {
        {"bad line", "#table b 0 300\nv\n", {}, 2, "does not fit in 1 byte", {"v"}},
        {"refused", "xyz\n", {}, 1, "1 refused by the unit", {"xyz"}},
        {"failed check stops unattended", "#vers > 20 Too old\nv\n", {}, 1, "Stopped at the warning", {"v"}},
        {"failed check with --keep-going", "#vers > 20 Too old\nv\n", {"--keep-going"}, 1, "Too old", {"v", "v"}},
        {"alert needs --yes", "#alert Fit the sensor\nv\n", {}, 2, "needs an answer", {}},
        {"alert with --yes", "#alert Fit the sensor\nv\n", {"--yes"}, 0, "Notice: Fit the sensor", {"v"}},
        {"unknown directive", "#frobnicate\nv\n", {"--yes"}, 2, "Unknown #Command --> #frobnicate", {"v"}},
    };
    for (const Case& c : cases) {
        // All cases share one line and its transcript, so the count before the run marks where
        // this case's commands begin.
        const std::size_t before = commands().size();
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(file("case.ccf", c.content));
        const Result r = onPort(args);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
        // commands() returns a fresh copy on each call; keeping one here makes both iterators
        // below belong to the same vector.
        const Commands all = commands();
        EXPECT_EQ(Commands(all.begin() + long(before), all.end()), c.sent) << c.name;
    }
}

TEST_F(CliTool, TheShippedExamplesRunCleanly)
{
    // Set before connect(), because from then on the line's thread works with the unit.
    controller.options().permanentWriteTime = 50ms;
    connect();
    const QDir examples(QStringLiteral(SONDECK_EXAMPLES_DIR));
    const QStringList files = examples.entryList({QStringLiteral("*.ccf")}, QDir::Files);
    // Without this guard a wrong or empty folder would let the loop run zero times and the test
    // pass.
    ASSERT_GE(files.size(), 2);
    for (const QString& name : files) {
        const Result r = onPort({"run", examples.filePath(name).toStdString()});
        EXPECT_EQ(r.status, 0) << name.toStdString() << "\n" << r.err;
        EXPECT_TRUE(r.out.ends_with("End of File\n")) << name.toStdString();
        EXPECT_EQ(r.out.find("TIMEOUT"), std::string::npos) << name.toStdString();
    }
}

TEST_F(CliTool, RunOfAFileThatCannotBeReadSendsNothing)
{
    connect();
    const Result missing = onPort({"run", dir.filePath(QStringLiteral("missing.ccf")).toStdString()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("Error opening "), std::string::npos);
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    // The first line, v, is a valid command, so the empty transcript below shows that the file is
    // judged as a whole before its first line is sent.
    const Result binary = onPort({"run", file("image.bin", QByteArray("v\n\0\0\x01", 5))});
    EXPECT_EQ(binary.status, 2);
    EXPECT_NE(binary.err.find("holds binary data"), std::string::npos);
    // Covers both runs above: neither the missing file nor the binary one may cost the unit a
    // single command.
    EXPECT_TRUE(commands().empty());
}

TEST_F(CliTool, NamedPipesAndDevicesAreRefusedAsInputAtOnce)
{
    // Opening a named pipe blocks until someone writes to it: every verb
    // that reads a file refuses one, and a device, before it opens them.
    connect();
    const std::string fifo = dir.filePath(QStringLiteral("f.ipx")).toStdString();
    // No process ever opens the writing end, so a tool that opened this pipe for reading would
    // hang until kEnds runs out.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"table", "write", "Voltrak", fifo}, " is a named pipe (FIFO), not a file"},
        {{"run", fifo}, " is a named pipe (FIFO), not a file"},
        {{"flash", "--yes", fifo}, "Error opening "},
        {{"display", "write", fifo}, "Error opening "},
        {{"table", "write", "Voltrak", "/dev/zero"}, "/dev/zero is a device, not a file"},
        {{"run", "/dev/zero"}, "/dev/zero is a device, not a file"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const Result r = onPort(c.args);
        EXPECT_EQ(r.status, 2) << c.says << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Status and message alone would not show a wait, so the time is checked too; 5 s leaves
        // room for starting the process and stays well under kEnds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.says;
    }
    EXPECT_TRUE(commands().empty());
}

TEST_F(CliTool, CtrlCAbortsBeforeTheNextLine)
{
    sim::LineFaults slow;
    // Fifty lines at 200 ms each take at least 10 s, so the signal below falls early in the run.
    slow.replyDelay = 200ms;
    connect(slow);
    QByteArray content;
    for (int i = 0; i < 50; ++i)
        content += "v\n";
    // Started directly, since runCli() returns only after the child has ended and could not send
    // it a signal.
    ChildProcess child(SONDECK_CLI_TOOL,
                       {"--workdir", dir.path().toStdString(), "--port", portPath(), "run", file("long.ccf", content)});
    ASSERT_TRUE(child.started());
    // Waiting for the first reply makes sure that the run is under way when the signal is sent,
    // not still starting up.
    EXPECT_EQ(child.firstLine(kEnds), "[ v ] > 3C12");
    const auto start = std::chrono::steady_clock::now();
    child.signal(SIGINT);
    EXPECT_EQ(child.waitExit(kEnds), 3) << child.errors();
    // Leaves time to finish the exchange in progress, but not the 49 remaining lines, which would
    // need 9.8 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_NE(child.output().find("Processing Aborted\n"), std::string::npos) << child.output();
    EXPECT_LT(commands().size(), 5u);
}

TEST_F(CliTool, UnpluggedMidRunSaysSoOnce)
{
    sim::LineFaults faults;
    // The line is lost near the start, with most of the thirty commands still to come; the last
    // check allows four at most to have arrived.
    faults.unplugAfterReceived = 6;
    connect(faults);
    QByteArray content;
    for (int i = 0; i < 30; ++i)
        content += "v\n";
    const Result r = onPort({"run", file("many.ccf", content)});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.out.ends_with("Processing Aborted\n")) << r.out;
    // The port's own message, once; nothing about time-outs of a line that is gone.
    const std::string lost = "was unplugged";
    // The second search starts one character after the first hit, so any repeat of the message is
    // found.
    const std::size_t first = r.err.find(lost);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(lost, first + 1), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not answered in time"), std::string::npos) << r.err;
    EXPECT_LE(commands().size(), 4u);
}

// --- log ---------------------------------------------------------------------------------------

// The virtual controller's sweep keeps lambda between 0.70 and 1.60.
bool inSweep(const QString& lambda16)
{
    // A count is (lambda - 0.5) x 8192. Text that is not a number becomes 0, which lies outside
    // the range below, so a broken field fails as well.
    const int v = lambda16.toInt();
    // 0.70 gives 1638.4 and 1.60 gives 9011.2; cut to whole numbers and widened by one count for
    // rounding, the accepted range is 1637 to 9012.
    return v >= int((0.70 - 0.5) * 8192) - 1 && v <= int((1.60 - 0.5) * 8192) + 1;
}

TEST_F(CliTool, LogWritesTheRowsOfItsSecondsAndReadsBack)
{
    connect();
    // Both formats run on the same line, so the transcript checked after the loop holds the
    // commands of both.
    for (const bool csv : {true, false}) {
        SCOPED_TRACE(csv ? "csv" : "msl");
        const std::string name = csv ? "drive.txt" : "drive.msl";
        // Items may be given by name or by number: 12 comes back as the column Status. The CSV
        // file is called drive.txt, so its format must come from --format and not from the
        // extension.
        const Result r = onPort({"log", "--seconds", "2", "--rate", "5", "--items", "Lambda-16,Ipx,12", "--format",
                                 csv ? "csv" : "msl", dir.filePath(QString::fromStdString(name)).toStdString()});
        ASSERT_EQ(r.status, 0) << r.err;
        const test::ReadLog log = test::readLogFile(dir.filePath(QString::fromStdString(name)), csv);
        EXPECT_TRUE(log.wellFormed);
        EXPECT_EQ(log.names, (QStringList{"Time", "Lambda-16", "Ipx", "Status"}));
        EXPECT_EQ(log.units, (QStringList{"s", "raw", "raw", "raw"}));
        // 5 a second for 2 s on the start's grid; the one at 0 s comes before
        // any frame and is left out.
        EXPECT_GE(log.rows.size(), 9u);
        // Ten rows are due, at 0.2 s to 2.0 s; one more or less is allowed for timing.
        EXPECT_LE(log.rows.size(), 11u);
        // Below any possible time, so the first row passes and each later one must be strictly
        // after the row before it.
        double last = -1;
        for (const QStringList& row : log.rows) {
            EXPECT_GT(row[0].toDouble(), last);
            last = row[0].toDouble();
            EXPECT_TRUE(inSweep(row[1])) << row[1].toStdString();
            EXPECT_EQ(row[3], QStringLiteral("768"));  // 0300: heater OK
        }
        EXPECT_LE(last, 2.0);
        // A progress line a second: frames, bad checksums, bytes skipped, rows.
        EXPECT_NE(r.out.find("1 s: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" frames, 0 bad, "), std::string::npos) << r.out;
    }
    const Commands sent = commands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "s03e1"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "t1"), sent.end());
}

TEST_F(CliTool, LogTakesTheMeterOnItsOwnPortOnTheSameTimeBase)
{
    connect();
    // A second virtual unit with its own pseudo-terminal, beside the fixture's controller. It is
    // declared before `meterLine`, which uses it and is therefore destroyed first.
    sim::Meter meter;
    // Fixed values make the logged figures exact, where the controller's sweeping lambda can only
    // be checked against a range.
    meter.setFixedReadings(sim::MeterReadings{1.02, -0.02, 299.9, 20.9});
    sim::PtyTransport meterLine(meter);
    std::string error;
    ASSERT_TRUE(meterLine.start(&error)) << error;
    QFile ini(dir.filePath(QStringLiteral("Sondeck.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The meter's lambda is logged doubled: filters and multipliers come
    // from the settings.
    ini.write(("[Data]\r\nMultiplier = 0|0|0|0|0|0|0|0|0|0|0|0|0|2|\r\n[Ports]\r\nCOM9 = " + portPath() +
               "\r\nCOM11 = " + meterLine.slavePath() + "\r\n")
                  .c_str());
    // Closed before the tool starts, so that it finds the whole settings file on disk.
    ini.close();

    // Both ports are given by COM name and looked up in the settings just written. The
    // controller's item and the meter's two end up in the same rows, under one Time column.
    const Result r = tool({"--port", "COM9", "log", "--seconds", "1", "--rate", "10", "--items",
                           "Lambda-16,ETAS Lambda,ETAS Ip", "--etas-port", "COM11",
                           dir.filePath(QStringLiteral("m.csv")).toStdString()});
    ASSERT_EQ(r.status, 0) << r.err;
    const test::ReadLog log = test::readLogFile(dir.filePath(QStringLiteral("m.csv")), true);
    EXPECT_EQ(log.names, (QStringList{"Time", "Lambda-16", "ETAS Lambda", "ETAS Ip"}));
    EXPECT_EQ(log.units, (QStringList{"s", "raw", "lambda", "mA"}));
    ASSERT_GE(log.rows.size(), 5u);
    // 1.02 doubled is 2.040. The multiplier 2 stands at index 13 of the list, counted from 0; the
    // current's multiplier is 0, yet its -0.02 comes out unchanged, so 0 means no scaling.
    EXPECT_EQ(log.rows.back()[2], QStringLiteral("2.040"));
    EXPECT_EQ(log.rows.back()[3], QStringLiteral("-0.0200"));
    meterLine.stop();

    // The meter's port may not be the controller's.
    const Result clash = tool({"--port", "COM9", "log", "--seconds", "1", "--items", "13", "--etas-port", "COM9",
                            dir.filePath(QStringLiteral("c.csv")).toStdString()});
    // A clash of ports is an error in the arguments, so it gives 2 and not the 1 of a port that
    // fails to open.
    EXPECT_EQ(clash.status, 2);
    EXPECT_NE(clash.err.find("ETAS Port conflicts with Main port COM9"), std::string::npos) << clash.err;
}

TEST_F(CliTool, LogRefusesBadItemsAndNeverOverwritesALog)
{
    connect();
    const Result bad = onPort({"log", "--items", "Lambda-17", dir.filePath(QStringLiteral("x.csv")).toStdString()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("Lambda-17 is not a frame item"), std::string::npos) << bad.err;
    // A log of zero seconds is refused as bad input, not taken as an empty log or as one without
    // an end.
    EXPECT_EQ(onPort({"log", "--seconds", "0", dir.filePath(QStringLiteral("x.csv")).toStdString()}).status, 2);

    // The file already exists under the name asked for, so the log must go to the next free one,
    // keep-1.csv, and the run still counts as done.
    const std::string old = file("keep.csv", "precious");
    const Result r = onPort({"log", "--seconds", "1", "--items", "Ipx", old});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("keep-1.csv"), std::string::npos) << r.out;
    // Read back because the printed name alone would not prove that the old content survived.
    QFile kept(QString::fromStdString(old));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("precious"));
}

TEST_F(CliTool, LogFromASilentUnitIsUnitFailure)
{
    // Silent from the start: the port opens, but nothing ever comes back. That is the unit's
    // failure, status 1, not a fault of the arguments.
    sim::LineFaults faults;
    faults.silent = true;
    connect(faults);
    const Result r = onPort({"log", "--seconds", "1", "--items", "Ipx", dir.filePath(QStringLiteral("s.csv")).toStdString()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No data frames came from the unit"), std::string::npos) << r.err;
}

TEST_F(CliTool, LogUntilCtrlCEndsAbortedWithAReadableFile)
{
    connect();
    const QString path = dir.filePath(QStringLiteral("open.msl"));
    // Without --seconds the log has no end of its own; only the signal stops it.
    ChildProcess child(SONDECK_CLI_TOOL, {"--workdir", dir.path().toStdString(), "--port", portPath(), "log", "--items",
                                          "Lambda-16", path.toStdString()});
    ASSERT_TRUE(child.started());
    // Once this line is out the tool has begun to log, so the pause below counts from there and
    // not from the start of the process.
    EXPECT_EQ(child.firstLine(kEnds), "Logging to " + path.toStdString());
    std::this_thread::sleep_for(1200ms);
    child.signal(SIGINT);
    EXPECT_EQ(child.waitExit(kEnds), 3) << child.errors();
    // An interrupted log must still parse as a complete file, so the abort has to close it
    // properly and not just drop it.
    const test::ReadLog log = test::readLogFile(path, false);
    EXPECT_TRUE(log.wellFormed);
    EXPECT_GE(log.rows.size(), 4u);
}

// --- record, replay, log --from -------------------------------------------------------------

TEST_F(CliTool, RecordKeepsTheStreamAndLogFromMakesALogOfIt)
{
    connect();
    // The command below asks only for "drive"; the tool is expected to add the extension.
    const QString path = dir.filePath(QStringLiteral("drive.sdrec"));
    const Result r = onPort({"record", "--seconds", "2", dir.filePath(QStringLiteral("drive")).toStdString()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Recording to " + path.toStdString() + " (unit 3C12)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 s: "), std::string::npos) << r.out;
    QString error;
    const std::optional<Recording> recording = readRecording(path, &error);
    ASSERT_TRUE(recording) << error.toStdString();
    // The reader can also accept a recording that breaks off and notes that here, so success alone
    // does not show that the file is whole.
    EXPECT_TRUE(recording->stoppedEarly.isEmpty()) << recording->stoppedEarly.toStdString();
    EXPECT_EQ(recording->header.value(QStringLiteral("baud")), QStringLiteral("19200"));
    EXPECT_EQ(recording->header.value(QStringLiteral("unit")), QStringLiteral("3C12"));
    EXPECT_EQ(recording->header.value(QStringLiteral("port")), QString::fromStdString(portPath()));
    // At that pace some 130 frames fit into 2 s, so 560 bytes is a low floor that a slow machine
    // still reaches.
    EXPECT_GT(recording->bytes, 28 * 20);  // frames every 15 ms or so for 2 s
    // In microseconds: the 2 s asked for, with a tenth of a second for the stop to take effect.
    EXPECT_LE(recording->durationMicros(), 2'100'000u);

    // The log afterwards, with items chosen now; no port is needed for it.
    line->stop();
    const QString out = dir.filePath(QStringLiteral("drive.csv"));
    const Result log = tool({"log", "--from", path.toStdString(), "--rate", "5", "--items", "Lambda-16,Ipx,12",
                             out.toStdString()});
    ASSERT_EQ(log.status, 0) << log.err;
    const test::ReadLog rows = test::readLogFile(out, true);
    EXPECT_TRUE(rows.wellFormed);
    EXPECT_EQ(rows.names, (QStringList{"Time", "Lambda-16", "Ipx", "Status"}));
    EXPECT_GE(rows.rows.size(), 8u);
    EXPECT_LE(rows.rows.size(), 11u);
    for (const QStringList& row : rows.rows) {
        EXPECT_TRUE(inSweep(row[1])) << row[1].toStdString();
        // The same checks as for the live log: a log made from a recording must carry the same
        // columns and values.
        EXPECT_EQ(row[3], QStringLiteral("768"));
    }

    // Never over the recording: the next free name.
    connect();
    // The full name with its extension is given this time, and the file exists, so the recording
    // goes to drive-1.sdrec.
    const Result again = onPort({"record", "--seconds", "1", path.toStdString()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("drive-1.sdrec"), std::string::npos) << again.out;
    // The first recording must still be there and readable after the second run.
    ASSERT_TRUE(readRecording(path, &error));
}

TEST_F(CliTool, RecordingVerbsRefuseBadInput)
{
    // Named like a recording but holding plain text, so that only the content can give it away.
    const std::string notOne = file("notes.sdrec", "Time\tLambda-16\r\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // The order of the checks matters: x.sdrec does not exist, yet --speed 1000 is what gets
    // reported, and --seconds with --from is refused before the file's content is. A recording
    // that cannot be opened is bad input, status 2, whereas a port that cannot be opened gives 1.
    const Case cases[] = {
        {{"record", "--seconds", "0", "x.sdrec"}, 2, "--seconds needs a whole number"},
        {{"record"}, 2, "record needs a FILE"},
        {{"replay"}, 2, "replay needs a recording"},
        {{"replay", "x.sdrec", "--speed", "1000"}, 2, "--speed needs a number from 0.1 to 100"},
        {{"replay", notOne}, 2, "not a Sondeck recording"},
        {{"log", "--from", notOne, "out.csv"}, 2, "not a Sondeck recording"},
        {{"log", "--from", notOne, "--seconds", "3", "out.csv"}, 2, "--from takes the whole recording"},
        {{"replay", dir.filePath(QStringLiteral("missing.sdrec")).toStdString()}, 2, "Could not open"},
    };
    for (const Case& c : cases) {
        // Called without a port, so each of these complaints must come before the tool needs one.
        const Result r = tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// The bytes a recording holds, with the time of each run.
QByteArray recordedBytes(const Recording& r)
{
    // Joins the payloads in the order of the records and leaves their times out. A serial line
    // does not keep the borders between writes, so the plain sequence of bytes is what a replay
    // can be compared with.
    QByteArray bytes;
    for (const Recording::Record& rec : r.records)
        bytes += r.payload(rec).toByteArray();
    return bytes;
}

// Makes a recording without waiting for real time: each run is stamped `start` plus its offset, so
// 20 runs over 285 ms are written at once. A failure here is only noted and the path is returned
// anyway, so the caller should check that the file reads back.
QString writeRecording(const QString& path, const std::vector<std::pair<std::chrono::milliseconds, QByteArray>>& runs)
{
    RecordingWriter w;
    const auto start = RecordingWriter::Clock::now();
    EXPECT_TRUE(w.open(path, newRecordingHeader(QStringLiteral("COM9"), 19200, {}, {}), start));
    for (const auto& [at, bytes] : runs)
        w.addBytes(start + at, bytes.constData(), std::size_t(bytes.size()), start);
    // Must come before anyone reads the file; its result tells whether everything was written.
    EXPECT_TRUE(w.close());
    return path;
}

TEST_F(CliTool, ReplaySendsTheRecordedBytesInOrderAndCtrlCStopsALoop)
{
    // A bare pseudo-terminal pair instead of the virtual controller: replay plays the unit's part,
    // so the test itself sits at the other end and reads.
    test::PtyPair device;
    ASSERT_TRUE(device.ok()) << device.error().toStdString();
    std::vector<std::pair<std::chrono::milliseconds, QByteArray>> runs;
    // Twenty short runs, 15 ms apart, each with its own number, so a lost, doubled or swapped run
    // changes the text. Together they are 170 bytes: ten of 8 and ten of 9.
    for (int i = 0; i < 20; ++i)
        runs.push_back({std::chrono::milliseconds(15 * i), QByteArray("frame ") + QByteArray::number(i) + '\n'});
    const QString path = writeRecording(dir.filePath(QStringLiteral("bench.sdrec")), runs);
    QString error;
    const auto recording = readRecording(path, &error);
    ASSERT_TRUE(recording) << error.toStdString();

    // Here --port follows the verb, while onPort() puts it in front; both places are accepted. At
    // double speed the 285 ms take about 143 ms.
    const Result r = tool({"replay", path.toStdString(), "--port", device.slavePath().toStdString(), "--speed", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Playing bench.sdrec"), std::string::npos) << r.out;
    // The tool has already ended; its bytes wait in the pseudo-terminal until they are read here.
    EXPECT_EQ(device.readUntilQuiet(300ms), recordedBytes(*recording));

    // --loop plays until Ctrl+C, which ends it at once as aborted.
    ChildProcess child(SONDECK_CLI_TOOL, {"--workdir", dir.path().toStdString(), "replay", path.toStdString(),
                                          "--port", device.slavePath().toStdString(), "--loop"});
    ASSERT_TRUE(child.started());
    // Asking for twice the length forces a second pass: a tool that ignored --loop would deliver
    // only half before the 5 s are over.
    const QByteArray twice = device.read(int(recording->bytes * 2), 5s);
    EXPECT_EQ(twice, recordedBytes(*recording) + recordedBytes(*recording));
    child.signal(SIGINT);
    EXPECT_EQ(child.waitExit(kEnds), 3) << child.errors();
}

}  // namespace

// --- table ----------------------------------------------------------------------------------

namespace {

// The unit's memory belongs to the line's thread while it runs.
int unitCount(sim::PtyTransport& line, const sim::Controller& c, int entry)
{
    // Entry n lies at 0x7A + 2n, low byte first, and the shift binds tighter than the OR. Entry
    // 10, for example, is the bytes at 8E and 8F. withUnit() gives access while the line is
    // running, so the test need not stop it.
    return line.withUnit([&] { return c.ee()[0x7A + 2 * entry] | c.ee()[0x7A + 2 * entry + 1] << 8; });
}

}  // namespace

TEST_F(CliTool, TableWriteThenReadRoundTrips)
{
    connect();
    // The counts run from 100 to 3940 (100 + 64 x 60), so both bytes of an entry are put to use
    // and full scale, 4095, is not exceeded.
    const Result w = onPort({"table", "write", "Voltrak", file("in.ipx", test::ipxOf(100, 60))});
    ASSERT_EQ(w.status, 0) << w.err;
    // 65 entries of two bytes make the 130, starting at the address unitCount() uses.
    EXPECT_NE(w.out.find("Table written and verified: 130 bytes at 007A"), std::string::npos) << w.out;
    for (int i = 0; i < 65; ++i)
        ASSERT_EQ(unitCount(*line, controller, i), 100 + i * 60) << i;

    const std::string out = dir.filePath(QStringLiteral("now.ipx")).toStdString();
    // The pin is given in lower case here and is still found; the file's heading has its proper
    // spelling.
    const Result r = onPort({"table", "read", "voltrak", out});
    ASSERT_EQ(r.status, 0) << r.err;
    QFile f(QString::fromStdString(out));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("!Voltrak table read from")) << text.left(60).toStdString();
    // The two headings differ, so both are cut off: the tool's up to its first line end, the
    // input's by its 13 characters ("!test table" is 11, plus CR and LF). The counts must then
    // match byte for byte.
    EXPECT_EQ(text.mid(text.indexOf("\r\n") + 2), test::ipxOf(100, 60).mid(13));

    const Result toStdout = onPort({"table", "read", "Voltrak"});
    EXPECT_EQ(toStdout.status, 0);
    // On standard output the lines end in a plain newline, where the file has CR and LF.
    EXPECT_NE(toStdout.out.find("\n100\n160\n"), std::string::npos);
}

TEST_F(CliTool, TableWriteOfTheLinearPoints)
{
    connect();
    const Result w = onPort({"table", "write", "Voltrak", "--linear"});
    ASSERT_EQ(w.status, 0) << w.err;
    // Default points: 9 AFR 0 V .. 19 AFR 5 V, 0.5 V per AFR. Entry 0 is
    // lambda 0.63726 x 14.7 = 9.3677 AFR: 0.1839 V, count 150.6 -> 151; the
    // lean end is held at full scale.
    EXPECT_EQ(unitCount(*line, controller, 0), 151);
    EXPECT_EQ(unitCount(*line, controller, 64), 4095);
    // 20.5 AFR would be (20.5 - 9) x 0.5 = 5.75 V, above the 5 V end, so the hold already applies
    // well before the last entry.
    EXPECT_EQ(unitCount(*line, controller, 40), 4095);  // lambda 1.39 = 20.5 AFR
}

TEST_F(CliTool, TableExitStatusTellsWhatWentWrong)
{
    // Address 8E, the low byte of entry 10, will not take a new value. Set before connect(), as
    // the line's thread uses the controller afterwards.
    controller.faults().stuckEeAddress = 0x7A + 20;
    connect();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const std::string good = file("good.ipx", test::ipxOf(0, 63));
    // Everything here can be judged from the arguments and the file alone. In short.ipx two
    // numbers are read before the x, hence "Read 2"; bin.ipx has its length given because its
    // first byte is zero.
    const Case cases[] = {
        {{"table"}, 2, "usage: table"},
        {{"table", "erase", "Voltrak"}, 2, "usage: table"},
        {{"table", "write", "Voltrak"}, 2, "usage: table"},
        {{"table", "write", "Nothing", good}, 2, "is not an output pin"},
        {{"table", "write", "Voltrak", file("short.ipx", "1\r\n2\r\nx\r\n")}, 2,
         "Expecting 65 table entries, Read 2"},
        {{"table", "write", "Voltrak", file("bin.ipx", QByteArray("\0\1\2", 3))}, 2, "binary data"},
    };
    for (const Case& c : cases) {
        const Result r = onPort(c.args);
        EXPECT_EQ(r.status, c.status) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_TRUE(commands().empty());  // bad input sends nothing

    // Runs last, as it is the first command here that may reach the unit. The arguments are good,
    // so the failure is the unit's, status 1, and the message has to name the exact entry: 10, at
    // 7A + 20 = 8E.
    const Result stuck = onPort({"table", "write", "Voltrak", good});
    EXPECT_EQ(stuck.status, 1);
    EXPECT_NE(stuck.err.find("Write failed at entry 10, address 008E"), std::string::npos) << stuck.err;
}

TEST_F(CliTool, AFailedTableReadLeavesTheFileAsItWas)
{
    // A silent unit is refused before the table; a line lost in the middle
    // of it stops the read.
    sim::LineFaults silent;
    silent.silent = true;
    sim::LineFaults unplugged;
    unplugged.unplugAfterSent = 300;
    const struct {
        sim::LineFaults faults;
        const char* says;
    } cases[] = {
        {silent, "No unit answered: nothing was read or written"},
        {unplugged, "Read failed at entry "},
    };
    for (const auto& c : cases) {
        // A new line for each case, so its count of bytes sent starts afresh and the first case's
        // silence does not carry over.
        connect(c.faults);
        // Written anew each time, so the second case does not depend on what the first one left.
        const std::string out = file("keep.ipx", "old\r\n");
        const Result r = onPort({"table", "read", "Voltrak", out});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        QFile f(QString::fromStdString(out));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The old text must survive even when part of the table had already arrived, so the output
        // file may be replaced only after the whole read has succeeded.
        EXPECT_EQ(f.readAll(), QByteArray("old\r\n"));
    }
}
