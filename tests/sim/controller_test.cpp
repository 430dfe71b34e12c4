// The virtual controller, end to end through its pseudo-terminal: the byte
// level answers the program relies on.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "sim/controller.h"
#include "tests/sim/sim_line.h"

namespace sondeck::sim::test {
namespace {

// Word k of a CAL line: characters 5k+1 to 5k+4, counted from 1.
int calWord(const std::string& line, int k)
{
    // k counts from 0. Each word is four hex digits plus a separator, so word 7 starts at index
    // 35.
    return static_cast<int>(std::stoul(line.substr(static_cast<std::size_t>(5 * k), 4), nullptr, 16));
}

// Builds one bootloader page: a zero byte, the page number, the data, and the low byte of the
// data's sum. The two leading bytes aren't part of the sum. The cast to uint8_t keeps bytes above
// 0x7F from being added as negative numbers.
std::string page(uint8_t number, const std::string& data)
{
    const auto sum = std::accumulate(data.begin(), data.end(), 0u,
                                     [](unsigned s, char c) { return s + static_cast<uint8_t>(c); });
    return std::string(1, '\0') + static_cast<char>(number) + data + static_cast<char>(sum & 0xFF);
}

// Runs a controller behind a pseudo-terminal. Tests change options before start(); once the line
// is up they reach the controller inside transport.withUnit.
class ControllerTest : public ::testing::Test {
protected:
    // A separate step rather than SetUp, so a test can first set warm-up time, intervals or the
    // rescue jumper.
    void start()
    {
        line = std::make_unique<SimLine>(controller);
        ASSERT_TRUE(line->ok()) << line->error();
    }
    // Two lines is the usual answer, the echo and the reply. Tests pass another count where a
    // command gives more or fewer.
    std::string exchange(std::string_view command, int lines = 2) { return line->exchange(command, lines); }

    ControllerOptions options;
    Controller controller{options};
    // Declared last so that it is destroyed first, while the controller it was built on still
    // exists.
    std::unique_ptr<SimLine> line;
};

TEST_F(ControllerTest, AnswersVersionWithEchoAndReplyByteForByte)
{
    start();
    EXPECT_EQ(exchange("v"), "v\r\n> 3C12\r\n");
    EXPECT_EQ(exchange("i01"), "i01\r\n> 3C12\r\n") << "a controller's i01 must not begin with Err";
    // The new values count from the next command on, without a restart: the reply is hardware code
    // 4B followed by version 30.
    line->transport.withUnit([&] {
        controller.options().hardwareCode = 0x4B;
        controller.options().version = 0x30;
    });
    EXPECT_EQ(exchange("v"), "v\r\n> 4B30\r\n");
}

TEST_F(ControllerTest, AnswersEveryCommandItKnowsAndRefusesTheRest)
{
    start();
    struct Case {
        const char* command;
        const char* answer;
    };
    // Err 1 stands for a command that isn't known, Err 2 for a known one with a bad argument, and
    // Err 3 for an address out of range. Command letters are case-sensitive ("V" is unknown), but
    // hex digits aren't, and replies use upper case. The last line has 42 characters: 40 are
    // echoed and the whole is refused with Err 2.
    const std::vector<Case> cases = {
        {"tf", "tf\r\n> OK\r\n"},
        {"m0", "m0\r\n> OK\r\n"},
        {"m2", "m2\r\n> OK\r\n"},
        {"m1", "m1\r\n> OK\r\n"},
        {"l", "l\r\n> OK\r\n"},
        {"xaa", "xaa\r\n> OK\r\n"},
        {"s03e1", "s03e1\r\n> 03E1\r\n"},
        {"zz", "zz\r\nErr 1\r\n"},
        {"V", "V\r\nErr 1\r\n"},
        {"m7", "m7\r\nErr 2\r\n"},
        {"i02", "i02\r\nErr 2\r\n"},
        {"d0FF", "d0FF\r\nErr 2\r\n"},
        {"d0XYZ", "d0XYZ\r\nErr 2\r\n"},
        {"b", "b\r\nErr 2\r\n"},
        {"b3C11", "b3C11\r\nErr 2\r\n"},
        {"g1FF", "g1FF\r\nErr 2\r\n"},
        {"a0400", "a0400\r\nErr 3\r\n"},
        {"0123456789012345678901234567890123456789XY", "0123456789012345678901234567890123456789\r\nErr 2\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exchange(c.command), c.answer) << c.command;
    EXPECT_EQ(exchange("", 1), "\r\n") << "an empty line is echoed and not answered";
    // Silence can be shown only by waiting; a late reply within 200 ms would fail here.
    EXPECT_EQ(line->client->readFor(200ms), "");
}

// Characters received before binary bytes must not end up in the next command. Neither the "g"
// ahead of the frame nor the "xx" ahead of 0x01 appears in the echo.
TEST_F(ControllerTest, PassesOverDataFramesAndBinaryBytes)
{
    start();
    // A CONFIG-mode request frame (meant for a display) whose last bytes are
    // printable, stray binary bytes, then commands.
    FrameWords words{};
    // 0x4141 is "AA", so the frame contains printable bytes that could be mistaken for typed text.
    words.fill(0x4141);
    words[6] = words[7] = words[8] = kConfigRequestWord;
    const std::string frame = encodeFrame(7, words);
    line->client->write("g" + frame + "v\r");
    EXPECT_EQ(line->client->readLines(2, kArrives), "v\r\n> 3C12\r\n");
    line->client->write(std::string("xx\x01\xfeg3B\r", 8));
    // 0x24 is the low byte of the initial calibration value, 4900 = 0x1324; the high byte 0x13
    // sits in register 3C.
    EXPECT_EQ(line->client->readLines(2, kArrives), "g3B\r\n> 3B24\r\n");
}

TEST_F(ControllerTest, RegistersAndEeRoundTrip)
{
    start();
    EXPECT_EQ(exchange("s3B88"), "s3B88\r\n> 3B88\r\n");
    EXPECT_EQ(exchange("s3C13"), "s3C13\r\n> 3C13\r\n");
    EXPECT_EQ(exchange("g3B"), "g3B\r\n> 3B88\r\n");
    EXPECT_EQ(exchange("g3C"), "g3C\r\n> 3C13\r\n");
    EXPECT_EQ(exchange("e012F4F"), "e012F4F\r\n> 2F4F\r\n");
    EXPECT_EQ(exchange("a012F"), "a012F\r\n> 2F4F\r\n");
    EXPECT_EQ(exchange("e03FFA5"), "e03FFA5\r\n> FFA5\r\n") << "the EE is the device's 1024 bytes";
    line->transport.withUnit([&] {
        // Register 3B is the low byte and 3C the high byte: 0x1388 is 5000.
        EXPECT_EQ(controller.calValue(), 5000);
        EXPECT_EQ(controller.ee()[0x12F], 0x4F);
        EXPECT_EQ(controller.ee()[0x3FF], 0xA5);
        EXPECT_EQ(controller.ee().size(), 1024u);
    });
}

// Entries are two bytes, low byte first. Entry 64 lies 128 bytes after 0x007A, at 0x00FA, and its
// bytes FF and 0F make 0x0FFF, the full scale of 4095. Address 0x0200 lies outside the tables and
// reads 00.
TEST_F(ControllerTest, FactoryEeHoldsALinearTableAtEachOutput)
{
    start();
    // Entry 0 of the first output's table at 0x007A, entry 64 at 0x00FA.
    EXPECT_EQ(exchange("a007A"), "a007A\r\n> 7A00\r\n");
    EXPECT_EQ(exchange("a007B"), "a007B\r\n> 7B00\r\n");
    EXPECT_EQ(exchange("a00FA"), "a00FA\r\n> FAFF\r\n");
    EXPECT_EQ(exchange("a00FB"), "a00FB\r\n> FB0F\r\n");
    EXPECT_EQ(exchange("a0200"), "a0200\r\n> 0000\r\n");
}

TEST_F(ControllerTest, PermanentWriteRepliesAfterItsTimeAndKeepsRegistersOverPowerCycles)
{
    EXPECT_EQ(options.permanentWriteTime, std::chrono::milliseconds(1500)) << "the program's 2 s limit must matter";
    // Shorter than the default to keep the test quick, yet long enough to measure.
    controller.options().permanentWriteTime = 400ms;
    start();
    EXPECT_EQ(exchange("s3B01"), "s3B01\r\n> 3B01\r\n");
    // Taken before the command goes out, so the measured time can't come out shorter than the
    // delay itself.
    const auto sent = std::chrono::steady_clock::now();
    line->client->write("w\r");
    // Echo and reply are read separately, because the echo comes at once and the reply after the
    // write time.
    EXPECT_EQ(line->client->readLines(1, kArrives), "w\r\n");
    EXPECT_EQ(line->client->readLines(1, kArrives), "> OK\r\n");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 400ms);

    // A register set after the write is lost when the power goes; the
    // written one stays.
    EXPECT_EQ(exchange("s3C02"), "s3C02\r\n> 3C02\r\n");
    line->transport.withUnit([&] { controller.requestPowerCycle(); });
    EXPECT_EQ(exchange("g3B"), "g3B\r\n> 3B01\r\n");
    // The power cycle brings back what "w" saved. Register 3C was still at its initial 13 then, so
    // the later 02 is gone.
    EXPECT_EQ(exchange("g3C"), "g3C\r\n> 3C13\r\n");
    line->transport.withUnit([&] { EXPECT_EQ(controller.permanentWrites(), 1u); });
}

TEST_F(ControllerTest, CalLineComesWithoutEchoAndItsWordsWhereTheCalibrationReadsThem)
{
    start();
    line->client->write("t0\r");
    const std::string cal = line->client->readLines(1, kArrives);
    // Eight words of four digits with seven spaces between them make 39 characters, plus carriage
    // return and line feed: 41.
    ASSERT_EQ(cal.size(), 8u * 5 - 1 + 2) << cal;
    ASSERT_TRUE(cal.ends_with("\r\n"));
    EXPECT_EQ(calWord(cal, 0), 8192 - 100) << "4900 stored, 5000 reads 8192 in free air";
    EXPECT_EQ(calWord(cal, 1), 4900);
    // The word is a whole number, so the voltage comes back slightly rounded: 10.5 V is 537.6
    // counts, and either neighbour is within 0.05 V.
    EXPECT_NEAR(calWord(cal, 2) / 51.2, 10.5, 0.05);  // heater volts
    EXPECT_NEAR(calWord(cal, 5) / 10.0, 80.0, 0.05);  // heater ohms
    EXPECT_EQ(calWord(cal, 7), 0x0300);
    // The separators sit at indexes 4, 9 and so on up to 34, just before each following word.
    for (int k = 1; k < 8; ++k)
        EXPECT_EQ(cal[static_cast<std::size_t>(5 * k - 1)], ' ');
    EXPECT_EQ(line->client->readFor(200ms), "") << "t0 answers with one line only";
}

TEST_F(ControllerTest, IpxRisesWithTheCalValueSoTheAutomaticCalibrationConverges)
{
    start();
    auto ipx = [&] {
        line->client->write("t0\r");
        return calWord(line->client->readLines(1, kArrives), 0);
    };
    // Sends the value as two register writes, low byte first. 4000 is 0x0FA0, so the commands are
    // "s3BA0" and "s3C0F".
    auto setCal = [&](int cal) {
        exchange("s3B" + toHex(static_cast<uint32_t>(cal & 0xFF), 2));
        exchange("s3C" + toHex(static_cast<uint32_t>(cal >> 8), 2));
    };
    std::vector<int> readings;
    for (int cal : {4000, 4900, 5000, 5100, 6000}) {
        setCal(cal);
        readings.push_back(ipx());
    }
    // Ipx follows the calibration value one for one, 8192 + (cal - 5000): 4000 gives 7192. For
    // 6000 that would be 9192, which the upper limit cuts to 9000.
    EXPECT_EQ(readings, (std::vector<int>{7192, 8092, 8192, 8292, 9000})) << "clamped to the Ipx range at 9000";

    // The calibration's own rule: Cal. Value += (8192 - Ipx) div 2.
    int cal = 4000;
    setCal(cal);
    int passes = 0;
    // Each pass adds half the error and measures again. From 4000 the error runs 1000, 500, 250,
    // 125, 63, 32, 16, 8, 4, 2, 1; then 1 / 2 is 0 and the loop ends after ten passes. The limit
    // of 30 stops a controller that doesn't converge from hanging the test.
    for (int error = 8192 - ipx(); error / 2 != 0 && passes < 30; error = 8192 - ipx(), ++passes) {
        cal += error / 2;
        setCal(cal);
    }
    EXPECT_LT(passes, 30);
    EXPECT_LE(std::abs(8192 - ipx()), 1);
}

// Checks the status word of the CAL line, 0x0200 while the heater warms up and 0x0300 once it is
// ready, and that the heaterReady option overrides a finished warm-up.
TEST_F(ControllerTest, HeaterStatusIsNotReadyUntilWarmOrWhenSetSo)
{
    controller.options().warmUpTime = 300ms;
    start();
    line->client->write("t0\r");
    EXPECT_EQ(calWord(line->client->readLines(1, kArrives), 7), 0x0200);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kArrives;
    while (status != 0x0300 && std::chrono::steady_clock::now() < deadline) {
        // Serves as the pause between two polls; no frames are streaming, so nothing is lost.
        line->client->readFor(100ms);
        line->client->write("t0\r");
        status = calWord(line->client->readLines(1, kArrives), 7);
    }
    EXPECT_EQ(status, 0x0300);

    line->transport.withUnit([&] { controller.options().heaterReady = false; });
    line->client->write("t0\r");
    const std::string cal = line->client->readLines(1, kArrives);
    EXPECT_EQ(calWord(cal, 7), 0x0200);
    EXPECT_NEAR(calWord(cal, 5) / 10.0, 500.0, 0.05);
}

// A test command is the two-character output name followed by the value: "p13FF" sets p1 to 3FF,
// and the reply widens it to four digits.
TEST_F(ControllerTest, OutputTestCommandsAreRecorded)
{
    start();
    EXPECT_EQ(exchange("m0"), "m0\r\n> OK\r\n");
    EXPECT_EQ(exchange("d0123"), "d0123\r\n> 0123\r\n");
    EXPECT_EQ(exchange("m2"), "m2\r\n> OK\r\n");
    EXPECT_EQ(exchange("p13FF"), "p13FF\r\n> 03FF\r\n");
    EXPECT_EQ(exchange("d0FFF"), "d0FFF\r\n> 0FFF\r\n");
    line->transport.withUnit([&] {
        // Checked first because the lines below dereference it. The last test was d0 with FFF in
        // mode 2; it replaces the earlier d0 value, while p1 keeps its own entry in
        // outputTestValues.
        ASSERT_TRUE(controller.lastOutputTest());
        EXPECT_EQ(controller.lastOutputTest()->output, "d0");
        EXPECT_EQ(controller.lastOutputTest()->value, 0xFFF);
        EXPECT_EQ(controller.lastOutputTest()->mode, 2);
        EXPECT_EQ(controller.outputTestValues().at("p1"), 0x3FF);
        EXPECT_EQ(controller.outputMode(), 2);
    });
    EXPECT_EQ(exchange("m1"), "m1\r\n> OK\r\n");
    line->transport.withUnit([&] { EXPECT_EQ(controller.outputMode(), 1); });
}

TEST_F(ControllerTest, StreamsFramesAfterT1UntilTf)
{
    // Shortened so that three frames arrive quickly.
    controller.frameStream().options().interval = 20ms;
    start();
    EXPECT_EQ(exchange("t1"), "t1\r\n> OK\r\n");
    const std::string frames = line->client->read(3 * 28, kArrives);
    ASSERT_EQ(frames.size(), 3u * 28);
    for (int f = 0; f < 3; ++f) {
        const std::string frame = frames.substr(static_cast<std::size_t>(28 * f), 28);
        EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x5A);
        EXPECT_EQ(static_cast<uint8_t>(frame[1]), 0xA5);
        // The sum runs over all 28 bytes, checksum included, and its low byte must be FF.
        const unsigned sum = std::accumulate(frame.begin(), frame.end(), 0u,
                                             [](unsigned s, char c) { return s + static_cast<uint8_t>(c); });
        EXPECT_EQ(sum & 0xFF, 0xFFu);
        // The cast lets the count wrap from 255 to 0 without failing the comparison.
        EXPECT_EQ(static_cast<uint8_t>(frame[2]), static_cast<uint8_t>(frames[2] + f)) << "count goes up by one";
        // Status word (word 12, offsets 25-26) of a warm controller.
        EXPECT_EQ(static_cast<uint8_t>(frame[25]), 0x03);
        EXPECT_EQ(static_cast<uint8_t>(frame[26]), 0x00);
    }
    line->client->write("tf\r");
    const std::string tail = line->client->readUntil("tf\r\n> OK\r\n", kArrives);
    EXPECT_TRUE(tail.ends_with("tf\r\n> OK\r\n")) << tail.size();
    // The echo is 4 bytes and the reply 6, so whole 28-byte frames before them leave a remainder
    // of 10. A frame cut off by the command would change it.
    EXPECT_EQ(tail.size() % 28, 10u) << "only whole frames before the echo";
    EXPECT_EQ(line->client->readFor(200ms), "") << "no frame after tf";
}

TEST_F(ControllerTest, BootloaderTakesPagesAndHandsBackToTheFirmware)
{
    start();
    // The argument is hardware code and version as "v" reports them, in either case; "b3C11" is
    // refused in the command table test.
    line->client->write("b3c12\r");
    EXPECT_EQ(line->client->readUntil(">C32A", kArrives), "b3c12\r\n>C32A");
    line->client->write("<");
    EXPECT_EQ(line->client->read(1, kArrives), "@");

    // Neighbouring bytes differ, so data written at a shifted position would be noticed.
    std::string data(128, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + 3);
    line->client->write(page(2, data));
    EXPECT_EQ(line->client->read(1, kArrives), "!");
    std::string bad = page(3, data);
    // One more than the right sum, so the page fails on its checksum alone.
    bad.back() = static_cast<char>(bad.back() + 1);
    line->client->write(bad);
    EXPECT_EQ(line->client->read(1, kArrives), "?");

    // These two bytes end the session; the controller then reports the reboot and returns to its
    // commands.
    line->client->write("\xA5\x5A");
    const std::string reboot = line->client->readUntil("Reboot\r\n", kArrives);
    EXPECT_TRUE(reboot.ends_with("Reboot\r\n")) << reboot;
    EXPECT_EQ(exchange("v"), "v\r\n> 3C12\r\n") << "the firmware answers again";
    EXPECT_EQ(line->transport.transcript().commandTexts(), (std::vector<std::string>{"b3c12", "v"}))
        << "page bytes are not read as commands";
    line->transport.withUnit([&] {
        const auto& flash = controller.bootloader().flash();
        // Pages hold 128 bytes, so page 2 fills 256 to 383 and page 3 would begin at 384. Its
        // first data byte is 3, so an FF there shows that the refused page left no trace.
        EXPECT_EQ(std::string(flash.begin() + 256, flash.begin() + 384), data);
        EXPECT_EQ(flash[384], 0xFF) << "the bad page was not written";
    });
}

TEST_F(ControllerTest, RescueJumperStartsInTheBootloaderAndKeepsPrompting)
{
    controller.options().rescueJumper = true;
    controller.bootloader().setPromptRepeat(100ms);
    start();
    // Ten bytes are two prompts of five, which shows the repetition.
    EXPECT_EQ(line->client->read(10, kArrives), ">C32A>C32A");
    line->client->write("<");
    // More prompts may already be on the way when "<" is sent, so everything up to the "@" is
    // read.
    const std::string rest = line->client->readUntil("@", kArrives);
    EXPECT_TRUE(rest.ends_with("@")) << rest;
    // Three repeat periods, enough for another prompt to show.
    EXPECT_EQ(line->client->readFor(300ms), "") << "no prompt once started";
}

TEST_F(ControllerTest, ReplyFaults)
{
    start();
    struct Case {
        const char* name;
        bool loneLf, emptyLine, shortReply;
        int lines;
        const char* answer;
    };
    // Each case sets all three flags, so a fault doesn't carry over, and the last case shows that
    // normal replies return. The faults that insert a line feed need a count of 3, because
    // readLines counts line feeds.
    const std::vector<Case> cases = {
        {"lone line feed", true, false, false, 3, "v\r\n\n> 3C12\r\n"},
        {"empty line", false, true, false, 3, "v\r\n\r\n> 3C12\r\n"},
        {"short reply", false, false, true, 2, "v\r\n> 1\r\n"},
        {"none", false, false, false, 2, "v\r\n> 3C12\r\n"},
    };
    for (const auto& c : cases) {
        line->transport.withUnit([&] {
            controller.faults().loneLfBeforeReply = c.loneLf;
            controller.faults().emptyLineBeforeReply = c.emptyLine;
            controller.faults().shortReply = c.shortReply;
        });
        EXPECT_EQ(exchange("v", c.lines), c.answer) << c.name;
    }
}

}  // namespace
}  // namespace sondeck::sim::test
