// Each unit end to end over a real pseudo-terminal, read by a raw client.
#include <gtest/gtest.h>

#include <memory>

#include "sim/display_unit.h"
#include "sim/frame_stream.h"
#include "sim/meter.h"
#include "sim/pty_transport.h"
#include "tests/support/pty_client.h"

using namespace sondeck::sim;
using sondeck::test::PtyClient;
using namespace std::chrono_literals;

namespace {

// Generous: "it arrives" must hold on a loaded machine.
constexpr auto kArrives = 5000ms;

// Builds a frame numbered 0 with words 7, 8 and 9 all set to the request word and the others zero.
// The tests put it straight before a command in the same write, so the unit has to change mode
// between two neighbouring bytes.
std::string configRequest()
{
    FrameWords w{};
    word(w, 7) = word(w, 8) = word(w, 9) = kConfigRequestWord;
    return encodeFrame(0, w);
}

// Starts `line` and opens a raw client on the program's end of it; nullptr
// (and a failure saying why) when either cannot be done.
std::unique_ptr<PtyClient> startWithClient(PtyTransport& line)
{
    // The line must be started before its path is opened. Callers keep the line alive themselves
    // and stop with ASSERT_TRUE on nullptr, since a failure recorded here does not end the test.
    std::string error;
    if (!line.start(&error)) {
        ADD_FAILURE() << "the line did not start: " << error;
        return nullptr;
    }
    auto client = std::make_unique<PtyClient>(line.slavePath());
    if (!client->ok()) {
        ADD_FAILURE() << client->error();
        return nullptr;
    }
    return client;
}

// A unit that only streams frames, to see them cross the line.
class StreamingUnit : public Unit {
public:
    // Any received byte starts the stream, whatever its value; the wake time is the stream's own,
    // so the line polls the unit when the next frame is due.
    explicit StreamingUnit(FrameStreamOptions options) : stream(options) {}
    void receive(uint8_t, Clock::time_point now, Outbox&) override { stream.start(now); }
    void poll(Clock::time_point now, Outbox& out) override { stream.poll(now, out); }
    Clock::time_point nextWake() const override { return stream.nextWake(); }
    FrameStream stream;
};

}  // namespace

// Sends the same "v" in display mode, in config mode and after leaving it again. Only the middle
// one may be answered, and every answer starts with an echo of the command.
TEST(UnitsOverPty, DisplayAnswersOnlyInConfigMode)
{
    DisplayUnit display;
    PtyTransport line(display);
    const auto client = startWithClient(line);
    ASSERT_TRUE(client);
    PtyClient& program = *client;

    ASSERT_TRUE(program.write("v\r"));
    // Waiting until the unit has logged the command makes the silence below count: without it, an
    // empty read could just mean that the bytes were still on their way.
    ASSERT_TRUE(line.transcript().waitForCommand("v", kArrives));
    EXPECT_EQ(program.readFor(200ms), "") << "display mode: no echo, no reply";

    ASSERT_TRUE(program.write(configRequest() + "v\r"));
    EXPECT_EQ(program.readUntil("> 5207\r\n", kArrives), "v\r\n> 5207\r\n");
    ASSERT_TRUE(program.write("g1F\r"));
    EXPECT_EQ(program.readLines(2, kArrives), "g1F\r\n> 1F03\r\n");
    // In "e01FE42" the address is 01FE and the value 42. The reply shows only FE42, so the cell
    // itself is checked as well.
    ASSERT_TRUE(program.write("e01FE42\r"));
    EXPECT_EQ(program.readUntil("> FE42\r\n", kArrives), "e01FE42\r\n> FE42\r\n");
    EXPECT_EQ(line.withUnit([&] { return display.ee()[0x1FE]; }), 0x42);

    // "xaa" is still echoed and acknowledged in config mode; the silence that follows shows that
    // it ended the mode.
    ASSERT_TRUE(program.write("xaa\r"));
    EXPECT_EQ(program.readUntil("> OK\r\n", kArrives), "xaa\r\n> OK\r\n");
    ASSERT_TRUE(program.write("v\r"));
    ASSERT_TRUE(line.transcript().waitForCommand("v", kArrives, 2));
    EXPECT_EQ(program.readFor(200ms), "") << "back in display mode";
    EXPECT_EQ(line.withUnit([&] { return display.configRequests(); }), 1u);
    line.stop();
}

// Plays the flashing program's part: enter the bootloader, send each page and wait for its
// one-character answer, then reboot. The first page is sent once with a wrong sum, to show that a
// refused page can be sent again.
TEST(UnitsOverPty, DisplayReflashedThroughItsBootloader)
{
    DisplayUnit display;
    PtyTransport line(display);
    const auto client = startWithClient(line);
    ASSERT_TRUE(client);
    PtyClient& program = *client;
    const FlashDevice device = displayFlashDevice();

    ASSERT_TRUE(program.write(configRequest() + "b5207\r"));
    // The device id ends this answer with no line end after it, so the id itself is what to read
    // up to.
    EXPECT_EQ(program.readUntil(">" + device.id, kArrives), "b5207\r\n>" + device.id);
    ASSERT_TRUE(program.write("<"));
    EXPECT_EQ(program.read(1, kArrives), "@");

    std::string image;
    for (uint32_t p = 0; p < device.applicationPages; ++p) {
        std::string page(device.pageSize, '\0');
        unsigned sum = 0;
        for (std::size_t i = 0; i < page.size(); ++i) {
            // The pattern depends on page and position, so a page written to the wrong place
            // shows. Byte 60 of page 2 is 2*13 + 60*5 = 326, kept as 326 - 256 = 70.
            page[i] = static_cast<char>((p * 13 + i * 5) & 0xFF);
            sum += static_cast<uint8_t>(page[i]);
        }
        // Braces make a string of two characters, the page number with its high byte first. The
        // high byte is fixed at 0, so this form covers pages 0 to 255.
        std::string bytes{'\0', static_cast<char>(p)};
        bytes += page;
        // The first page goes once with a bad sum: "?" and nothing written.
        const bool spoil = p == 0 && image.empty();
        // The sum covers the page's data only, not the two number bytes before it, and just its
        // low byte is sent.
        bytes.push_back(static_cast<char>(sum & 0xFF));
        if (spoil) {
            std::string bad = bytes;
            // Adding one gives a wrong sum whatever the right one was: even FF turns into 00.
            bad.back() = static_cast<char>(bad.back() + 1);
            ASSERT_TRUE(program.write(bad));
            ASSERT_EQ(program.read(1, kArrives), "?");
        }
        ASSERT_TRUE(program.write(bytes));
        ASSERT_EQ(program.read(1, kArrives), "!") << "page " << p;
        image += page;
    }
    // The reboot word goes where the next page number would, high byte first and with no data or
    // sum after it.
    ASSERT_TRUE(program.write(std::string{static_cast<char>(device.rebootWord >> 8),
                                          static_cast<char>(device.rebootWord & 0xFF)}));
    EXPECT_EQ(program.readUntil("\n", kArrives).back(), '\n') << "a line after the reboot";
    // Give the reboot line's tail time to arrive, then compare the image.
    program.readFor(100ms);
    // Compares only the pages sent, from the start of flash. The count of exactly one bad sum
    // shows that the spoiled page was refused for its sum and that no other page was.
    line.withUnit([&] {
        const auto& flash = display.bootloader().flash();
        EXPECT_EQ(std::string(flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(image.size())), image);
        EXPECT_EQ(display.mode(), DisplayUnit::Mode::Display);
        EXPECT_EQ(display.bootloader().stats().badChecksums, 1u);
    });
    line.stop();
}

// Two requests fetch the high and low byte of one scaled reading. 2 and 3 give 03E8 = 1000 for
// 1.0, 12 and 13 give FF38 = -200 for -0.02, 4 and 5 give 0BB7 = 2999 for 299.9, and 6 and 7 give
// 082A = 2090 for 20.9.
TEST(UnitsOverPty, MeterAnswersEachRequestAt38400Baud)
{
    Meter meter;
    meter.setFixedReadings(MeterReadings{1.0, -0.02, 299.9, 20.9});
    TransportOptions options;
    options.faults.baud = 38400;
    PtyTransport line(meter, options);
    const auto client = startWithClient(line);
    ASSERT_TRUE(client);
    PtyClient& etas = *client;

    const struct {
        int request;
        uint8_t answer;
    } cycle[] = {{2, 0x03}, {3, 0xE8}, {12, 0xFF}, {13, 0x38}, {4, 0x0B}, {5, 0xB7}, {6, 0x08}, {7, 0x2A}};
    for (const auto& c : cycle) {
        ASSERT_TRUE(etas.write(std::string(1, static_cast<char>(c.request))));
        // Each answer is read before the next request goes out, so a late or extra byte would show
        // up against the wrong request.
        const std::string got = etas.read(1, kArrives);
        ASSERT_EQ(got.size(), 1u) << "request " << c.request;
        EXPECT_EQ(static_cast<uint8_t>(got[0]), c.answer) << "request " << c.request;
    }
    ASSERT_TRUE(etas.write("\x09"));
    // The eight requests of the cycle and this one make nine bytes; once all have been received,
    // silence means that the unit chose not to answer.
    ASSERT_TRUE(line.transcript().waitForReceived(9, kArrives));
    EXPECT_EQ(etas.readFor(200ms), "") << "an unknown request is not answered";
    EXPECT_TRUE(line.transcript().commandTexts().empty()) << "request 13 is a CR, not the end of a command";
    line.stop();
}

// Every fourth frame is sent with a bad checksum, and the receiver must still deliver it, marked
// as bad, without losing its place in the stream.
TEST(UnitsOverPty, StreamedFramesCrossTheLine)
{
    FrameStreamOptions options;
    options.interval = 20ms;
    options.corruptEvery = 4;
    StreamingUnit unit(options);
    PtyTransport line(unit);
    const auto client = startWithClient(line);
    ASSERT_TRUE(client);
    PtyClient& viewer = *client;
    ASSERT_TRUE(viewer.write("t"));  // any byte starts the stream

    FrameReceiver rx;
    std::vector<FrameReceiver::Frame> frames;
    viewer.readUntil(
        [&](const std::string& s) {
            // The text passed in is everything read so far, so decoding starts afresh on each
            // call; otherwise earlier frames would be counted again.
            frames.clear();
            rx.reset();
            for (char c : s)
                if (auto f = rx.feed(static_cast<uint8_t>(c)))
                    frames.push_back(*f);
            return frames.size() >= 8;
        },
        kArrives);
    // Must stop the test when frames are missing, because the loop below indexes the first eight.
    ASSERT_GE(frames.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(frames[i].count, i) << "consecutive counts";
        // With i = 3 this is frame 4, and 4 % 4 = 0, so its checksum must be bad; the same holds
        // for frame 8. Count and status word are expected intact even in those two.
        EXPECT_EQ(frames[i].checksumOk, (i + 1) % 4 != 0) << "frame " << i + 1;
        EXPECT_EQ(word(frames[i].words, kWordStatus), 0x0300);
    }
    line.stop();
}
