// Picking frames out of a received byte stream: resynchronisation, the
// checksum, the ignore-checksum option and feeding in pieces of any size.
#include <gtest/gtest.h>

#include <QByteArray>

#include <array>
#include <functional>
#include <optional>
#include <random>

#include "frame_samples.h"
#include "frames/frame_parser.h"

namespace sondeck {
namespace {

using samples::Bytes;
using samples::sampleFrame;
using samples::StreamBuilder;

// Runs FrameParser over built streams and compares the frames it delivers, and later its counters,
// with expected values. Three helpers push the same bytes through the three forms of feed: a
// single byte, a span with an output vector, and spans of random length with a callback. A parser
// keeps a half-read frame between calls, so tests that compare ways of feeding give each way a new
// parser. Expected frames come from hand-made tables, from byte-by-byte feeding, or from
// StepByStepParser, a plain model of the receiver kept beside the tests.
std::vector<DataFrame> parseByteByByte(FrameParser& parser, const Bytes& bytes)
{
    std::vector<DataFrame> out;
    for (uint8_t b : bytes) {
        if (auto f = parser.feed(b))
            out.push_back(*f);
    }
    return out;
}

// Hands over the stream in one call, which may complete several frames. The vector starts empty,
// so the returned number of added frames must equal its size.
std::vector<DataFrame> parseWhole(FrameParser& parser, const Bytes& bytes)
{
    std::vector<DataFrame> out;
    const std::size_t added = parser.feed(std::span<const uint8_t>(bytes), out);
    EXPECT_EQ(added, out.size());
    return out;
}

// Feeds the stream in pieces of random length (0 included), through the
// callback form.
std::vector<DataFrame> parseInPieces(FrameParser& parser, const Bytes& bytes, std::mt19937& rng, std::size_t maxPiece)
{
    std::vector<DataFrame> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Takes 0 to maxPiece bytes, capped at what is left so the span stays inside the vector.
        // maxPiece must be at least 1: with 0 the position would never move and the loop would not
        // end. A length of 0 makes an empty call, which must leave a half-read frame as it was.
        const std::size_t n = std::min<std::size_t>(bytes.size() - at, rng() % (maxPiece + 1));
        parser.feed(std::span<const uint8_t>(bytes.data() + at, n), [&out](const DataFrame& f) { out.push_back(f); });
        at += n;
    }
    return out;
}

// Gives the frame expected from a stream built with frame(f, true) when checksums are ignored: the
// count and words are unchanged, only the flag differs.
DataFrame withBadChecksum(DataFrame f)
{
    f.checksumOk = false;
    return f;
}

struct ResyncCase {
    const char* name;
    Bytes stream;
    std::vector<DataFrame> expected;
    // Rows that leave this out expect bad frames to be dropped; rows that set it expect them
    // delivered with checksumOk false.
    bool ignoreCrc = false;
};

std::vector<ResyncCase> resyncCases()
{
    // Different counts also give different words, so a lost, doubled or swapped frame shows in the
    // comparison.
    const DataFrame a = sampleFrame(1), b = sampleFrame(2), c = sampleFrame(3);
    DataFrame syncInside = sampleFrame(4);
    syncInside.words[4] = 0x5AA5;  // a sync pair inside the words is just data
    syncInside.words[5] = 0x005A;
    // In the false sync row, 5A A5 00 00 and the first 24 bytes of a make up 28 bytes whose sum
    // fails. The last 4 bytes of a hold no 5A and are passed over, so b is the next frame found.
    return {
        {"nothing", {}, {}},
        {"one frame", StreamBuilder().frame(a).bytes(), {a}},
        {"three frames back to back", StreamBuilder().frame(a).frame(b).frame(c).bytes(), {a, b, c}},
        {"noise before", StreamBuilder().raw({0x00, 0xA5, 0xFF, 0x13, 0xA5, 0xA5}).frame(a).bytes(), {a}},
        {"noise between", StreamBuilder().frame(a).raw({0x01, 0x02, 0xA5}).frame(b).bytes(), {a, b}},
        // The second 5A breaks the pair and is not taken as a new start.
        {"5A 5A A5 loses that frame", StreamBuilder().raw({0x5A}).frame(a).frame(b).bytes(), {b}},
        {"5A then junk then frame", StreamBuilder().raw({0x5A, 0x00}).frame(a).bytes(), {a}},
        {"5A 5A 5A A5 resyncs on the next pair", StreamBuilder().raw({0x5A, 0x5A}).frame(a).bytes(), {a}},
        {"false sync in noise swallows the next frame",
         StreamBuilder().raw({0x5A, 0xA5, 0x00, 0x00}).frame(a).frame(b).bytes(), {b}},
        // 15 bytes of a, then b completes its 28 bytes: bad sum, both lost.
        {"truncated frame then good ones", StreamBuilder().head(a, 15).frame(b).frame(c).bytes(), {c}},
        {"sync pair alone at the end", StreamBuilder().frame(a).raw({0x5A, 0xA5}).bytes(), {a}},
        {"bad checksum then good frame", StreamBuilder().frame(a, true).frame(b).bytes(), {b}},
        {"bad checksum delivered when ignored", StreamBuilder().frame(a, true).frame(b).bytes(),
         {withBadChecksum(a), b}, true},
        {"truncated frame delivered as read when ignored", StreamBuilder().head(a, 3).frame(b).bytes(),
         {[&] {
              // a's sync and count, then b's first 25 bytes as the rest
              const FrameBytes bb = encodeFrame(b);
              // The parser already holds 5A A5 01 from a, so b's sync pair lands in the first
              // word: words[0] is 0x5AA5, and words[1] is 0x0202, from b's count 2 and the high
              // byte of its word 0x0222. The twelve words use 24 bytes of b, the 25th is taken as
              // the checksum, and the last 3 are passed over.
              DataFrame mixed;
              mixed.count = a.count;
              for (std::size_t j = 0; j < kFrameWordCount; ++j)
                  mixed.words[j] = uint16_t((bb[2 * j] << 8) | bb[2 * j + 1]);
              mixed.checksumOk = false;
              return mixed;
          }()},
         true},
        {"sync pair inside words", StreamBuilder().frame(syncInside).frame(a).bytes(), {syncInside, a}},
    };
}

TEST(FrameParserResync, StreamsGiveTheirFramesHoweverFed)
{
    for (const ResyncCase& c : resyncCases()) {
        SCOPED_TRACE(c.name);
        {
            // A new parser for each run, because bytes held at the end of a row, such as the lone
            // sync pair, would otherwise join the start of the next run.
            FrameParser parser;
            parser.setIgnoreCrc(c.ignoreCrc);
            EXPECT_EQ(parseByteByByte(parser, c.stream), c.expected);
        }
        {
            FrameParser parser;
            parser.setIgnoreCrc(c.ignoreCrc);
            EXPECT_EQ(parseWhole(parser, c.stream), c.expected);
        }
        // Seeded again for each row, so its splits do not depend on the rows before it. The
        // generator runs on through the 20 rounds to vary the splits, and a piece of up to 30
        // bytes can hold a whole 28-byte frame and the start of another.
        std::mt19937 rng(11);
        for (int round = 0; round < 20; ++round) {
            FrameParser parser;
            parser.setIgnoreCrc(c.ignoreCrc);
            EXPECT_EQ(parseInPieces(parser, c.stream, rng, 30), c.expected) << "round " << round;
        }
    }
}

TEST(FrameParserResync, GoodFramesComeWithChecksumOkWhetherBadOnesAreIgnoredOrNot)
{
    const Bytes stream = StreamBuilder().frame(sampleFrame(1)).frame(sampleFrame(2), true).bytes();
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        FrameParser parser;
        parser.setIgnoreCrc(ignore);
        const std::vector<DataFrame> got = parseWhole(parser, stream);
        // Stops the test here on a wrong count, so the indexing below stays within the vector. The
        // good frame was sent first and is got[0] in both runs.
        ASSERT_EQ(got.size(), ignore ? 2u : 1u);
        EXPECT_TRUE(got[0].checksumOk);
        if (ignore) {
            EXPECT_FALSE(got[1].checksumOk);
        }
    }
}

// The 28 bytes go in as 1, 20, 6 and 1. pending() is the number of bytes held for the unfinished
// frame, and it returns to 0 when the last byte completes it.
TEST(FrameParserState, FrameSplitOverCallsAndModesCompletes)
{
    // The state is shared by the byte and the span forms.
    const FrameBytes bytes = encodeFrame(sampleFrame(9));
    FrameParser parser;
    std::vector<DataFrame> out;
    EXPECT_FALSE(parser.feed(bytes[0]).has_value());
    EXPECT_EQ(parser.pending(), 1u);
    // The span form returns the number of frames completed by this call, not the bytes taken, so
    // it gives 0 here.
    EXPECT_EQ(parser.feed(std::span<const uint8_t>(bytes.data() + 1, 20), out), 0u);
    EXPECT_EQ(parser.pending(), 21u);
    EXPECT_EQ(parser.feed(std::span<const uint8_t>(bytes.data() + 21, 6), out), 0u);
    const std::optional<DataFrame> last = parser.feed(bytes[27]);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, sampleFrame(9));
    EXPECT_EQ(parser.pending(), 0u);
}

TEST(FrameParserState, ReceivedTextFeedsThroughByteSpan)
{
    const FrameBytes bytes = encodeFrame(sampleFrame(5));
    // The length is passed because a frame is binary, and without it the array would end at the
    // first zero byte. The two letters in front are noise to be skipped.
    const QByteArray received = QByteArray("xy") + QByteArray(reinterpret_cast<const char*>(bytes.data()), 28);
    FrameParser parser;
    std::vector<DataFrame> out;
    parser.feed(byteSpan(received), out);
    EXPECT_EQ(out, std::vector<DataFrame>{sampleFrame(5)});
}

// A long stream of good, bad and cut frames with noise between them.
Bytes noisyStream(std::mt19937& rng, int pieces)
{
    StreamBuilder s;
    for (int i = 0; i < pieces; ++i) {
        DataFrame f;
        f.count = uint8_t(i);
        for (auto& w : f.words)
            w = uint16_t(rng());
        // Values 3 to 5 reach the default, so about half the pieces are good frames. A cut frame
        // has 0 to 27 bytes, never 28, so a parser that has found its sync pair fills it up from
        // the pieces that follow.
        switch (rng() % 6) {
        case 0:
            s.frame(f, true);
            break;
        case 1:
            s.head(f, rng() % 28);
            break;
        case 2:
            // Adds 0 to 7 bytes, with about one in three forced to 5A so that false starts are
            // common.
            for (unsigned n = rng() % 8; n > 0; --n)
                s.raw({uint8_t(rng() % 3 == 0 ? 0x5A : rng())});
            break;
        default:
            s.frame(f);
        }
    }
    return s.bytes();
}

TEST(FrameParserSplits, AnySplitGivesTheSameFramesAsByteByByte)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // The stream is drawn before any piece lengths, so a seed gives the same bytes whatever
        // splits are tried on them.
        const Bytes stream = noisyStream(rng, 2000);
        for (bool ignore : {false, true}) {
            SCOPED_TRACE(ignore);
            FrameParser reference;
            reference.setIgnoreCrc(ignore);
            const std::vector<DataFrame> expected = parseByteByByte(reference, stream);
            ASSERT_GT(expected.size(), 500u);  // the stream is mostly good frames
            for (std::size_t maxPiece : {1u, 7u, 28u, 100u, 5000u}) {
                SCOPED_TRACE(maxPiece);
                FrameParser parser;
                parser.setIgnoreCrc(ignore);
                EXPECT_EQ(parseInPieces(parser, stream, rng, maxPiece), expected);
            }
            FrameParser whole;
            whole.setIgnoreCrc(ignore);
            EXPECT_EQ(parseWhole(whole, stream), expected);
        }
    }
}

// The receiver written out step by step: a position counter, a running sum
// and the stored bytes 3 to 27, one byte at a time.
class StepByStepParser {
public:
    explicit StepByStepParser(bool ignoreCrc) : ignoreCrc_(ignoreCrc) {}

    // Returns a frame only on its 28th byte. p_ is the number of the current byte within the
    // frame, counted from 1, and is 0 between frames and while looking for a first 5A.
    std::optional<DataFrame> feed(uint8_t b)
    {
        ++p_;
        if (p_ == 1) {
            if (b != 0x5A)
                p_ = 0;
        } else if (p_ == 2) {
            // A 5A here is dropped like any other wrong byte and not kept as a new first byte, so
            // 5A 5A A5 does not open a frame.
            if (b != 0xA5)
                p_ = 0;
            sum_ = 0xFF;
        } else if (p_ >= 3 && p_ <= 27) {
            stored_[std::size_t(p_)] = b;
            sum_ += b;
        } else if (p_ == 28) {
            sum_ += b;
            // Reset before the checksum is judged, so a refused frame also leaves the model
            // looking for a new 5A. Its bytes are not searched again for a sync pair.
            p_ = 0;
            // The sum starts at 0xFF, so bytes 3 to 28 must add up to a multiple of 256. If bytes
            // 3 to 27 add to 0x110, a checksum of 0xF0 gives 0xFF + 0x110 + 0xF0 = 0x2FF, whose
            // low byte is 0xFF.
            const bool good = (sum_ & 0xFFu) == 0xFFu;
            if (!good && !ignoreCrc_)
                return std::nullopt;
            DataFrame f;
            f.count = stored_[3];
            // Words follow the count, high byte first: j = 1 joins bytes 4 and 5, and j = 12 joins
            // bytes 26 and 27.
            for (std::size_t j = 1; j <= kFrameWordCount; ++j)
                f.words[j - 1] = uint16_t((stored_[2 * j + 2] << 8) | stored_[2 * j + 3]);
            f.checksumOk = good;
            return f;
        } else {
            p_ = 0;
        }
        return std::nullopt;
    }

private:
    bool ignoreCrc_;
    int p_ = 0;
    unsigned sum_ = 0;
    // Indexed by the byte's number in the frame, so 27 is the highest index used and 0 to 2 stay
    // zero.
    std::array<uint8_t, 28> stored_{};
};

// Frames, cut frames and bad frames among many sync bytes, sync pairs and
// doubled 5A: the cases where a parser is most likely to lose its place.
Bytes syncHeavyStream(std::mt19937& rng, int pieces)
{
    StreamBuilder s;
    for (int i = 0; i < pieces; ++i) {
        DataFrame f;
        f.count = uint8_t(rng());
        // About one word in four is itself a sync pair, so a parser that lost the real start can
        // lock on inside a frame. The model must be matched in that case too.
        for (auto& w : f.words)
            w = rng() % 4 == 0 ? uint16_t(0x5AA5) : uint16_t(rng());
        // Values 6 and 7 give good frames, about a quarter of the pieces. A lone 5A from case 0
        // just before a frame makes the 5A 5A A5 that loses it.
        switch (rng() % 8) {
        case 0:
            s.raw({0x5A});
            break;
        case 1:
            s.raw({0xA5});
            break;
        case 2:
            s.raw({0x5A, 0xA5});
            break;
        case 3:
            s.raw({uint8_t(rng())});
            break;
        case 4:
            s.head(f, rng() % 28);
            break;
        case 5:
            s.frame(f, true);
            break;
        default:
            s.frame(f);
        }
    }
    return s.bytes();
}

TEST(FrameParserSplits, AgreesWithTheStepByStepReceiverOnSyncHeavyStreams)
{
    for (unsigned seed : {21u, 22u, 23u, 24u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const Bytes stream = syncHeavyStream(rng, 4000);
        for (bool ignore : {false, true}) {
            SCOPED_TRACE(ignore);
            StepByStepParser model(ignore);
            std::vector<DataFrame> expected;
            for (uint8_t b : stream) {
                if (auto f = model.feed(b))
                    expected.push_back(*f);
            }
            // Two empty lists would compare equal, so this floor makes sure there are frames to
            // compare.
            ASSERT_GT(expected.size(), 200u);
            FrameParser bytewise;
            bytewise.setIgnoreCrc(ignore);
            EXPECT_EQ(parseByteByByte(bytewise, stream), expected);
            for (std::size_t maxPiece : {3u, 29u, 300u}) {
                SCOPED_TRACE(maxPiece);
                FrameParser parser;
                parser.setIgnoreCrc(ignore);
                EXPECT_EQ(parseInPieces(parser, stream, rng, maxPiece), expected);
            }
        }
    }
}

TEST(FrameParserSplits, CleanStreamDeliversEveryFrameInOrder)
{
    std::mt19937 rng(5);
    StreamBuilder s;
    std::vector<DataFrame> sent;
    for (int i = 0; i < 1000; ++i) {
        DataFrame f;
        // The count repeats after 256 frames, so telling later frames apart also rests on the
        // random words.
        f.count = uint8_t(i);
        for (auto& w : f.words)
            w = uint16_t(rng());
        s.frame(f);
        sent.push_back(f);
    }
    FrameParser parser;
    EXPECT_EQ(parseInPieces(parser, s.bytes(), rng, 64), sent);
}

}  // namespace
}  // namespace sondeck

namespace sondeck {
namespace {

// The counters a user reads off the viewer: good frames, bad checksums and
// bytes passed over to find a sync pair, the same however the bytes come.
TEST(FrameParserCounters, CountGoodBadAndSkippedBytesHoweverFed)
{
    struct Case {
        const char* name;
        Bytes stream;
        FrameCounters expected;
    };
    // The expected numbers are good frames, bad checksums and skipped bytes, in that order. A
    // frame with a bad checksum adds nothing to the skipped bytes, and the 10 bytes still held in
    // the last row are in none of the three.
    const Case cases[] = {
        {"two clean frames", StreamBuilder().frame(sampleFrame(1)).frame(sampleFrame(2)).bytes(), {2, 0, 0}},
        {"noise before a frame", StreamBuilder().raw({0x00, 0x11, 0xA5}).frame(sampleFrame(3)).bytes(), {1, 0, 3}},
        {"bad checksum between good", StreamBuilder().frame(sampleFrame(1)).frame(sampleFrame(2), true)
                                          .frame(sampleFrame(3)).bytes(), {2, 1, 0}},
        {"5A 5A A5 loses the frame", StreamBuilder().raw({0x5A}).frame(sampleFrame(4)).frame(sampleFrame(5)).bytes(),
         // 5A 5A skipped, then A5 and the rest of frame 4 up to the next 5A
         {1, 0, 2 + 27}},
        {"a unit that stops mid-frame", StreamBuilder().frame(sampleFrame(6)).head(sampleFrame(7), 10).bytes(),
         {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameParser one;
        parseByteByByte(one, c.stream);
        EXPECT_EQ(one.counters(), c.expected);
        FrameParser whole;
        parseWhole(whole, c.stream);
        EXPECT_EQ(whole.counters(), c.expected);
        std::mt19937 rng(7);
        FrameParser pieces;
        // With at most 9 bytes in a piece, a 28-byte frame is spread over at least four calls.
        parseInPieces(pieces, c.stream, rng, 9);
        EXPECT_EQ(pieces.counters(), c.expected);
    }
}

TEST(FrameParserCounters, IgnoreCrcStillCountsTheBadChecksum)
{
    FrameParser parser;
    parser.setIgnoreCrc(true);
    const auto frames = parseWhole(parser, StreamBuilder().frame(sampleFrame(1), true).frame(sampleFrame(2)).bytes());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FALSE(frames[0].checksumOk);
    // The bad frame is delivered but counts only as bad, so two frames come out while the good
    // count is 1.
    EXPECT_EQ(parser.counters(), (FrameCounters{1, 1, 0}));
}

}  // namespace
}  // namespace sondeck
