// Frames the program sends: counters, the CONFIG request marker, forced
// checksum errors, and use from two threads.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "link/frame_builder.h"
#include "frames/frame_parser.h"
#include "tests/support/manual_frame_clock.h"

namespace sondeck {
namespace {

using test::ManualFrameClock;

// Keeps the low 16 bits of each generator output, so a fixed seed repeats the same frames on a
// rerun. The array holds words 2 to 12; word 1 is left to the builder.
FrameWordValues randomWords(std::mt19937& rng)
{
    FrameWordValues w{};
    for (auto& v : w)
        v = uint16_t(rng());
    return w;
}

// Uses a fresh parser per call, so bytes left over from one frame cannot affect the next. With
// ignoreCrc set, a frame with a bad checksum is still returned, marked through its checksumOk;
// without it such a frame is dropped and the result is empty.
std::vector<DataFrame> parsed(const BuiltFrame& built, bool ignoreCrc = false)
{
    FrameParser parser;
    parser.setIgnoreCrc(ignoreCrc);
    std::vector<DataFrame> out;
    parser.feed(std::span<const uint8_t>(built.bytes), out);
    return out;
}

TEST(FrameBuilderRoundTrip, ParserReadsBackWhatWasBuilt)
{
    std::mt19937 rng(42);
    ManualFrameClock clock;
    FrameBuilder builder(clock.source());
    // Sharing the parser shows that it is ready for the next frame after each feed. It must also
    // hand a frame out as soon as the last byte arrives, since one frame is expected per feed.
    FrameParser parser;  // one parser over the whole stream
    for (int i = 0; i < 500; ++i) {
        SCOPED_TRACE(i);
        // Advances by 0 to 3 ticks, so neighbouring frames may carry the same time.
        clock.tick(rng() % 4);
        const FrameWordValues words = randomWords(rng);
        // Read before build() to give the expected word 1. The manual clock moves only on tick(),
        // so both see the same value.
        const uint32_t ticks = builder.frameTime();
        const BuiltFrame built = builder.build(words);

        EXPECT_FALSE(built.configRequest);
        // The count is the frame's index modulo 256, so frame 256 carries 0 again.
        EXPECT_EQ(built.frame.count, uint8_t(i));
        EXPECT_EQ(built.frame.word(1), uint16_t(ticks));
        // words[0] is frame word 2, hence the offset: word 12 comes from words[10].
        for (int n = 2; n <= 12; ++n)
            EXPECT_EQ(built.frame.word(n), words[std::size_t(n - 2)]) << "word " << n;
        EXPECT_EQ(built.bytes, encodeFrame(built.frame));

        std::vector<DataFrame> out;
        parser.feed(std::span<const uint8_t>(built.bytes), out);
        // ASSERT rather than EXPECT, because out[0] is read next and would be out of range on an
        // empty result.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], built.frame);
        EXPECT_TRUE(out[0].checksumOk);
    }
}

// Each frame is parsed twice: the strict parser must drop it, and the one that ignores checksums
// must return it with checksumOk still false. The frame kept in BuiltFrame has to carry that same
// false flag.
TEST(FrameBuilderRoundTrip, ForcedCrcErrorFailsEveryFrame)
{
    std::mt19937 rng(3);
    FrameBuilder builder;
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        // No clearConfigRequest() follows, so frames 150 to 299 all carry the marker. A forced
        // error has to survive the marker replacing words.
        if (i == 150)
            builder.requestConfigMode();  // CONFIG requests too
        const BuiltFrame built = builder.build(randomWords(rng), true);
        EXPECT_FALSE(built.frame.checksumOk);
        EXPECT_TRUE(parsed(built).empty());
        const std::vector<DataFrame> kept = parsed(built, true);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0], built.frame);
        EXPECT_FALSE(kept[0].checksumOk);
    }
}

TEST(FrameBuilderConfigRequest, MarkerReplacesWords7To9AndKeepsAGoodChecksum)
{
    ManualFrameClock clock;
    FrameBuilder builder(clock.source());
    // Entries 5 to 7, the three 512s, are words 7 to 9 and get overwritten by the marker; the
    // other eight must come through unchanged.
    const FrameWordValues words{4096, 4050, 4095, 4095, 4095, 512, 512, 512, 912, 9600, 768};
    clock.tick();
    builder.requestConfigMode();
    const BuiltFrame built = builder.build(words);
    EXPECT_TRUE(built.configRequest);
    EXPECT_TRUE(built.frame.isConfigRequest());
    for (int n = 2; n <= 12; ++n) {
        SCOPED_TRACE(n);
        const bool marked = n >= 7 && n <= 9;
        EXPECT_EQ(built.frame.word(n), marked ? kConfigRequestWord : words[std::size_t(n - 2)]);
    }
    // One tick since the clock was made, and the marker leaves the time word alone.
    EXPECT_EQ(built.frame.word(1), 1);
    // The strict parser accepts the frame only if the checksum was taken after the marker went in;
    // one computed over the 512s would not match the bytes sent.
    const std::vector<DataFrame> out = parsed(built);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], built.frame);
}

// Runs a script of operations against one builder, so each step depends on the state left by those
// before it. The request behaves as a flag and not as a count: two Requests are undone by a single
// Start, and a second Start changes nothing.
TEST(FrameBuilderConfigRequest, MarkerIsClearedOnlyByStart)
{
    enum Op { Build, Request, Start, Tick };
    struct Step {
        Op op;
        bool expectConfigRequest = false;  // for Build
    };
    const Step steps[] = {
        {Build, false}, {Tick}, {Build, false},
        {Request}, {Build, true}, {Build, true}, {Tick}, {Build, true},  // building does not clear it
        {Start}, {Build, false},
        {Request}, {Request}, {Build, true}, {Start}, {Start}, {Build, false},
        {Request}, {Start}, {Build, false},  // stop then START before the next frame: no request
    };
    ManualFrameClock clock;
    FrameBuilder builder(clock.source());
    int index = 0;
    for (const Step& s : steps) {
        // The trace number is the position in steps, counting from 0.
        SCOPED_TRACE(index++);
        switch (s.op) {
        case Build: {
            const BuiltFrame built = builder.build(FrameWordValues{});
            EXPECT_EQ(built.configRequest, s.expectConfigRequest);
            EXPECT_EQ(built.frame.isConfigRequest(), s.expectConfigRequest);
            break;
        }
        case Request:
            builder.requestConfigMode();
            // The request is pending at once, before a frame has been built with it.
            EXPECT_TRUE(builder.configRequestPending());
            break;
        case Start:
            builder.clearConfigRequest();
            EXPECT_FALSE(builder.configRequestPending());
            break;
        case Tick:
            clock.tick();
            break;
        }
    }
}

TEST(FrameBuilderCounters, CountAndFrameTimeWrapButCountersDoNot)
{
    ManualFrameClock clock;
    FrameBuilder builder(clock.source());
    // 258 frames go just past the 8-bit range: frame 255 carries 255, frame 256 carries 0 and
    // frame 257 carries 1.
    for (int i = 0; i < 258; ++i) {
        const BuiltFrame built = builder.build(FrameWordValues{});
        ASSERT_EQ(built.frame.count, uint8_t(i)) << i;  // ... 254, 255, 0, 1
    }
    // The full counter goes on to 258 where the count byte has wrapped to 1.
    EXPECT_EQ(builder.frameCounter(), 258u);

    // Tick 65535 is the largest value word 1 can hold; 65536 is sent as 0 and 65537 as 1, while
    // frameTime() keeps the full number.
    clock.tick(65535);
    EXPECT_EQ(builder.build(FrameWordValues{}).frame.word(1), 65535);
    clock.tick();
    EXPECT_EQ(builder.build(FrameWordValues{}).frame.word(1), 0);
    clock.tick();
    EXPECT_EQ(builder.build(FrameWordValues{}).frame.word(1), 1);
    EXPECT_EQ(builder.frameTime(), 65537u);
}

TEST(FrameBuilderCounters, FrameTimeIsTheMonotonicClockIn10MsUnitsWithNothingTicking)
{
    // Right in every frame built, however long nothing else has run.
    const auto made = std::chrono::steady_clock::now();
    // Built without a clock source, so it runs on its own default clock. It is created after
    // `made`, which therefore gives an upper bound on the elapsed time.
    FrameBuilder builder;
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    const uint16_t time = builder.build(FrameWordValues{}).frame.word(1);
    // Measured when called, which is after the frame was built, so a slow machine raises the limit
    // along with the time.
    const auto tenMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - made).count() /
               10;
    };
    // sleep_for waits at least 120 ms, which is 12 units of 10 ms. The upper limit allows one unit
    // for rounding.
    EXPECT_GE(time, 12);
    EXPECT_LE(time, tenMs() + 1);
}

TEST(FrameBuilderThreads, TwoBuildersAtOnceGetDistinctCountsAndWholeFrames)
{
    // Two threads build while a third ticks and toggles the marker. Every
    // frame must be whole (all three marker words or none, a good checksum)
    // and the frames must use each of the 256 count values equally often.
    constexpr int kPerThread = 256 * 64;
    // A multiple of 256 is needed for an even spread: 2 x 16384 frames over 256 counts gives 128
    // uses of each.
    ManualFrameClock clock;
    FrameBuilder builder(clock.source());
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::vector<BuiltFrame> results[2];
    // The two sets share no value, so a frame that mixed words from both threads would fail the
    // comparison below.
    const FrameWordValues words[2] = {
        FrameWordValues{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        FrameWordValues{0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB},
    };
    // Odd passes set the request and even ones clear it. The loop runs until both builders are
    // finished, so toggling goes on for the whole time they build.
    std::thread toggler([&] {
        for (unsigned i = 0; !done.load(); ++i) {
            clock.tick();
            if (i % 2)
                builder.requestConfigMode();
            else
                builder.clearConfigRequest();
        }
    });
    std::thread builders[2];
    for (int t = 0; t < 2; ++t) {
        builders[t] = std::thread([&, t] {
            // Allocating before the wait on `go` keeps vector growth out of the loop, where it
            // would reduce the overlap. Each thread fills its own vector, so results need no lock.
            results[t].reserve(kPerThread);
            while (!go.load()) {
                // start both together so that they overlap
            }
            for (int i = 0; i < kPerThread; ++i)
                results[t].push_back(builder.build(words[t]));
        });
    }
    go.store(true);
    for (auto& th : builders)
        th.join();
    // Must come before the toggler's join, as its loop ends on this flag alone. All threads are
    // joined before the first ASSERT, which may return early; destroying a joinable std::thread
    // would end the program.
    done.store(true);
    toggler.join();

    // An increment lost between the two threads would leave this below 32768.
    EXPECT_EQ(builder.frameCounter(), uint32_t(2 * kPerThread));
    std::map<int, int> countUses;
    for (int t = 0; t < 2; ++t) {
        for (const BuiltFrame& built : results[t]) {
            ++countUses[built.frame.count];
            const std::vector<DataFrame> out = parsed(built);
            ASSERT_EQ(out.size(), 1u);
            ASSERT_EQ(out[0], built.frame);
            // The flag and the marker words must come from one reading of the request, even when
            // the toggler changes it in the middle of a build.
            ASSERT_EQ(built.frame.isConfigRequest(), built.configRequest);
            for (int n = 2; n <= 12; ++n) {
                const bool marked = built.configRequest && n >= 7 && n <= 9;
                ASSERT_EQ(built.frame.word(n), marked ? kConfigRequestWord : words[t][std::size_t(n - 2)]);
            }
        }
    }
    ASSERT_EQ(countUses.size(), 256u);
    for (auto [count, uses] : countUses)
        EXPECT_EQ(uses, 2 * kPerThread / 256) << "count " << count;
}

}  // namespace
}  // namespace sondeck
