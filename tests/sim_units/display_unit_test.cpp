/*
 * Exercises a simulated display unit by sending it bytes and checking its answers, its stored
 * bytes and the mode it ends in. In display mode it reads sensor frames and stays silent. A config
 * request frame moves it to CONFIG mode, where command lines are echoed and answered, and the b
 * command moves it on to the bootloader. UnitDriver carries the bytes and the time, and take()
 * hands over the output collected so far. A test that needs command replies must call
 * enterConfig() first.
 */
#include <gtest/gtest.h>

#include "sim/display_unit.h"
#include "tests/sim_units/unit_driver.h"

using namespace sondeck::sim;
using sondeck::sim::test::UnitDriver;
using namespace std::chrono_literals;

namespace {

// Fills the twelve words with a pattern set by the seed, so frames can be told apart. Seed 1 gives
// 0x0101, 0x0304 and so on up to 0x1722; with the seeds used here no word reaches 0xAAAA.
FrameWords dataWords(uint16_t seed = 1)
{
    FrameWords w{};
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<uint16_t>(seed * 0x0101 + i * 0x0203);
    return w;
}

std::string configRequest(uint8_t count = 0, bool corrupt = false)
{
    FrameWords w = dataWords(4);
    // word() counts from 1, so these are w[6] to w[8]. The other words keep their pattern, which
    // shows that their values do not matter to the unit.
    word(w, 7) = word(w, 8) = word(w, 9) = kConfigRequestWord;
    return encodeFrame(count, w, corrupt);
}

// unit must stay declared before drive: members are initialised in declaration order and the
// driver is bound to the unit.
struct Display {
    DisplayUnit unit;
    UnitDriver drive{unit};
    explicit Display(DisplayOptions options = {}) : unit(std::move(options)) {}
    void enterConfig()
    {
        drive.send(configRequest());
        ASSERT_EQ(unit.mode(), DisplayUnit::Mode::Config);
    }
    std::string command(std::string_view line) { return drive.command(line); }
};

// Characters 5 and 6 of the reply line after the echo, as the program reads them.
std::string replyByte(const std::string& answer)
{
    const auto lineEnd = answer.find("\r\n");
    // Skips the echo and its line end. For the command g1F the reply is "> 1F03", and the two
    // characters at index 4 are the value 03 behind the address 1F.
    const std::string reply = answer.substr(lineEnd + 2);
    return reply.size() >= 6 ? reply.substr(4, 2) : "";
}

}  // namespace

TEST(DisplayConfigEntry, OnlyAGoodConfigRequestFrame)
{
    FrameWords eightOnly = dataWords(4);
    word(eightOnly, 7) = word(eightOnly, 8) = kConfigRequestWord;
    FrameWords shifted = dataWords(4);
    word(shifted, 8) = word(shifted, 9) = word(shifted, 10) = kConfigRequestWord;
    const struct {
        const char* name;
        std::string bytes;
        bool config;
    } cases[] = {
        {"config request", configRequest(), true},
        {"config request after noise", "v\r\x5A\x01" + configRequest(200), true},
        {"config request with a bad checksum", configRequest(0, true), false},
        {"words 7 and 8 only", encodeFrame(0, eightOnly), false},
        {"words 8 to 10", encodeFrame(0, shifted), false},
        {"data frame", encodeFrame(0, dataWords()), false},
        {"config request cut short", configRequest().substr(0, 27), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Display d;
        d.drive.send(c.bytes);
        EXPECT_EQ(d.unit.mode() == DisplayUnit::Mode::Config, c.config);
        EXPECT_EQ(d.drive.take(), "") << "entering CONFIG mode sends nothing";
        EXPECT_EQ(d.command("v"), c.config ? "v\r\n> 5207\r\n" : "");
    }
}

TEST(DisplayMode, SilentToCommands)
{
    Display d;
    for (const char* line : {"v", "g1F", "a0000", "i01", "w", "xaa", "b5207", "s1F00"}) {
        EXPECT_EQ(d.command(line), "") << line;
    }
    d.drive.advance(3s);
    EXPECT_EQ(d.drive.take(), "");
    // Address 0x1F holds 3 by default; the s1F00 above would have made it 0.
    EXPECT_EQ(d.unit.ee()[0x1F], 3) << "a write outside CONFIG mode changes nothing";
    EXPECT_EQ(d.unit.mode(), DisplayUnit::Mode::Display);
}

TEST(DisplayMode, CountsFramesAndKeepsTheLastGoodOne)
{
    Display d;
    EXPECT_FALSE(d.unit.lastGoodFrame().has_value());
    d.drive.send(encodeFrame(1, dataWords(1)));
    d.drive.send(encodeFrame(2, dataWords(2), true));
    // The trailing 5A stands right before the next frame's own 5A A5, so the receiver has to
    // resynchronise on the second 5A. Noise that never forms a frame counts as neither good nor
    // bad.
    d.drive.send("\x01\x02 noise \x5A");
    d.drive.send(encodeFrame(3, dataWords(3)));
    d.drive.send(encodeFrame(4, dataWords(4), true));
    EXPECT_EQ(d.unit.goodFrames(), 2u);
    EXPECT_EQ(d.unit.badFrames(), 2u);
    ASSERT_TRUE(d.unit.lastGoodFrame().has_value());
    EXPECT_EQ(d.unit.lastGoodFrame()->count, 3);
    EXPECT_EQ(d.unit.lastGoodFrame()->words, dataWords(3));
    EXPECT_EQ(d.unit.configRequests(), 0u);
    EXPECT_EQ(d.drive.take(), "");
}

TEST(DisplayConfigMode, CommandReplies)
{
    // Values wider than a byte are stored low byte first, as g24 and g25 show for 0x1D66. A reply
    // repeats only the low byte of the address, so a01FF answers FF00 just as gFF does. Err 1
    // answers an unknown command, Err 2 an argument that does not fit, Err 3 an address past the
    // EE.
    const struct {
        const char* command;
        std::string reply;  // after the echo
    } cases[] = {
        {"v", "> 5207\r\n"},
        {"g1F", "> 1F03\r\n"},          // four views
        {"g24", "> 2466\r\n"},          // AFR 14.7 x 512 = 0x1D66, low byte
        {"g25", "> 251D\r\n"},
        {"g20", "> 2080\r\n"},          // RPM divisor 6000000 = 0x005B8D80
        {"g23", "> 2300\r\n"},
        {"g3A", "> 3A02\r\n"},
        {"gFF", "> FF00\r\n"},          // the 8-bit form reaches 0xFF
        {"a0024", "> 2466\r\n"},
        {"a01FF", "> FF00\r\n"},
        {"a0200", "Err 3\r\n"},        // beyond the 512 bytes
        {"g100", "Err 2\r\n"},         // registers take 8-bit addresses only
        {"i01", "Err 1\r\n"},
        {"t1", "Err 1\r\n"},
        {"b1234", "Err 2\r\n"},        // not this unit's version
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Display d;
        d.enterConfig();
        EXPECT_EQ(d.command(c.command), std::string(c.command) + "\r\n" + c.reply);
    }
}

TEST(DisplayConfigMode, EightAndSixteenBitAddressForms)
{
    Display d;
    d.enterConfig();
    const std::string set = d.command("s2FAB");
    EXPECT_EQ(set, "s2FAB\r\n> 2FAB\r\n");
    EXPECT_EQ(replyByte(set), "AB");
    EXPECT_EQ(d.unit.ee()[0x2F], 0xAB);
    EXPECT_EQ(replyByte(d.command("a002F")), "AB") << "the same byte through the 16-bit form";

    // The first four digits are the address 0x017E and the last two the value. Were the address
    // cut to eight bits, the byte would land at 0x7E, which is why that cell is checked as well.
    EXPECT_EQ(d.command("e017E5C"), "e017E5C\r\n> 7E5C\r\n");
    EXPECT_EQ(d.unit.ee()[0x17E], 0x5C);
    EXPECT_EQ(d.unit.ee()[0x7E], 0x00) << "a table byte does not alias into the configuration area";
    EXPECT_EQ(replyByte(d.command("a017E")), "5C");
    EXPECT_EQ(replyByte(d.command("g7E")), "00");

    EXPECT_EQ(replyByte(d.command("e00FC11")), "11");
    EXPECT_EQ(replyByte(d.command("gFC")), "11") << "the first table byte is reachable both ways";
}

TEST(DisplayConfigMode, PermanentWriteTakesItsTime)
{
    DisplayOptions options;
    options.writeTime = 700ms;
    Display d(options);
    d.enterConfig();
    EXPECT_EQ(d.command("w"), "w\r\n") << "echo at once";
    // 699 ms plus 1 ms pins the reply to exactly writeTime: nothing before it, and no delay after
    // it.
    d.drive.advance(699ms);
    EXPECT_EQ(d.drive.take(), "");
    d.drive.advance(1ms);
    EXPECT_EQ(d.drive.take(), "> OK\r\n");
}

TEST(DisplayConfigMode, XaaLeavesAndAConfigRequestComesBack)
{
    Display d;
    d.enterConfig();
    EXPECT_EQ(d.command("xaa"), "xaa\r\n> OK\r\n");
    EXPECT_EQ(d.unit.mode(), DisplayUnit::Mode::Display);
    EXPECT_EQ(d.command("v"), "");
    d.drive.send(encodeFrame(7, dataWords()));
    // The config request from enterConfig() is a good frame too, so it and frame 7 make two.
    EXPECT_EQ(d.unit.goodFrames(), 2u) << "frames are read again";
    d.enterConfig();
    EXPECT_EQ(d.command("v"), "v\r\n> 5207\r\n");
}

TEST(DisplayConfigMode, FramesOnTheLineAreNotTakenForCommands)
{
    Display d;
    d.enterConfig();
    // The program's version query sends another request before its "v".
    d.drive.send(configRequest(1));
    EXPECT_EQ(d.drive.take(), "");
    EXPECT_EQ(d.unit.mode(), DisplayUnit::Mode::Config);
    EXPECT_EQ(d.unit.configRequests(), 2u);
    d.drive.send(encodeFrame(2, dataWords(), true));
    EXPECT_EQ(d.drive.take(), "") << "a bad frame is dropped silently";
    EXPECT_EQ(d.unit.badFrames(), 1u);
    EXPECT_EQ(d.command("v"), "v\r\n> 5207\r\n");

    // A typed Z is text when no A5 follows.
    EXPECT_EQ(d.command("Zq"), "Zq\r\nErr 1\r\n");

    // A frame cut short is given up after a second of silence.
    d.drive.send(configRequest(3).substr(0, 10));
    // The ten bytes are discarded once the gap has passed and count as a bad frame, the second
    // after the corrupt one above. Without the timeout the v line would be swallowed as frame
    // data.
    d.drive.advance(DisplayUnit::kFrameGap);
    EXPECT_EQ(d.command("v"), "v\r\n> 5207\r\n");
    EXPECT_EQ(d.unit.badFrames(), 2u);

    // A lone Z followed by silence goes to the command line.
    d.drive.send("Z");
    // Z is 0x5A, the first sync byte, so it is held back until the next byte or the gap decides
    // what it is. The following 1 then completes the line Z1.
    d.drive.advance(DisplayUnit::kFrameGap);
    EXPECT_EQ(d.command("1"), "Z1\r\nErr 1\r\n");
}

TEST(DisplayReflash, BootloaderFromConfigModeAndBack)
{
    Display d;
    const FlashDevice device = d.unit.bootloader().device();
    EXPECT_EQ(device.id, "D16A");
    d.enterConfig();
    EXPECT_EQ(d.command("b5207"), "b5207\r\n>D16A");
    EXPECT_EQ(d.unit.mode(), DisplayUnit::Mode::Bootloader);
    d.drive.send("<");
    EXPECT_EQ(d.drive.take(), "@");
    std::string image;
    // Each page goes out as a two-byte page number, high byte first, then pageSize data bytes and
    // the low eight bits of their sum; the unit answers ! to each one.
    for (uint32_t p = 0; p < device.applicationPages; ++p) {
        std::string data(device.pageSize, '\0');
        unsigned sum = 0;
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<char>(p + i * 3);
            sum += static_cast<uint8_t>(data[i]);
        }
        d.drive.send({0, static_cast<int>(p)});
        d.drive.send(data);
        d.drive.send({static_cast<int>(sum & 0xFF)});
        ASSERT_EQ(d.drive.take(), "!") << p;
        image += data;
    }
    // The reboot word takes the place of a page number. Its high byte is not zero, which sets it
    // apart from the page numbers sent above.
    d.drive.send({device.rebootWord >> 8, device.rebootWord & 0xFF});
    EXPECT_EQ(d.drive.take(), std::string(Bootloader::kRebootLine));
    EXPECT_EQ(d.unit.mode(), DisplayUnit::Mode::Display) << "reboots into display mode";
    const auto& flash = d.unit.bootloader().flash();
    EXPECT_EQ(std::string(flash.begin(), flash.begin() + image.size()), image);
    EXPECT_EQ(d.command("v"), "");
    d.enterConfig();
    EXPECT_EQ(d.command("v"), "v\r\n> 5207\r\n");
}

TEST(DisplayReflash, RescuePowerUpPromptsAtOnce)
{
    DisplayOptions options;
    options.rescue = true;
    Display d(options);
    EXPECT_LE(d.unit.nextWake(), d.drive.now());
    d.drive.advance(0ms);
    EXPECT_EQ(d.drive.take(), ">D16A");
    EXPECT_EQ(d.unit.mode(), DisplayUnit::Mode::Bootloader);
    d.drive.advance(1500ms);
    EXPECT_EQ(d.drive.take(), ">D16A") << "repeated until the program answers";
}

TEST(DisplayReflash, PowerCycleEndsConfigModeAndAnUnfinishedFlash)
{
    Display d;
    d.enterConfig();
    d.command("s3B09");
    d.unit.requestPowerCycle();
    EXPECT_EQ(d.command("v"), "") << "display mode after power-up";
    EXPECT_EQ(d.unit.ee()[0x3B], 9) << "EE kept";

    // Power lost half way through a page: back in display mode, the page
    // not written, and no prompt after power-up without the jumper.
    d.enterConfig();
    d.command("b5207");
    d.drive.send("<");
    d.drive.take();
    // auto makes a copy here, so the later comparison is against the flash as it was before the
    // broken page.
    const auto before = d.unit.bootloader().flash();
    d.drive.send({0, 1, 0x11, 0x22});
    d.unit.requestPowerCycle();
    // Longer than the 1.5 s in which a rescue unit repeats its prompt, so a prompting bootloader
    // would be heard.
    d.drive.advance(2s);
    EXPECT_EQ(d.drive.take(), "");
    EXPECT_EQ(d.unit.mode(), DisplayUnit::Mode::Display);
    EXPECT_EQ(d.unit.bootloader().flash(), before);

    // With the rescue jumper fitted the next power-up starts the bootloader.
    d.unit.setRescueJumper(true);
    d.unit.requestPowerCycle();
    d.drive.advance(0ms);
    EXPECT_EQ(d.drive.take(), ">D16A");
    EXPECT_EQ(d.unit.mode(), DisplayUnit::Mode::Bootloader);
}

TEST(DisplayState, SavedAndLoaded)
{
    Display d;
    d.enterConfig();
    d.command("e01A0EE");
    d.command("s0107");
    const std::string state = d.unit.saveState();
    Display other;
    // 512 bytes is just the size of the EE. The check after it makes sure that a refused block has
    // changed no EE byte.
    EXPECT_FALSE(other.unit.loadState(state.substr(0, 512))) << "a short block is refused";
    EXPECT_EQ(other.unit.ee(), defaultDisplayEe());
    ASSERT_TRUE(other.unit.loadState(state));
    EXPECT_EQ(other.unit.ee()[0x1A0], 0xEE);
    EXPECT_EQ(other.unit.ee()[0x01], 0x07);
    EXPECT_EQ(other.unit.bootloader().flash(), d.unit.bootloader().flash());
}
