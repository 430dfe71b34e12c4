// When received bytes are handed to the Terminal tab: the pacer against
// streams played on a simulated clock, the way the application drives it
// (the link signals the first arrival after each pass; a pass is scheduled
// when none is due and takes every byte that has arrived).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "terminal/render_pacer.h"

using sondeck::RenderPacer;

namespace {

struct Played {
    std::vector<qint64> passes;       // when each pass ran
    std::vector<std::size_t> taken;   // how many arrivals each took
    std::vector<qint64> waits;        // for each arrival, its wait for a pass
};

// Plays arrivals (ms, ascending) through a pacer.
Played play(const std::vector<qint64>& arrivals)
{
    RenderPacer pacer;
    Played out;
    qint64 due = -1;          // the scheduled pass, -1 when none
    bool signalled = false;   // the link has said "data arrived" since the last pass
    std::size_t next = 0;     // the first arrival not yet taken
    std::size_t arrived = 0;  // arrivals so far
    auto runPass = [&](qint64 at) {
        out.passes.push_back(at);
        out.taken.push_back(arrived - next);
        for (; next < arrived; ++next)
            out.waits.push_back(at - arrivals[next]);
        pacer.passed(at);
        signalled = false;
        due = -1;
    };
    while (arrived < arrivals.size() || due >= 0) {
        const bool passFirst = due >= 0 && (arrived == arrivals.size() || due <= arrivals[arrived]);
        if (passFirst) {
            runPass(due);
            continue;
        }
        const qint64 at = arrivals[arrived++];
        if (!signalled) {
            signalled = true;
            if (due < 0)
                due = at + pacer.delayFor(at);
        }
    }
    return out;
}

std::vector<qint64> every(qint64 intervalMs, qint64 untilMs, qint64 from = 0)
{
    std::vector<qint64> t;
    for (qint64 at = from; at < untilMs; at += intervalMs)
        t.push_back(at);
    return t;
}

}  // namespace

TEST(RenderPacer, FirstBytesAfterAQuietSpellGoAfterTheShortDelay)
{
    RenderPacer pacer;
    EXPECT_EQ(pacer.delayFor(0), RenderPacer::kFirstDelayMs);
    pacer.passed(1000);
    // Long after the last pass, or with a clock that went back: the short
    // delay, never more than the spacing.
    EXPECT_EQ(pacer.delayFor(5000), RenderPacer::kFirstDelayMs);
    EXPECT_EQ(pacer.delayFor(900), RenderPacer::kSpacingMs);
    // Soon after a pass: what is left of the spacing.
    EXPECT_EQ(pacer.delayFor(1005), RenderPacer::kSpacingMs - 5);
    EXPECT_EQ(pacer.delayFor(1000 + RenderPacer::kSpacingMs - 2), RenderPacer::kFirstDelayMs);

    // A reply of a few pieces within the short delay is one pass.
    const Played reply = play({100, 101, 103, 104 + RenderPacer::kFirstDelayMs - 5});
    ASSERT_EQ(reply.passes.size(), 1u);
    EXPECT_EQ(reply.passes[0], 100 + RenderPacer::kFirstDelayMs);
    EXPECT_EQ(reply.taken[0], 4u);
}

struct StreamCase {
    std::string name;
    std::vector<qint64> arrivals;
};

class RenderPacerStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RenderPacerStream, PassesKeepTheirSpacingAndNoByteWaitsLongerThanIt)
{
    const std::vector<qint64>& arrivals = GetParam().arrivals;
    const Played p = play(arrivals);
    ASSERT_EQ(p.waits.size(), arrivals.size());  // every arrival was taken
    EXPECT_LE(*std::max_element(p.waits.begin(), p.waits.end()), RenderPacer::kSpacingMs);
    for (std::size_t i = 1; i < p.passes.size(); ++i)
        EXPECT_GE(p.passes[i] - p.passes[i - 1], RenderPacer::kSpacingMs) << "pass " << i;
    // A steady stream gets the visual rate, not a pass per arrival.
    const qint64 span = arrivals.back() - arrivals.front();
    EXPECT_LE(qint64(p.passes.size()), span / RenderPacer::kSpacingMs + 2);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RenderPacerStream,
    ::testing::Values(StreamCase{"frames_every_10ms", every(10, 10000)},
                      StreamCase{"frames_every_1ms", every(1, 10000)},
                      StreamCase{"bytes_every_3ms_in_bursts",
                                 [] {
                                     std::vector<qint64> t = every(3, 1000);
                                     for (qint64 at : every(3, 2500, 1700))
                                         t.push_back(at);
                                     return t;
                                 }()},
                      StreamCase{"irregular", {0, 5, 7, 38, 39, 41, 90, 200, 201, 233, 234, 500, 512, 530}}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });
