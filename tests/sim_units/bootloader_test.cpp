/*
 * Drives the bootloader without a terminal: a UnitDriver hands it bytes, moves time on with
 * advance(), and take() returns what was answered since the last call. A session runs in a fixed
 * order: enter() brings the prompt, '<' is answered with '@', then pages are each answered with
 * one byte until the reboot word ends it. Most tests begin after the start, through Started, on a
 * device small enough to compare its whole flash. Besides the good path they cover refused pages,
 * page failures and lost acknowledgements set up on purpose, write time, rescue prompts and saved
 * flash.
 */
#include <gtest/gtest.h>

#include <random>

#include "sim/bootloader.h"
#include "tests/sim_units/unit_driver.h"

using namespace sondeck::sim;
using sondeck::sim::test::UnitDriver;
using namespace std::chrono_literals;

namespace {

// A small device so whole images stay quick: 8 pages of 16 bytes, the last
// two of them boot pages.
FlashDevice smallDevice()
{
    // Pages 0 to 5 take application data, bytes 0 to 95; the boot pages start at byte 96. The last
    // value is the reboot word, sent high byte first as 0xB4, 0x4B.
    return {"T01X", 128, 6, 16, 64, 32, 0xB44B};
}

// Builds a page message: 0x00, the page number, the data and the low 8 bits of the sum of the data
// bytes alone. Sixteen bytes of 0xFF add up to 0xFF0, so their checksum is 0xF0. `checksumError`
// shifts it to make a bad one.
std::string pageBytes(uint8_t page, const std::string& data, int checksumError = 0)
{
    unsigned sum = 0;
    for (char c : data)
        sum += static_cast<uint8_t>(c);
    std::string out;
    out.push_back('\0');
    out.push_back(static_cast<char>(page));
    out += data;
    out.push_back(static_cast<char>((sum + checksumError) & 0xFF));
    return out;
}

// Bytes start at seed x 31 and rise by 7, modulo 256: seed 3 gives 93, 100, 107. As 31 is odd, no
// two seeds share a pattern, so a page written to the wrong place shows up.
std::string pattern(uint8_t seed, std::size_t size)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed * 31 + i * 7);
    return s;
}

// A bootloader that is already in the Ready state, with prompt and '@' taken off the output so
// that a test sees only its own answers. `boot` must be declared before `drive`, which is built on
// it.
struct Started {
    Bootloader boot{smallDevice()};
    UnitDriver drive{boot};
    Started()
    {
        boot.enter(drive.now(), drive.outbox());
        drive.take();
        drive.send("<");
        drive.take();
    }
    std::string page(uint8_t p, const std::string& data, int checksumError = 0)
    {
        drive.send(pageBytes(p, data, checksumError));
        return drive.take();
    }
    std::string flashPage(uint8_t p) const
    {
        const auto& f = boot.flash();
        return {f.begin() + p * 16, f.begin() + (p + 1) * 16};
    }
};

}  // namespace

TEST(Bootloader, EntryPromptAndStart)
{
    Bootloader boot(smallDevice());
    UnitDriver drive(boot);
    EXPECT_FALSE(boot.active());
    drive.send("<");
    EXPECT_EQ(drive.take(), "") << "not entered: no answer";

    boot.enter(drive.now(), drive.outbox());
    EXPECT_TRUE(boot.active());
    EXPECT_EQ(drive.take(), ">T01X");
    // The length is given because the bytes include a zero, which would end the string early.
    drive.send(std::string("v\r\0\x01", 4));
    EXPECT_EQ(drive.take(), "") << "everything but '<' is ignored while waiting";
    EXPECT_EQ(boot.state(), Bootloader::State::WaitStart);
    drive.send("<");
    EXPECT_EQ(drive.take(), "@") << "one byte answers the start";
    EXPECT_EQ(boot.state(), Bootloader::State::Ready);
    drive.advance(10s);
    EXPECT_EQ(drive.take(), "") << "no repeated prompt outside rescue mode";
}

TEST(Bootloader, PageAnswers)
{
    const std::string data = pattern(3, 16);
    // An error of 2 on page 2 is the sum that would result if 0x00 and the page number were
    // counted in. Pages 6 and 200 have good checksums and are refused for their number, with '#'
    // and not '?'.
    const struct {
        const char* name;
        uint8_t page;
        int checksumError;
        char reply;
        bool written;
    } cases[] = {
        {"good page", 2, 0, '!', true},
        {"first page", 0, 0, '!', true},
        {"last application page", 5, 0, '!', true},
        {"checksum one off", 2, 1, '?', false},
        {"checksum counting 0x00 and page number", 2, 2, '?', false},
        {"boot page refused", 6, 0, '#', false},
        {"page beyond flash refused", 200, 0, '#', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Started s;
        const std::string before = s.boot.saveFlash();
        EXPECT_EQ(s.page(c.page, data, c.checksumError), std::string(1, c.reply));
        if (c.written) {
            EXPECT_EQ(s.flashPage(c.page), data);
            EXPECT_EQ(s.boot.stats().pagesWritten, 1u);
        } else {
            EXPECT_EQ(s.boot.saveFlash(), before) << "nothing written";
        }
        EXPECT_EQ(s.boot.state(), Bootloader::State::Ready) << "ready for the next page";
        // Also shows that nothing of a refused page is left over to be taken as the start of the
        // next one.
        EXPECT_EQ(s.page(1, data), "!") << "a following page still works";
    }
}

TEST(Bootloader, PageDataMayHoldProtocolBytes)
{
    Started s;
    // Zeros, the reboot word's bytes and '<' inside a page are page data.
    std::string data(16, '\0');
    data[3] = static_cast<char>(0xB4);
    data[4] = static_cast<char>(0x4B);
    data[5] = '<';
    EXPECT_EQ(s.page(4, data), "!");
    EXPECT_EQ(s.flashPage(4), data);
    EXPECT_TRUE(s.boot.active());
}

TEST(Bootloader, WholeImageEqualsWhatWasSent)
{
    Started s;
    // The fixed seed gives the same image on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string image(6 * 16, '\0');
    for (auto& c : image)
        c = static_cast<char>(rng());
    for (uint8_t p = 0; p < 6; ++p)
        ASSERT_EQ(s.page(p, image.substr(p * 16u, 16)), "!");
    const auto& flash = s.boot.flash();
    ASSERT_EQ(flash.size(), 128u);
    EXPECT_EQ(std::string(flash.begin(), flash.begin() + 96), image);
    EXPECT_EQ(std::string(flash.begin() + 96, flash.end()), std::string(32, '\xFF')) << "boot pages untouched";
    EXPECT_EQ(s.boot.pageLog(), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
}

TEST(Bootloader, DefaultDevicesHoldTheirFullApplicationArea)
{
    for (const FlashDevice& d : {controllerFlashDevice(), displayFlashDevice()}) {
        SCOPED_TRACE(d.id);
        Bootloader boot(d);
        UnitDriver drive(boot);
        boot.enter(drive.now(), drive.outbox());
        EXPECT_EQ(drive.take(), ">" + d.id);
        drive.send("<");
        drive.take();
        std::string sent;
        // The page number travels in one byte, so the casts hold for at most 256 application
        // pages.
        for (uint32_t p = 0; p < d.applicationPages; ++p) {
            const std::string data = pattern(static_cast<uint8_t>(p), d.pageSize);
            drive.send(pageBytes(static_cast<uint8_t>(p), data));
            ASSERT_EQ(drive.take(), "!") << "page " << p;
            sent += data;
        }
        EXPECT_EQ(std::string(boot.flash().begin(), boot.flash().begin() + sent.size()), sent);
        EXPECT_LE(sent.size(), 32768u);
    }
}

// The pages sent here are good, so the fault reply comes from failPage() alone. Only page 3 uses
// up the count: after k failures it is written normally.
TEST(Bootloader, PageFailingKTimes)
{
    for (unsigned k : {1u, 3u, 9u}) {
        SCOPED_TRACE(k);
        Started s;
        s.boot.failPage(3, k);
        const std::string data = pattern(9, 16);
        for (unsigned i = 0; i < k; ++i) {
            EXPECT_EQ(s.page(3, data), std::string(1, Bootloader::kFaultReply));
            EXPECT_NE(s.flashPage(3), data) << "a failed page is not written";
        }
        EXPECT_EQ(s.page(2, data), "!") << "other pages are not affected";
        EXPECT_EQ(s.page(3, data), "!");
        EXPECT_EQ(s.flashPage(3), data);
        EXPECT_EQ(s.boot.stats().failedOnPurpose, k);
    }
}

TEST(Bootloader, AckLostAfterThePageWasWritten)
{
    Started s;
    s.boot.loseAck(1);
    const std::string data = pattern(5, 16);
    EXPECT_EQ(s.page(1, data), "") << "no acknowledgement";
    EXPECT_EQ(s.flashPage(1), data) << "but the page was written";
    s.drive.advance(2s);
    EXPECT_EQ(s.drive.take(), "");
    EXPECT_EQ(s.page(1, data), "!") << "the retry is acknowledged";
    EXPECT_EQ(s.boot.stats().acksLost, 1u);
    // The retry writes the page a second time, so both writes count although only one was
    // acknowledged.
    EXPECT_EQ(s.boot.stats().pagesWritten, 2u);
}

// With a write time of 5 ms the answer is still missing after 4 ms and comes at exactly 5.
TEST(Bootloader, AcknowledgementWaitsForThePageWriteTime)
{
    Started s;
    s.boot.setPageWriteTime(5ms);
    s.drive.send(pageBytes(0, pattern(1, 16)));
    EXPECT_EQ(s.drive.take(), "");
    s.drive.advance(4ms);
    EXPECT_EQ(s.drive.take(), "");
    s.drive.advance(1ms);
    EXPECT_EQ(s.drive.take(), "!");
}

TEST(Bootloader, RebootWordLeaves)
{
    // In the noise case the second 0xB4 has to count as a new first byte; a match that simply
    // started over would miss the word.
    const struct {
        const char* name;
        std::vector<int> bytes;
        bool leaves;
    } cases[] = {
        {"reboot word", {0xB4, 0x4B}, true},
        {"low byte first", {0x4B, 0xB4}, false},
        {"high byte alone", {0xB4, 0x00}, false},
        {"noise then the word", {0x55, 0xB4, 0xB4, 0x4B}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Started s;
        for (int b : c.bytes)
            s.drive.send({b});
        EXPECT_EQ(!s.boot.active(), c.leaves);
        EXPECT_EQ(s.drive.take(), c.leaves ? std::string(Bootloader::kRebootLine) : "");
    }

    // The high byte alone followed by 0x00 began a page, which still works.
    Started s;
    s.drive.send({0xB4});
    EXPECT_EQ(s.page(2, pattern(2, 16)), "!");
    EXPECT_EQ(s.flashPage(2), pattern(2, 16));

    // After the reboot the bootloader no longer answers.
    s.drive.send({0xB4, 0x4B});
    s.drive.take();
    EXPECT_EQ(s.page(3, pattern(3, 16)), "");
    EXPECT_EQ(s.boot.stats().reboots, 1u);
}

TEST(Bootloader, RescuePromptRepeatsUntilStart)
{
    Bootloader boot(smallDevice());
    boot.setPromptRepeat(1s);
    UnitDriver drive(boot);
    boot.enterRescue(drive.now(), drive.outbox());
    EXPECT_EQ(drive.take(), ">T01X");
    drive.advance(3500ms);
    // In 3.5 s the prompt falls due at 1, 2 and 3 s, hence three repeats.
    EXPECT_EQ(drive.take(), ">T01X>T01X>T01X");
    drive.send("<");
    EXPECT_EQ(drive.take(), "@");
    // The latest possible time means that no wake-up is planned: the start ended the repeats.
    EXPECT_EQ(boot.nextWake(), Clock::time_point::max());
    drive.advance(5s);
    EXPECT_EQ(drive.take(), "") << "no prompt once started";
}

TEST(Bootloader, FlashStateRoundTrip)
{
    Started s;
    s.page(0, pattern(1, 16));
    const std::string saved = s.boot.saveFlash();
    Bootloader other(smallDevice());
    // One byte short is refused as a whole, and the flash stays erased at 0xFF.
    EXPECT_FALSE(other.loadFlash(saved.substr(1))) << "wrong size refused";
    EXPECT_EQ(other.flash(), std::vector<uint8_t>(128, 0xFF));
    EXPECT_TRUE(other.loadFlash(saved));
    EXPECT_EQ(other.flash(), s.boot.flash());
}
