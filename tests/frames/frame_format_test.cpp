// The frame on the wire: byte layout, checksum, word kinds and the lists
// that name the frame items.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "settings/settings_store.h"
#include "settings/text_lists.h"
#include "frame_samples.h"
#include "link/data_frame.h"
#include "frames/frame_conversions.h"

namespace sondeck {
namespace {

// Adds all 28 bytes, checksum included, and keeps the low 8 bits. A good frame gives 0xFF, since
// the checksum is the complement of the sum of the other bytes. The 0u start value makes the
// addition unsigned int, so nothing is lost before the mask.
unsigned byteSum(const FrameBytes& bytes)
{
    return std::accumulate(bytes.begin(), bytes.end(), 0u) & 0xFFu;
}

// Takes word numbers from 1 to 12 and stores them at index number - 1; the range is not checked.
// Words not listed keep their default of zero.
DataFrame frameOf(uint8_t count, std::initializer_list<std::pair<int, uint16_t>> words)
{
    DataFrame f;
    f.count = count;
    for (auto [number, value] : words)
        f.words[std::size_t(number - 1)] = value;
    return f;
}

TEST(FrameEncoding, ChecksumByteOfKnownFrames)
{
    struct Case {
        const char* name;
        DataFrame frame;
        uint8_t checksum;
    };
    // The sync bytes already add up to 0xFF, so count 1 makes 0x100, whose low byte 0x00 has the
    // complement 0xFF. Status 0x0300 adds 3: 0x102 gives 0x02, and its complement is 0xFD.
    const Case cases[] = {
        // 5A + A5 is 0xFF: an all-zero frame's checksum is its complement.
        {"all zero", frameOf(0, {}), 0x00},
        {"count 1", frameOf(1, {}), 0xFF},
        {"status OK", frameOf(0, {{12, 0x0300}}), 0xFD},
        {"count FF word 1 FFFF", frameOf(0xFF, {{1, 0xFFFF}}), 0x03},
        {"words 2 and 3", frameOf(0x10, {{2, 0x1000}, {3, 0x0FD2}}), uint8_t(~(0xFF + 0x10 + 0x10 + 0x0F + 0xD2))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameBytes bytes = encodeFrame(c.frame);
        EXPECT_EQ(bytes[27], c.checksum);
        EXPECT_EQ(byteSum(bytes), 0xFFu);
        // Run on a buffer that already holds its checksum, so the result must come from the first
        // 27 bytes alone.
        EXPECT_EQ(frameChecksum(bytes.data()), c.checksum);
    }
}

// Word n occupies bytes 1 + 2n and 2 + 2n: word 1 is at 3 and 4, word 12 at 25 and 26, just before
// the checksum at 27. The two halves of each word differ, so swapped bytes or a shifted word would
// show; word 3, for example, is 0x03F2.
TEST(FrameEncoding, SyncCountAndBigEndianWordsAtTheirOffsets)
{
    DataFrame f;
    f.count = 0x42;
    for (std::size_t j = 0; j < kFrameWordCount; ++j)
        f.words[j] = uint16_t(((j + 1) << 8) | (0xF0 + j));  // high byte = word number
    const FrameBytes bytes = encodeFrame(f);
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[1], 0xA5);
    EXPECT_EQ(bytes[2], 0x42);
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(bytes[std::size_t(1 + 2 * n)], n);               // high byte first
        EXPECT_EQ(bytes[std::size_t(2 + 2 * n)], 0xF0 + n - 1);   // then the low byte
        EXPECT_EQ(f.word(n), f.words[std::size_t(n - 1)]);
    }
    // Word numbers outside 1 to 12 read as 0 instead of reaching past the array.
    EXPECT_EQ(f.word(0), 0);
    EXPECT_EQ(f.word(13), 0);
}

// The forced checksum is the good one minus 1, modulo 256. For an all-zero frame that turns 0x00
// into 0xFF, and 0xFF + 0xFF leaves 0xFE. A fixed wrong value could match some frame by chance; an
// offset cannot.
TEST(FrameEncoding, ForcedErrorMissesTheSumByOneForAnyFrame)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        DataFrame f;
        f.count = uint8_t(rng());
        for (auto& w : f.words)
            w = uint16_t(rng());
        SCOPED_TRACE(i);
        const FrameBytes good = encodeFrame(f);
        const FrameBytes bad = encodeFrame(f, true);
        EXPECT_EQ(byteSum(good), 0xFFu);
        EXPECT_EQ(byteSum(bad), 0xFEu);
        // Stops one byte short of the end, as the checksum is the one byte allowed to differ.
        EXPECT_TRUE(std::equal(good.begin(), good.end() - 1, bad.begin()));
    }
}

TEST(FrameEncoding, ConfigRequestNeedsAllThreeMarkerWords)
{
    DataFrame f;
    EXPECT_FALSE(f.isConfigRequest());
    // Indexes 6 to 8 are words 7 to 9.
    f.words[6] = f.words[7] = f.words[8] = kConfigRequestWord;
    EXPECT_TRUE(f.isConfigRequest());
    for (std::size_t j : {6u, 7u, 8u}) {
        // Copied afresh from the full marker on each pass, so exactly one of the three words is
        // wrong.
        DataFrame partial = f;
        partial.words[j] = 0xAAAB;
        SCOPED_TRACE(j);
        EXPECT_FALSE(partial.isConfigRequest());
    }
}

TEST(FrameItems, WordKindsFollowTheKindList)
{
    // The list begins at word 2, so word 10 is entry 8. Its numbers are compared with the enum's
    // integer values, so renumbering WordKind means changing the list too.
    for (int n = 2; n <= 10; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(int(wordKindOf(n)), listInt(kWordKindList, n - 2));
    }
    for (int n : {-1, 0, 1, 11, 12, 13})
        EXPECT_EQ(wordKindOf(n), WordKind::None) << n;
}

// The frame count takes index 0, which lets word n sit at index n. The ETAS items follow from 13
// to 16 and have no word in the frame.
TEST(FrameItems, ItemListNamesWordsAtTheirNumbers)
{
    EXPECT_EQ(listCount(kFrameItemList), kFrameItemCount);
    const std::pair<int, const char*> named[] = {
        {0, "Frame Count"}, {kWordFrameTime, "Frame Time"}, {kWordLambda16, "Lambda-16"},
        {kWordIpx, "Ipx"}, {kWordThermistorVss, "Thermistor / VSS"}, {kWordRpmCount, "RPM Count"},
        {kWordStatus, "Status"}, {16, "ETAS % o2"},
    };
    for (auto [index, name] : named)
        EXPECT_EQ(listField(kFrameItemList, index), QString::fromUtf8(name)) << index;
}

// The maxima are held both as an array and as a list of text, and a change to one must be made in
// the other. Entry 0 is word 2, whose limit also appears in the word 2 mode table under Lambda16,
// so those two must agree as well.
TEST(FrameItems, RawMaximaAgreeWithTheEmulatorSettingsList)
{
    for (std::size_t i = 0; i < kFrameWordMaximum.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kFrameWordMaximum[i], listInt(kEmulatorMaxValueList, int(i)));
    }
    EXPECT_EQ(listCount(kEmulatorMaxValueList), int(kFrameWordMaximum.size()));
    EXPECT_EQ(listCount(kWord2ModeList), int(kWord2ModeMaximum.size()));
    EXPECT_EQ(kWord2ModeMaximum[int(Word2Mode::Lambda16)], kFrameWordMaximum[0]);
}

// Entries are found by position between the bars, so adding or removing one in the middle renames
// those after it. The full texts are compared to catch this as well as changes in wording.
TEST(FrameItems, ListTextsAreExact)
{
    struct Case {
        const char* name;
        const QString& list;
        const char* text;
    };
    const Case cases[] = {
        {"frame items", kFrameItemList,
         "Frame Count|Frame Time|Lambda-16|Ipx|U1|U2|U3 / T4|T1 / U4|T2 / U5|T3 / U6|"
         "Thermistor / VSS|RPM Count|Status|ETAS Lambda|ETAS Zi|ETAS Ip|ETAS % o2"},
        {"word kinds", kWordKindList, "0|0|1|1|1|2|2|2|3"},
        {"word 2 modes", kWord2ModeList, "Lambda-16|Voltrak 5.000 Volt|Voltrak 8.192 Volt|Ipx(0), M7D"},
        {"PID states", kPidStateList,
         "0 - Normal|1 - Low accum limit|2 - High accum limit|3 - Low Out limit|4 - High out limit|"
         "5 - n/a|6 - n/a|7 - n/a"},
        {"heater status", kHeaterStatusList,
         "0 - Heater Off|1 - Sensing Heater|2 - Cold Heater|3 - OK operational|4 - Cal Mode|"
         "5 - n/a|6 - n/a|7 - n/a"},
        {"heater status, short", kHeaterStatusShortList,
         "Heat OFF|Sensing|Cold ...|Heat OK|Cal Mode|5 = ?|6 = ?|7 = ?"},
        {"heater conditions", kHeaterConditionList,
         "0 - Normal|1 - High battery volts|2 - Low battery volts|3 - Short circ htr|4 - Open circ htr|"
         "5 - FET failure|6 - n/a|7 - n/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.list, QString::fromUtf8(c.text));
    }
    // A 3-bit field names each of its eight values.
    for (const QString* list : {&kPidStateList, &kHeaterStatusList, &kHeaterStatusShortList, &kHeaterConditionList})
        EXPECT_EQ(listCount(*list), 8) << list->toStdString();
}

// Skips the two real sync bytes but includes the checksum. That byte changes with the count, so it
// could become kFrameSync1 for one count and not another; hence the 16 values tried.
TEST(FrameSamples, HoldNoFalseSyncByte)
{
    for (uint8_t count = 0; count < 16; ++count) {
        const FrameBytes b = encodeFrame(samples::sampleFrame(count));
        SCOPED_TRACE(count);
        EXPECT_EQ(std::count(b.begin() + 2, b.end(), kFrameSync1), 0);
    }
}

}  // namespace
}  // namespace sondeck
