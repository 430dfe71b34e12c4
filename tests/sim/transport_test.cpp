// The pseudo-terminal transport: the line's timing and faults, the
// transcript and the stable link, seen from a raw client.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "sim/controller.h"
#include "tests/sim/sim_line.h"

namespace sondeck::sim::test {
namespace {

namespace fs = std::filesystem;

// What the controller sends for one "v": echo and reply, 11 bytes.
const std::string kVersionAnswer = "v\r\n> 3C12\r\n";

// A byte takes ten bit times on the line: 10 / 1200 s is 8,333,333 ns. Fractions are cut off, not
// rounded, as 38400 baud shows: 260,416.67 ns becomes 260,416. Speed 0 means a line without
// pacing.
TEST(LineTiming, ByteTimesOfTheSupportedSpeeds)
{
    EXPECT_EQ(byteTime(0), Clock::duration::zero());
    EXPECT_EQ(byteTime(1200), std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(8'333'333)));
    EXPECT_EQ(byteTime(19200), std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(520'833)));
    EXPECT_EQ(byteTime(38400), std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(260'416)));
    EXPECT_TRUE(isSupportedBaud(1200));
    EXPECT_FALSE(isSupportedBaud(9600));
}

TEST(LineTiming, PacedLineTakesTheTimeOfARealOne)
{
    Controller controller;
    SimLine line(controller, lineWith([](LineFaults& f) { f.baud = 1200; }));
    ASSERT_TRUE(line.ok()) << line.error();
    // Three CAL lines: 3 x 41 bytes out, 3 x 3 bytes in; at 1200 baud that
    // is over a second. The bound is a lower one, so load cannot break it.
    const auto start = std::chrono::steady_clock::now();
    line.client->write("t0\rt0\rt0\r");
    const std::string answer = line.client->readLines(3, 10s);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer.size(), 3u * 41);
    // The 123 bytes of the answer alone need 123 x 8.33 ms, about 1025 ms, so 900 ms leaves some
    // room below the true time and still fails on an unpaced line.
    EXPECT_GE(took, 900ms);
}

TEST(LineTiming, StreamFasterThanASlowLineDoesNotHoldRepliesBack)
{
    // At 1200 baud a frame takes 233 ms on the line, more than the 100 ms
    // between frames: the unit skips frames rather than queueing them, so
    // the answer to "tf" follows at most the frame already on the line.
    Controller controller;
    SimLine line(controller, lineWith([](LineFaults& f) { f.baud = 1200; }));
    ASSERT_TRUE(line.ok()) << line.error();
    line.client->write("t1\r");
    EXPECT_GE(line.client->readFor(1500ms).size(), kFrameSize) << "frames stream";
    line.client->write("tf\r");
    const std::string answer = "tf\r\n> OK\r\n";
    // Frame bytes may come before the answer, so this looks for the whole answer and keeps what
    // arrived ahead of it; the length of that part is what gets measured.
    const std::string got = line.client->readUntil(answer, 10s);
    ASSERT_TRUE(got.ends_with(answer));
    // Two frames are 56 bytes, under half a second of line time. Had frames been queued, 1.5 s of
    // streaming would have produced about 15 while the line carried about 6, and the rest would
    // stand before the answer.
    EXPECT_LE(got.size() - answer.size(), 2 * kFrameSize) << "bytes that waited before the answer";
}

// The speed is checked when the transport starts, not when it is constructed, so the error comes
// through start().
TEST(LineTiming, UnsupportedSpeedIsRefused)
{
    Controller controller;
    PtyTransport transport(controller, lineWith([](LineFaults& f) { f.baud = 9600; }));
    std::string error;
    EXPECT_FALSE(transport.start(&error));
    EXPECT_NE(error.find("9600"), std::string::npos) << error;
}

// Positions count from 1 and run on across answers: the first answer is bytes 1 to 11, the second
// starts at 12. Dropping every 3rd byte takes 3, 6 and 9 ('\n', '3', '2') from the first and 12,
// 15, 18 and 21 ('v', '>', 'C', '\r') from the second.
TEST(LineFaults, DropAndCorruptOutgoingBytes)
{
    struct Case {
        const char* name;
        TransportOptions options;
        std::string first;   // the first "v" answer as it arrives
        std::string second;  // the second: positions go on counting
    };
    // Corruption flips the mask's bits, by default the lowest: '>' (0x3E) becomes '?' (0x3F). With
    // mask 0x20, '3' (0x33) becomes 0x13. That literal is split after \x13 because a hex escape
    // would otherwise take in the "C12" behind it.
    const std::vector<Case> cases = {
        {"drop every 3rd", lineWith([](LineFaults& f) { f.dropEvery = 3; }), "v\r> C1\r\n", "\r\n 312\n"},
        {"drop at 1 and 4", lineWith([](LineFaults& f) { f.dropAt = {1, 4}; }), "\r\n 3C12\r\n", kVersionAnswer},
        {"drop at 12", lineWith([](LineFaults& f) { f.dropAt = {12}; }), kVersionAnswer, "\r\n> 3C12\r\n"},
        {"corrupt every 4th", lineWith([](LineFaults& f) { f.corruptEvery = 4; }), "v\r\n? 3C02\r\n", "w\r\n>!3C13\r\n"},
        {"corrupt at 6 with mask", lineWith([](LineFaults& f) {
             f.corruptAt = {6};
             f.corruptMask = 0x20;
         }), "v\r\n> \x13" "C12\r\n", kVersionAnswer},
    };
    for (const auto& c : cases) {
        // A new unit and line for every case, so that positions start again at 1.
        Controller controller;
        SimLine line(controller, c.options);
        ASSERT_TRUE(line.ok()) << line.error();
        line.client->write("v\r");
        // Reads exactly the bytes expected, so the second "v" goes out only after the first answer
        // is complete. Surplus bytes would turn up in the next read or in the final check.
        EXPECT_EQ(line.client->read(c.first.size(), kArrives), c.first) << c.name;
        line.client->write("v\r");
        EXPECT_EQ(line.client->read(c.second.size(), kArrives), c.second) << c.name;
        EXPECT_EQ(line.client->readFor(100ms), "") << c.name << ": nothing more";
    }
}

TEST(LineFaults, SilentLineReceivesButAnswersNothing)
{
    Controller controller;
    SimLine line(controller, lineWith([](LineFaults& f) { f.silent = true; }));
    ASSERT_TRUE(line.ok()) << line.error();
    line.client->write("v\r");
    // Proves that the command reached the unit; without this the silence below could just mean
    // that nothing had arrived yet.
    EXPECT_TRUE(line.transport.transcript().waitForCommand("v", kArrives));
    EXPECT_EQ(line.client->readFor(300ms), "");

    // Faults can be changed while the line runs. The exact match shows that the answer suppressed
    // earlier is lost, not held back and delivered now.
    line.transport.setFaults({});
    EXPECT_EQ(line.exchange("v"), kVersionAnswer);
}

TEST(LineFaults, DelayedRepliesKeepTheirOrder)
{
    Controller controller;
    SimLine line(controller, lineWith([](LineFaults& f) { f.replyDelay = 300ms; }));
    ASSERT_TRUE(line.ok()) << line.error();
    const auto start = std::chrono::steady_clock::now();
    line.client->write("v\rg3B\r");
    // The first byte is read alone to time the start of the reply, then put back in front of the
    // four lines that make up both answers.
    const std::string first = line.client->read(1, kArrives);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(first + line.client->readLines(4, kArrives), kVersionAnswer + "g3B\r\n> 3B24\r\n");
}

TEST(LineFaults, UnplugAfterSentBytesHangsUpTheClient)
{
    Controller controller;
    SimLine line(controller, lineWith([](LineFaults& f) { f.unplugAfterSent = 5; }));
    ASSERT_TRUE(line.ok()) << line.error();
    line.client->write("v\r");
    // The read has to come before the check on hungUp(), since the client notices the hang-up only
    // while reading. It ends early once the line is gone.
    EXPECT_EQ(line.client->readFor(1s).substr(0, 5), "v\r\n> ");
    EXPECT_TRUE(line.client->hungUp()) << "the client sees EOF or EIO";
    EXPECT_TRUE(line.transport.unplugged());
    EXPECT_EQ(line.transport.transcript().sentBytes(), "v\r\n> ");
}

TEST(LineFaults, UnplugAfterReceivedBytesHangsUpTheClient)
{
    Controller controller;
    SimLine line(controller, lineWith([](LineFaults& f) { f.unplugAfterReceived = 3; }));
    ASSERT_TRUE(line.ok()) << line.error();
    // Four bytes are written and the third one pulls the cable, so the final '\r' never reaches
    // the transcript.
    line.client->write("v\rv\r");
    // The result does not matter; the read is there so that the client sees the hang-up.
    line.client->readFor(1s);
    EXPECT_TRUE(line.client->hungUp());
    EXPECT_EQ(line.transport.transcript().receivedBytes(), "v\rv");
    EXPECT_FALSE(line.client->write("v\r")) << "writing to a pulled cable fails";
}

TEST(Transcript, RecordsCommandsFramesAndBytesWithTimes)
{
    Controller controller;
    SimLine line(controller);
    ASSERT_TRUE(line.ok()) << line.error();
    // A frame whose last bytes are printable, then commands: the frame's
    // bytes must not stick to the command after it.
    std::string frame = "\x5A\xA5\x07";
    for (int i = 0; i < 24; ++i)
        frame.push_back(static_cast<char>(0xAA));
    frame.push_back('A');
    // 'Z' is 0x5A, the same as the frame's first byte, so the frame has to be found behind a false
    // start. 'A' ends the frame and must not turn "v" into "Av". "garbage" is cut off by the
    // control byte after it and never becomes a command.
    line.client->write("Z" + frame + "v\rs3B01\r\x01garbage\x02g3B\r");
    const auto& transcript = line.transport.transcript();
    // Waits for the last command of the write; once it is recorded, everything sent before it is
    // too, and the checks below can't run early.
    const auto found = transcript.waitForCommand("g3B", kArrives);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->index, 2u);
    EXPECT_EQ(transcript.commandTexts(), (std::vector<std::string>{"v", "s3B01", "g3B"}));
    ASSERT_EQ(transcript.frames().size(), 1u);
    EXPECT_EQ(transcript.frames()[0].bytes, frame);
    // 1 + 28 + 2 + 6 + 9 + 4 = 50 bytes: every byte received counts, including those that belong
    // to no command or frame.
    EXPECT_EQ(transcript.receivedCount(), 1 + frame.size() + 2 + 6 + 9 + 4);
    EXPECT_FALSE(transcript.waitForCommand("v", 50ms, 1)) << "the only v came before index 1";

    const auto before = transcript.commands().back().at;
    std::string answers = line.client->readFor(50ms);
    line.client->write("v\r");
    // The last argument is the lowest index to accept. Commands 0 to 2 are already recorded, so 3
    // skips the first "v" and waits for the new one.
    const auto again = transcript.waitForCommand("v", kArrives, 3);
    ASSERT_TRUE(again);
    EXPECT_GT(again->at, before);
    answers += line.client->readUntil(kVersionAnswer, kArrives);
    EXPECT_TRUE(answers.ends_with(kVersionAnswer));
    EXPECT_NE(answers.find("s3B01\r\n> 3B01\r\n"), std::string::npos);
    // Lets the record reach the count the client has read before the two are compared byte for
    // byte.
    EXPECT_TRUE(transcript.waitForSent(answers.size(), kArrives));
    EXPECT_EQ(transcript.sentBytes(), answers) << "every byte sent is recorded";
}

// The cap applies to commands and bytes separately: of three commands "b" and "c" stay, of six
// bytes the last two. Indexes and totals are not renumbered, so "b" keeps index 1 and the count
// stays 6. Times are relative to the origin given to restart().
TEST(Transcript, CapKeepsTheNewestEntries)
{
    Transcript transcript(2);
    const auto origin = Clock::now();
    transcript.restart(origin);
    for (char c : std::string("a\rb\rc\r"))
        transcript.recordReceived(static_cast<uint8_t>(c), origin + 1ms);
    EXPECT_EQ(transcript.commandTexts(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(transcript.commands().front().index, 1u);
    EXPECT_EQ(transcript.receivedBytes(), "c\r");
    EXPECT_EQ(transcript.receivedCount(), 6u);
    EXPECT_EQ(transcript.received().front().at, 1ms);
}

// The link is made in a directory of the test's own, so its name can't clash with a link of
// another run.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "sondeck-sim-link-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(LinkTest, StableLinkPointsAtTheSlaveAndGoesAwayOnStop)
{
    Controller controller;
    const fs::path link = dir / "ttyVirtual";
    fs::create_symlink("/nonexistent/old", link);  // an old link is replaced
    {
        TransportOptions options;
        options.linkPath = link.string();
        SimLine line(controller, options);
        ASSERT_TRUE(line.ok()) << line.error();
        EXPECT_EQ(fs::read_symlink(link).string(), line.transport.slavePath());
        PtyClient byLink(link.string());
        ASSERT_TRUE(byLink.ok()) << byLink.error();
        // The line's own client has the same terminal open but does not read here; a second reader
        // could take part of the answer.
        byLink.write("v\r");
        EXPECT_EQ(byLink.readLines(2, kArrives), kVersionAnswer);
    }
    // Leaving the block destroyed the line, which stops the transport. The link itself is checked,
    // because one left dangling would look absent if it were followed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// Only a symbolic link may be replaced. A regular file at that path makes start() fail and keeps
// its content.
TEST_F(LinkTest, RefusesToReplaceAFile)
{
    const fs::path file = dir / "notes.txt";
    std::ofstream(file) << "keep me";
    Controller controller;
    TransportOptions options;
    options.linkPath = file.string();
    PtyTransport transport(controller, options);
    std::string error;
    EXPECT_FALSE(transport.start(&error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    std::ifstream in(file);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
}

// "w" keeps the unit busy for 60 s, yet "t1" is still recorded, since receiving goes on meanwhile.
// stop() must not sit out that minute. It is called twice here and once more by the SimLine
// destructor, so repeating it has to be harmless.
TEST(Transport, StopsPromptlyWhileTheUnitIsBusyAndCanBeStoppedTwice)
{
    Controller controller;
    controller.options().permanentWriteTime = 60s;
    auto line = std::make_unique<SimLine>(controller);
    ASSERT_TRUE(line->ok()) << line->error();
    line->client->write("w\rt1\r");
    ASSERT_TRUE(line->transport.transcript().waitForCommand("t1", kArrives));
    line->transport.stop();
    EXPECT_FALSE(line->transport.running());
    line->transport.stop();
}

}  // namespace
}  // namespace sondeck::sim::test
