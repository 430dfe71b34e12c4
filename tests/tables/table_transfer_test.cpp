// Table transfer end to end: the program's SerialPort and ControllerLink talk
// to the virtual controller over a pseudo-terminal; what the unit holds is
// read from its EE memory afterwards.
#include <gtest/gtest.h>

#include "tests/tables/qstring_print.h"

#include <QStringList>

#include <chrono>
#include <memory>

#include "link/frame_builder.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"
#include "tables/table_transfer.h"
#include "tests/link/link_test_support.h"
#include "tests/support/recording_report.h"

using namespace sondeck;
using namespace sondeck::test;
using namespace std::chrono_literals;

namespace {

// Runs real transfers against a simulated unit and compares three things: the worker's result, the
// unit's memory and the commands that went over the line. The fixture builds the port and link;
// connect() starts the virtual line, with faults if asked, and opens the port on it; transfer()
// runs one worker to its end. Faults on the line and a stuck memory byte show which errors are
// retried and which stop the transfer. Memory and unit faults are set up before connect(), as the
// line's thread uses the controller from then on.
constexpr uint16_t kTable = 0x007A;

// The counts run from 4095 at entry 0 down to 4095 - 64 * 61 = 191 at entry 64, so they stay
// within 12 bits. Entry 10 is 3485, hex 0D9D.
std::array<int, kGridPoints> rampCounts()
{
    std::array<int, kGridPoints> counts{};
    for (int i = 0; i < kGridPoints; ++i)
        counts[size_t(i)] = 4095 - i * 61;  // falling, both bytes change
    return counts;
}

class TableTransferRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        port = std::make_unique<SerialPort>();
        link = std::make_unique<ControllerLink>(*port, frames);
    }
    // The link goes first because it was built on the port. The line is stopped last, and only if
    // the test called connect().
    void TearDown() override
    {
        link.reset();
        port.reset();
        if (line)
            line->stop();
    }
    // A failed ASSERT here returns from connect() alone; the calling test has a failure recorded
    // but runs on.
    void connect(sim::LineFaults faults = {})
    {
        sim::TransportOptions options;
        options.faults = faults;
        line = std::make_unique<sim::PtyTransport>(controller, options);
        std::string error;
        ASSERT_TRUE(line->start(&error)) << error;
        ASSERT_TRUE(port->openDevice(QString::fromStdString(line->slavePath()), QStringLiteral("COM3"), false));
    }
    // Waits for the worker, so hooks may capture the caller's local variables. start() returns
    // true even when the transfer is then refused for lack of a port or a free link; the reason is
    // in lastResult().
    TableTransferResult transfer(TransferDirection direction, TableTransferHooks hooks = {},
                                 std::array<int, kGridPoints> counts = rampCounts())
    {
        TableTransferRequest request;
        request.direction = direction;
        request.tableAddress = kTable;
        request.counts = counts;
        TableTransferWorker worker(*link, report);
        EXPECT_TRUE(worker.start(request, std::move(hooks)));
        worker.wait();
        return worker.lastResult();
    }
    // The unit's memory belongs to the line's thread while it runs.
    int unitEntry(int i) const
    {
        // The low byte comes first, the high byte at the next address: entry 10 is read from 0x8E
        // and 0x8F. The shift binds tighter than the "|".
        const auto entry = [&] {
            const auto ee = controller.ee();
            return ee[kTable + 2 * i] | ee[kTable + 2 * i + 1] << 8;
        };
        // Before connect() no other thread uses the memory, so it is read directly; afterwards the
        // read goes through the line.
        return line ? line->withUnit(entry) : entry();
    }
    std::array<int, kGridPoints> unitTable() const
    {
        std::array<int, kGridPoints> t{};
        for (int i = 0; i < kGridPoints; ++i)
            t[size_t(i)] = unitEntry(i);
        return t;
    }

    // Members are destroyed in reverse order, so the line goes before the controller it works on.
    sim::Controller controller;
    FrameBuilder frames;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<ControllerLink> link;
    RecordingReport report;
    std::unique_ptr<sim::PtyTransport> line;
};

TEST_F(TableTransferRun, WriteThenReadGivesTheTableBack)
{
    connect();
    const uint8_t below = controller.ee()[kTable - 1];
    const uint8_t above = controller.ee()[kTable + 130];
    const TableTransferResult written = transfer(TransferDirection::Write);
    ASSERT_TRUE(written.done()) << written.message.toStdString();
    EXPECT_EQ(written.entriesDone, 65);
    EXPECT_EQ(unitTable(), rampCounts());  // the 130 bytes at 007A..00FB
    EXPECT_EQ(controller.ee()[kTable - 1], below);  // nothing outside the table touched
    EXPECT_EQ(controller.ee()[kTable + 130], above);
    EXPECT_TRUE(report.plainStatus().contains(QStringLiteral("1:Write EE memory")));
    EXPECT_EQ(report.plainStatus().last(), QStringLiteral("0:Table written and verified: 130 bytes at 007A"));
    EXPECT_EQ(report.progressDone().front(), 0);
    // A write reports the index of the entry, 0 to 64.
    EXPECT_EQ(report.progressDone().back(), 64);

    std::vector<std::pair<int, int>> seen;
    TableTransferHooks hooks;
    hooks.entryRead = [&](int i, int count) { seen.emplace_back(i, count); };
    const TableTransferResult read = transfer(TransferDirection::Read, hooks);
    ASSERT_TRUE(read.done()) << read.message.toStdString();
    EXPECT_EQ(read.counts, rampCounts());
    // The hook is called once for each entry, with its index and the assembled 12-bit count, not
    // once for each byte.
    ASSERT_EQ(seen.size(), 65u);
    EXPECT_EQ(seen[10], std::make_pair(10, rampCounts()[10]));
    EXPECT_EQ(report.progressDone().back(), 1);  // a read counts down
    // The report collects over both transfers: one true and false pair for the write, one for the
    // read.
    EXPECT_EQ(report.runningChanges(), (std::vector<bool>{true, false, true, false}));
}

TEST_F(TableTransferRun, ReadTakesLowByteFirst)
{
    controller.ee()[kTable] = 0xBC;
    controller.ee()[kTable + 1] = 0x0A;
    connect();
    const TableTransferResult read = transfer(TransferDirection::Read);
    ASSERT_TRUE(read.done());
    EXPECT_EQ(read.counts[0], 0x0ABC);
}

// A fault the retries get past: the table arrives whole.
struct RecoverCase {
    const char* name;
    TransferDirection direction;
    sim::LineFaults faults;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class TableTransferRecovers : public TableTransferRun, public ::testing::WithParamInterface<RecoverCase> {};

TEST_P(TableTransferRecovers, RetriesAndEndsWhole)
{
    connect(GetParam().faults);
    const TableTransferResult r = transfer(GetParam().direction);
    ASSERT_TRUE(r.done()) << r.message.toStdString();
    // After a write the unit must hold the ramp. After a read, the counts received must equal what
    // the unit holds, whatever that is.
    EXPECT_EQ(unitTable(), GetParam().direction == TransferDirection::Write ? rampCounts() : r.counts);
}

sim::LineFaults corruptAt(std::vector<std::size_t> at)
{
    sim::LineFaults f;
    f.corruptAt = std::move(at);
    f.corruptMask = 0x04;  // a hex digit becomes another one
    return f;
}
sim::LineFaults dropAt(std::vector<std::size_t> at)
{
    sim::LineFaults f;
    f.dropAt = std::move(at);
    return f;
}

// Each exchange of "a007A" sends 7 echo bytes and 8 reply bytes ("> 7AFF\r\n");
// byte 13 is the reply's last value digit.
INSTANTIATE_TEST_SUITE_P(
    Faults, TableTransferRecovers,
    ::testing::Values(RecoverCase{"write_corrupted_read_back", TransferDirection::Write, corruptAt({17 + 13, 400})},
                      RecoverCase{"write_dropped_reply_byte", TransferDirection::Write, dropAt({20, 333})},
                      RecoverCase{"read_corrupted_address", TransferDirection::Read, corruptAt({10, 151})},
                      RecoverCase{"read_dropped_line_end", TransferDirection::Read, dropAt({15})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TableTransferRun, AByteThatWillNotTakeStopsTheWriteAndSaysWhere)
{
    controller.faults().stuckEeAddress = kTable + 20;  // entry 10's low byte
    // Read before connect(), to compare with after the failed write.
    const int oldEntry11 = unitEntry(11);
    connect();
    const TableTransferResult r = transfer(TransferDirection::Write);
    EXPECT_EQ(r.outcome, TableTransferResult::Outcome::Failed);
    EXPECT_EQ(r.failedEntry, 10);
    // Entry 10 starts at 0x7A + 2 * 10 = 0x8E.
    EXPECT_EQ(r.failedAddress, 0x008E);
    // Entries 0 to 9 are complete; the failed one is not counted.
    EXPECT_EQ(r.entriesDone, 10);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Write failed at entry 10, address 008E: read back $")))
        << r.message.toStdString();
    EXPECT_TRUE(r.message.endsWith(QStringLiteral("(3 tries)"))) << r.message.toStdString();
    EXPECT_EQ(report.highlightedStatus().last(), QStringLiteral("0:") + r.message);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(unitEntry(i), rampCounts()[size_t(i)]) << i;
    EXPECT_EQ(unitEntry(11), oldEntry11);
    // Tried three times, each write read back; nothing after it was sent.
    const auto commands = line->transcript().commandTexts();
    // The command is "e", the address and the byte: the low byte of entry 10, 3485 or 0D9D, is 9D.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), std::string("e008E9D")), 3);
    // The last command is the read-back of the third try, so not even the entry's high byte at
    // 008F was sent.
    EXPECT_EQ(commands.back(), "a008E");
}

TEST_F(TableTransferRun, AUnitThatStopsAnsweringStopsTheReadInsteadOfFillingZeros)
{
    sim::LineFaults faults;
    faults.silent = true;
    connect(faults);
    const auto start = std::chrono::steady_clock::now();
    const TableTransferResult r = transfer(TransferDirection::Read);
    const auto took = std::chrono::steady_clock::now() - start;
    // The unit is asked what it is before any table byte.
    EXPECT_EQ(r.outcome, TableTransferResult::Outcome::WrongUnit);
    // -1 because the transfer ended before it reached an entry.
    EXPECT_EQ(r.failedEntry, -1);
    EXPECT_EQ(r.entriesDone, 0);
    EXPECT_EQ(r.message, QStringLiteral("No unit answered: nothing was read or written"));
    EXPECT_LT(took, 3s);  // one version query, not 130 time-outs
    const auto commands = line->transcript().commandTexts();
    // Commands starting with "a" read a memory byte, and none may have been sent.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c[0] == 'a'; }), 0);
}

TEST_F(TableTransferRun, AnUnpluggedLineStopsAtOnce)
{
    sim::LineFaults faults;
    // Two version replies (11 bytes each) and "i01" (13: no data file
    // here names the unit), then two reads of 15 bytes for each table byte:
    // inside entry 10's first read.
    faults.unplugAfterSent = 2 * 11 + 13 + 4 * 15 * 10 + 5;
    connect(faults);
    const auto start = std::chrono::steady_clock::now();
    const TableTransferResult r = transfer(TransferDirection::Read);
    const auto took = std::chrono::steady_clock::now() - start;
    // Losing the port during a transfer is a failure with an entry number, unlike NoPort, which is
    // the outcome when no port was open at the start.
    EXPECT_EQ(r.outcome, TableTransferResult::Outcome::Failed);
    // Entry 10, or one before it when a reply slowed past its time-out on a
    // busy machine cost a read more.
    EXPECT_TRUE(r.failedEntry == 10 || r.failedEntry == 9) << r.failedEntry;
    EXPECT_TRUE(r.message.endsWith(QStringLiteral("the port was lost"))) << r.message.toStdString();
    EXPECT_LT(took, 2s);
}

TEST_F(TableTransferRun, AbortStopsAfterTheEntryInProgress)
{
    connect();
    const auto before = unitTable();
    TableTransferWorker worker(*link, report);
    TableTransferRequest request;
    // Starts as true so that the check below also fails if the hook never ran.
    bool secondStarted = true;
    TableTransferHooks hooks;
    // The hook holds references to the worker, the request and the flag, so these must live until
    // wait() returns. The request is filled in below, but before start(), so the hook finds it
    // complete.
    hooks.entryStarted = [&](int i) {
        if (i == 5)
            secondStarted = worker.start(request);  // one transfer at a time
        // The abort is asked for as entry 10 starts; that entry is still written whole, so no
        // entry is left with one old and one new byte.
        if (i == 10)
            worker.requestAbort();
    };
    request.direction = TransferDirection::Write;
    request.tableAddress = kTable;
    request.counts = rampCounts();
    ASSERT_TRUE(worker.start(request, hooks));
    worker.wait();
    const TableTransferResult r = worker.lastResult();
    EXPECT_FALSE(secondStarted);
    EXPECT_EQ(r.outcome, TableTransferResult::Outcome::Aborted);
    // Entries 0 to 10 make 11.
    EXPECT_EQ(r.entriesDone, 11);
    EXPECT_EQ(report.highlightedStatus().last(), QStringLiteral("0:Read/Write ABORTed"));
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(unitEntry(i), rampCounts()[size_t(i)]) << i;
    for (int i = 11; i < kGridPoints; ++i)
        EXPECT_EQ(unitEntry(i), before[size_t(i)]) << i;
}

TEST_F(TableTransferRun, NeedsAnOpenPortAndAFreeLink)
{
    // No connect() yet, so the port is closed and the user gets a message box.
    TableTransferResult r = transfer(TransferDirection::Write);
    EXPECT_EQ(r.outcome, TableTransferResult::Outcome::NoPort);
    EXPECT_EQ(report.boxes(), QStringList{kTransferNeedsPort});

    connect();
    // The lease is held to the end of the test, which keeps the link busy during the transfer. Its
    // name appears in the refusal, so the user learns what is using the link.
    const auto lease = link->acquire(QStringLiteral("Calibration"));
    ASSERT_TRUE(lease);
    r = transfer(TransferDirection::Write);
    EXPECT_EQ(r.outcome, TableTransferResult::Outcome::LinkBusy);
    EXPECT_TRUE(r.message.contains(QStringLiteral("Calibration")));
    // The refusal comes before anything is sent, even the query for the unit's version.
    EXPECT_TRUE(line->transcript().commandTexts().empty());
}

}  // namespace
