/*
 * Checks the simulated sensor frames from the bytes up: encoding and receiving a frame, the sensor
 * curve and the 16-bit lambda code, the words a sweep produces, and the stream that sends them on
 * time. In the stream tests poll() queues a due frame in the Outbox, takeDue() releases its bytes
 * and FrameReceiver::feed() takes them one by one, returning a frame at its last byte. Time points
 * are passed in, so nothing waits on a real clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "sim/frame_stream.h"
#include "tests/sim_units/unit_driver.h"

using namespace sondeck::sim;
using namespace std::chrono_literals;

namespace {

// Low eight bits of the sum of all bytes. A whole frame comes to 0xFF, because its checksum is the
// complement of the sum of the bytes before it.
unsigned byteSum(const std::string& bytes)
{
    unsigned sum = 0;
    for (char c : bytes)
        sum += static_cast<uint8_t>(c);
    return sum & 0xFF;
}

uint8_t at(const std::string& bytes, std::size_t i) { return static_cast<uint8_t>(bytes.at(i)); }

// Distinct words whose high and low bytes differ, so a swapped or misplaced byte shows: 0x1101,
// 0x2282, 0x3403 and so on.
FrameWords countingWords()
{
    FrameWords w{};
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<uint16_t>(0x1101 * (i + 1) + 0x80 * i);
    return w;
}

}  // namespace

TEST(FrameEncoding, LayoutSyncCountBigEndianWordsAndChecksum)
{
    const struct {
        const char* name;
        uint8_t count;
        FrameWords words;
        uint8_t checksum;  // 0 when not checked directly
    } cases[] = {
        {"all zero, count 0", 0, FrameWords{}, 0x00},  // 5A + A5 = FF, complement 00
        {"all 0xFFFF", 255, [] { FrameWords w; w.fill(0xFFFF); return w; }(), 0},
        {"distinct words", 17, countingWords(), 0},
        {"config request", 3, [] { FrameWords w{}; w[6] = w[7] = w[8] = 0xAAAA; return w; }(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = encodeFrame(c.count, c.words);
        ASSERT_EQ(f.size(), kFrameSize);
        EXPECT_EQ(at(f, 0), 0x5A);
        EXPECT_EQ(at(f, 1), 0xA5);
        EXPECT_EQ(at(f, 2), c.count);
        for (std::size_t j = 1; j <= 12; ++j) {
            // Word 1 sits in bytes 3 and 4 and word 12 in bytes 25 and 26, which leaves byte 27
            // for the checksum.
            EXPECT_EQ(at(f, 1 + 2 * j), c.words[j - 1] >> 8) << "word " << j << " high byte";
            EXPECT_EQ(at(f, 2 + 2 * j), c.words[j - 1] & 0xFF) << "word " << j << " low byte";
        }
        EXPECT_EQ(byteSum(f), 0xFF);
        // A checksum of 0 in the table means unchecked, except with count 0, where 00 is the real
        // expected value.
        if (c.checksum || c.count == 0) {
            EXPECT_EQ(at(f, 27), c.checksum);
        }
        EXPECT_NE(byteSum(encodeFrame(c.count, c.words, true)), 0xFF) << "corrupted checksum";
    }
}

TEST(FrameEncoding, ConfigRequestNeedsWordsSevenToNine)
{
    const struct {
        std::size_t first;  // words first..first+2 set to 0xAAAA
        bool request;
    } cases[] = {{7, true}, {6, false}, {8, false}, {1, false}};
    // Runs starting at 6 and 8 each hit two of the three required words, which must not be enough.
    for (const auto& c : cases) {
        FrameWords w{};
        for (std::size_t j = c.first; j < c.first + 3; ++j)
            word(w, j) = kConfigRequestWord;
        EXPECT_EQ(isConfigRequest(w), c.request) << "words from " << c.first;
    }
}

TEST(FrameReceiver, TakesFramesOutOfNoise)
{
    const FrameWords words = countingWords();
    const std::string good = encodeFrame(9, words);
    const struct {
        const char* name;
        std::string stream;
        int good;
        int bad;
    } cases[] = {
        {"clean", good, 1, 0},
        {"text before", "v\r\n> 5207\r\n" + good, 1, 0},
        {"stray 5A before the pair", "\x5A" + good, 1, 0},
        {"two in a row", good + good, 2, 0},
        {"bad checksum then good", encodeFrame(9, words, true) + good, 1, 1},
        {"sync broken by a byte", std::string("\x5A\x01", 2) + good, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReceiver rx;
        int goodSeen = 0, badSeen = 0;
        for (char ch : c.stream) {
            if (auto f = rx.feed(static_cast<uint8_t>(ch))) {
                if (f->checksumOk) {
                    ++goodSeen;
                    EXPECT_EQ(f->count, 9);
                    EXPECT_EQ(f->words, words);
                } else {
                    ++badSeen;
                }
            }
        }
        EXPECT_EQ(goodSeen, c.good);
        EXPECT_EQ(badSeen, c.bad);
    }
}

TEST(SensorModel, GridPointsAndLambda16)
{
    EXPECT_DOUBLE_EQ(sensorLambdaAtIpx(0), 0.637260);
    EXPECT_DOUBLE_EQ(sensorLambdaAtIpx(4096), 1.008413);
    EXPECT_DOUBLE_EQ(sensorLambdaAtIpx(8192), 207.0);
    EXPECT_DOUBLE_EQ(sensorLambdaAtIpx(-5), sensorLambdaAtIpx(0));
    EXPECT_DOUBLE_EQ(sensorOxygenAtIpx(8192), 20.9);
    // 64 lies halfway between two grid points, so linear interpolation gives the mean of their
    // lambdas.
    EXPECT_NEAR(sensorLambdaAtIpx(64), (0.637260 + 0.644350) / 2, 1e-9);
    for (double ipx : {0.0, 100.0, 2000.0, 4096.0, 4100.5, 6000.0, 8000.0})
        EXPECT_NEAR(sensorIpxAtLambda(sensorLambdaAtIpx(ipx)), ipx, 1e-6) << ipx;

    // From 0.5 to 5.0 the code rises by 8192 per unit of lambda, so 1.5 gives (1.5 - 0.5) * 8192 =
    // 8192. From 5.0 on it rises by 128, so 6.0 gives 36864 + 128 = 36992. Results outside 0 to
    // 65535 are held at the limits, as 0.3 and 300.0 show.
    const struct {
        double lambda;
        uint16_t code;
    } codes[] = {{0.5, 0}, {1.0, 4096}, {1.5, 8192}, {5.0, 36864}, {6.0, 36992}, {300.0, 65535}, {0.3, 0}};
    for (const auto& c : codes) {
        EXPECT_EQ(lambda16FromLambda(c.lambda), c.code) << c.lambda;
        // Clamped codes cannot be turned back, so the inverse is checked only inside the range.
        if (c.lambda >= 0.5 && c.lambda <= 228.0) {
            EXPECT_DOUBLE_EQ(lambdaFromLambda16(c.code), c.lambda);
        }
    }
}

TEST(SweepScenario, WordsAgreeOnLambdaAndStatus)
{
    SweepScenario scenario;  // 0.70 .. 1.60 over 20 s
    double lowest = 100, highest = 0;
    // 40 s runs through the 20 s sweep twice, and the 250 ms steps land on both turning points.
    for (int ms = 0; ms <= 40000; ms += 250) {
        const auto t = std::chrono::milliseconds(ms);
        const FrameWords w = scenarioFrameWords(scenario, t);
        const double fromL16 = lambdaFromLambda16(word(w, kWordLambda16));
        const double fromIpx = sensorLambdaAtIpx(word(w, kWordIpx));
        EXPECT_NEAR(fromL16, scenario.lambdaAt(t), 1e-3) << ms;
        EXPECT_NEAR(fromIpx, fromL16, 2e-3) << ms;
        EXPECT_EQ(word(w, kWordStatus), 0x0300) << ms;
        EXPECT_EQ(word(w, kWordTime), static_cast<uint16_t>(ms / 10));
        EXPECT_LE(word(w, kWordT1), 1023);
        // A sweep frame that looked like a config request would switch a display unit out of
        // display mode.
        EXPECT_FALSE(isConfigRequest(w));
        lowest = std::min(lowest, fromL16);
        highest = std::max(highest, fromL16);
    }
    EXPECT_NEAR(lowest, 0.70, 1e-3);
    EXPECT_NEAR(highest, 1.60, 1e-3);
    EXPECT_NEAR(scenario.lambdaAt(5s), 1.15, 1e-9);  // a quarter of the way: half up

    scenario.heaterStatus = 2;  // cold heater
    // The heater status goes into the high byte of the status word, so 2 gives 0x0200.
    EXPECT_EQ(word(scenarioFrameWords(scenario, 1s), kWordStatus), 0x0200);
    scenario.fixedLambda = 1.0;
    EXPECT_EQ(word(scenarioFrameWords(scenario, 7s), kWordLambda16), 4096);
}

TEST(FrameStream, SendsFramesAtItsRateWithCountAndTime)
{
    FrameStreamOptions options;
    options.interval = 50ms;
    FrameStream stream(options);
    Outbox out;
    const auto t0 = Clock::time_point{} + 1h;
    // max() stands for no wake-up at all, here before start() and again after stop().
    EXPECT_EQ(stream.nextWake(), Clock::time_point::max());
    stream.poll(t0, out);
    EXPECT_TRUE(out.empty()) << "not started";

    stream.start(t0);
    EXPECT_EQ(stream.nextWake(), t0);
    FrameReceiver rx;
    std::vector<FrameReceiver::Frame> frames;
    auto collect = [&](Clock::time_point now) {
        stream.poll(now, out);
        for (char c : out.takeDue(now))
            if (auto f = rx.feed(static_cast<uint8_t>(c)))
                frames.push_back(*f);
    };
    for (int i = 0; i < 300; ++i)
        collect(t0 + i * 50ms);
    ASSERT_EQ(frames.size(), 300u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i].checksumOk);
        EXPECT_EQ(frames[i].count, static_cast<uint8_t>(i)) << "wraps from 255 to 0";
        // 50 ms is five 10 ms ticks, and ticks count from start(), not from the clock's zero an
        // hour earlier.
        EXPECT_EQ(word(frames[i].words, kWordTime), static_cast<uint16_t>(i * 5)) << "10 ms ticks";
    }
    EXPECT_EQ(stream.nextWake(), t0 + 300 * 50ms);

    collect(t0 + 300 * 50ms - 1ms);
    EXPECT_EQ(frames.size(), 300u) << "not due yet";

    // A poll long overdue sends one frame, not a burst of the missed ones.
    collect(t0 + 400 * 50ms);
    EXPECT_EQ(frames.size(), 301u);
    // The schedule restarts from the late poll: frame 300 was due, the poll came at 400, and the
    // next one is due at 401.
    EXPECT_EQ(stream.nextWake(), t0 + 401 * 50ms);

    stream.stop();
    collect(t0 + 500 * 50ms);
    EXPECT_EQ(frames.size(), 301u);
    EXPECT_EQ(stream.nextWake(), Clock::time_point::max());
}

TEST(FrameStream, CorruptsEveryNthFrame)
{
    // 0 turns corruption off; otherwise frames whose number is a multiple of the setting are
    // corrupt, so 4 gives 4 and 8 out of nine.
    const struct {
        unsigned every;
        std::vector<int> bad;  // 1-based frame numbers among the first 9
    } cases[] = {{0, {}}, {1, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {3, {3, 6, 9}}, {4, {4, 8}}};
    for (const auto& c : cases) {
        FrameStreamOptions options;
        options.interval = 10ms;
        options.corruptEvery = c.every;
        FrameStream stream(options);
        Outbox out;
        const auto t0 = Clock::time_point{} + 1h;
        stream.start(t0);
        FrameReceiver rx;
        std::vector<int> bad;
        int n = 0;
        for (int i = 0; i < 9; ++i) {
            stream.poll(t0 + i * 10ms, out);
            for (char ch : out.takeDue(t0 + i * 10ms))
                if (auto f = rx.feed(static_cast<uint8_t>(ch))) {
                    ++n;
                    if (!f->checksumOk)
                        bad.push_back(n);
                }
        }
        EXPECT_EQ(n, 9);
        EXPECT_EQ(bad, c.bad) << "every " << c.every;
    }
}
