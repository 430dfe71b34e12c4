// The display EE image: bit fields, 16/32-bit fields, limit texts, reads
// into both images and addresses outside the memory.
#include <gtest/gtest.h>

#include <climits>

#include "display/display_ee_image.h"
#include "display/display_ee_map.h"

namespace sondeck {
namespace {

// An image whose working bytes are all `fill`, so that stray writes show.
DisplayEeImage filled(int fill)
{
    DisplayEeImage image;
    // Fills through setByte, which touches the working image alone; the reference image keeps its
    // initial zeros, so after a nonzero fill the two differ.
    for (int a = 0; a < eemap::kSize; ++a)
        image.setByte(a, fill);
    return image;
}

// Addresses whose working byte differs between two images.
std::vector<int> changedBytes(const DisplayEeImage& before, const DisplayEeImage& after)
{
    std::vector<int> out;
    // Looks at the working bytes alone, so the reference image needs its own check. Addresses come
    // out ascending, ready to compare with sorted lists.
    for (int a = 0; a < eemap::kSize; ++a)
        if (before.byte(a) != after.byte(a))
            out.push_back(a);
    return out;
}

// The expected byte is the old one with the mask bits cleared, plus the value shifted to the
// mask's lowest set bit and cut to the mask. Old 0xC3, value 5, mask 0x30: 5 << 4 is 0x50, cut to
// 0x10, and 0xC3 | 0x10 is 0xD3.
TEST(DisplayEeField, SetFieldShiftsIntoTheMaskAndKeepsTheRest)
{
    // Value bits are not spread over a gap in the mask: 3 << 4 is 0x30, of which mask 0x50 passes
    // 0x10.
    const struct {
        int old;
        int value;
        int mask;
        int expected;
    } cases[] = {
        {0xC3, 5, 0x30, 0xD3},
        {0xA5, 0x1F, 0x1F, 0xBF},   // bits 5-7 kept
        {0xE0, 0x1F, 0x1F, 0xFF},
        {0x5A, 0xFF, 0x00, 0x5A},   // no mask, no change
        {0x00, 0x13, 0xF0, 0x30},   // value bits beyond the mask are dropped
        {0xFF, 0x00, 0x0F, 0xF0},
        {0x00, 3, 0xC0, 0xC0},
        {0x00, -1, 0x30, 0x30},     // negative value: only its low bits count
        {0x00, 3, 0x50, 0x10},      // mask with a gap: shifted by its lowest bit
        {0x81, 0x7FFFFFFF, 0x7E, 0xFF},
        {0x12, 0x0D, 0x10F, 0x1D},  // only the mask's low 8 bits count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "old " << c.old << " value " << c.value << " mask " << c.mask);
        DisplayEeImage image = filled(0x77);
        image.setByte(0x0A, c.old);
        // Copied after the old byte is set, so that preparing the case does not count as a change.
        const DisplayEeImage before = image;
        // The value comes first here, while setByte and write16 take the address first. Both are
        // plain ints, so swapped arguments would still compile.
        image.setField(c.value, 0x0A, c.mask);
        EXPECT_EQ(image.byte(0x0A), c.expected);
        EXPECT_EQ(image.referenceByte(0x0A), 0);  // edits go to the working image only
        // The list may be empty because mask 0 stores the same 0x5A again.
        const auto changed = changedBytes(before, image);
        EXPECT_TRUE(changed.empty() || changed == std::vector<int>{0x0A});
    }
}

// field() undoes the shift of setField: 13 under mask 0xF0 turns 0xA5 into 0xD5 and reads as 13
// again. Mask 0 has no bit to shift by and must read as 0.
TEST(DisplayEeField, FieldReadsBackWhatSetFieldStored)
{
    const struct {
        int mask;
        int value;
    } cases[] = {{0x0F, 9}, {0xF0, 13}, {0x30, 2}, {0xC0, 3}, {0x1F, 31}, {0x80, 1}, {0x00, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask);
        DisplayEeImage image = filled(0xA5);
        image.setField(c.value, 0x40, c.mask);
        EXPECT_EQ(image.field(0x40, c.mask), c.value);
        EXPECT_EQ(image.byte(0x40) & ~c.mask & 0xFF, 0xA5 & ~c.mask & 0xFF);
    }
}

// write16 keeps the low 16 bits of its argument and read16 extends the sign from bit 15, so 0x8000
// comes back as -32768 and 0x12345 as 0x2345.
TEST(DisplayEeField, SixteenBitValuesAreLittleEndianAndSigned)
{
    const struct {
        int written;
        int low;
        int high;
        int readBack;
    } cases[] = {
        {0x8000, 0x00, 0x80, -32768}, {0x7FFF, 0xFF, 0x7F, 32767}, {-1, 0xFF, 0xFF, -1},
        {1234, 0xD2, 0x04, 1234},     {-1000, 0x18, 0xFC, -1000},  {0x12345, 0x45, 0x23, 0x2345},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        DisplayEeImage image = filled(0x11);
        image.write16(0x7E, c.written);
        EXPECT_EQ(image.byte(0x7E), c.low);
        EXPECT_EQ(image.byte(0x7F), c.high);
        EXPECT_EQ(image.byte(0x7D), 0x11);
        EXPECT_EQ(image.byte(0x80), 0x11);
        EXPECT_EQ(image.read16(0x7E), c.readBack);
    }
}

// 98304 is 0x00018000. Joined from signed 16-bit halves, the low one would count as -32768 and the
// result would be 65536 - 32768 = 32768, so the halves must be taken as unsigned.
TEST(DisplayEeField, ThirtyTwoBitValuesAreLittleEndianAndUnsigned)
{
    const struct {
        std::uint32_t value;
        int bytes[4];
    } cases[] = {
        {98304, {0x00, 0x80, 0x01, 0x00}},  // low half 0x8000 must not turn negative
        {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x12345678u, {0x78, 0x56, 0x34, 0x12}},
        {6000000, {0x80, 0x8D, 0x5B, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        DisplayEeImage image = filled(0x22);
        image.write32(0x82, c.value);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(image.byte(0x82 + i), c.bytes[i]) << "byte " << i;
        EXPECT_EQ(image.byte(0x81), 0x22);
        EXPECT_EQ(image.byte(0x86), 0x22);
        EXPECT_EQ(image.read32(0x82), c.value);
    }
}

// The first character has the lowest address and is the top byte of the number, the reverse of
// read32: bytes 3F 06 3F 06 are the text 0x3F063F06, where read32 would give 0x063F063F.
TEST(DisplayEeLimitText, StoredInDisplayOrderAndReadAsText)
{
    const struct {
        const char* hex;
        int bytes[4];
        std::uint32_t text;
    } cases[] = {
        {"3F063F06", {0x3F, 0x06, 0x3F, 0x06}, 0x3F063F06u},
        {"38775E80", {0x38, 0x77, 0x5E, 0x80}, 0x38775E80u},
        {"00000001", {0x00, 0x00, 0x00, 0x01}, 0x00000001u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const LimitText t = LimitText::fromHex(QString::fromLatin1(c.hex));
        DisplayEeImage image;
        image.setLimitText(eemap::kUserHighLimitText, t);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(image.byte(eemap::kUserHighLimitText + i), c.bytes[i]) << "character " << i + 1;
        EXPECT_EQ(image.readText(eemap::kUserHighLimitText), c.text);
        EXPECT_EQ(image.limitText(eemap::kUserHighLimitText), t);
        EXPECT_EQ(image.limitText(eemap::kUserHighLimitText).toHex(), QString::fromLatin1(c.hex));
        EXPECT_EQ(LimitText::fromValue(c.text), t);
        EXPECT_EQ(t.value(), c.text);
        EXPECT_EQ(image.byte(eemap::kUserLowLimitText + 3), 0);  // the low text stays
    }
}

// The text is taken in pairs from the left. A lone last digit is the low one, so "1" gives 0x01,
// not 0x10. A non-hex character adds nothing: "G1" gives 0x01.
TEST(DisplayEeLimitText, HexFieldFillsMissingCharactersWithZero)
{
    const struct {
        const char* text;
        int chars[4];
    } cases[] = {
        {"3F06", {0x3F, 0x06, 0x00, 0x00}}, {"3f063f06", {0x3F, 0x06, 0x3F, 0x06}},
        {"", {0, 0, 0, 0}},                 {"1", {0x01, 0, 0, 0}},
        {"ABCDEF0123", {0xAB, 0xCD, 0xEF, 0x01}},  // characters beyond 8 are ignored
        {"G1 F", {0x01, 0x0F, 0, 0}},       // each pair read leniently
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const LimitText t = LimitText::fromHex(QString::fromLatin1(c.text));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(t.chars[static_cast<size_t>(i)], c.chars[i]) << "character " << i + 1;
    }
}

// A toggle is an exclusive or with 1 << segment: SegG of character 3 turns 0x06 into 0x46, and
// SegDp of character 1 turns 0x06 into 0x86.
TEST(DisplayEeLimitText, ToggleInvertsOneSegmentOfOneCharacter)
{
    const struct {
        int character;
        int segment;
        const char* after;
    } cases[] = {
        {3, LimitText::SegG, "3F063F46"},  // middle of character 4
        {0, LimitText::SegA, "3E063F06"},
        {1, LimitText::SegDp, "3F863F06"},
        {4, LimitText::SegA, "3F063F06"},  // no such character
        {0, 8, "3F063F06"},                // no such segment
        {-1, 0, "3F063F06"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.character << "/" << c.segment);
        LimitText t = LimitText::fromHex(u"3F063F06");
        const bool wasLit = t.isLit(c.character, c.segment);
        t.toggle(c.character, c.segment);
        EXPECT_EQ(t.toHex(), QString::fromLatin1(c.after));
        const bool changed = QString::fromLatin1(c.after) != QLatin1String("3F063F06");
        EXPECT_EQ(t.isLit(c.character, c.segment), changed ? !wasLit : wasLit);
    }
}

TEST(DisplayEeBounds, AccessOutsideTheMemoryIsHarmless)
{
    // The start has to be checked before an offset is added: INT_MAX + 1 overflows an int, and a
    // four-byte write at -1 would otherwise reach addresses 0 to 2.
    const int outside[] = {-1, -4, eemap::kSize, eemap::kSize + 100, INT_MIN, INT_MAX, INT_MAX - 1};
    for (int a : outside) {
        SCOPED_TRACE(a);
        DisplayEeImage image = filled(0x5C);
        const DisplayEeImage before = image;
        image.setByte(a, 0xFF);
        image.setField(7, a, 0x0F);
        image.write16(a, 0x1234);
        image.write32(a, 0xDEADBEEFu);
        image.setLimitText(a, LimitText::fromValue(0xFFFFFFFFu));
        image.acceptByteAsRead(a, 0x99);
        EXPECT_TRUE(changedBytes(before, image).empty());
        // acceptByteAsRead also writes the reference image, which changedBytes does not look at,
        // so that image is compared here.
        EXPECT_EQ(image.reference(), before.reference());
        EXPECT_EQ(image.byte(a), 0);
        EXPECT_EQ(image.referenceByte(a), 0);
        EXPECT_EQ(image.field(a, 0xFF), 0);
        EXPECT_EQ(image.read16(a), 0);
        EXPECT_EQ(image.read32(a), 0u);
        EXPECT_EQ(image.readText(a), 0u);
        EXPECT_EQ(image.limitText(a), LimitText{});
        EXPECT_FALSE(image.differs(a));
    }
}

TEST(DisplayEeBounds, WideAccessAtTheEndTouchesOnlyBytesInside)
{
    DisplayEeImage image;
    image.write16(0x1FF, 0xABCD);
    EXPECT_EQ(image.byte(0x1FF), 0xCD);
    EXPECT_EQ(image.read16(0x1FF), 0xCD);  // the missing high byte reads as 0

    // 0x44 and 0x33 fit, 0x22 and 0x11 fall off the end. read32 fills the missing upper bytes with
    // zeros, while readText has its first byte on top and so gets zeros below.
    image.write32(0x1FE, 0x11223344u);
    EXPECT_EQ(image.byte(0x1FE), 0x44);
    EXPECT_EQ(image.byte(0x1FF), 0x33);
    EXPECT_EQ(image.read32(0x1FE), 0x3344u);
    EXPECT_EQ(image.readText(0x1FE), 0x44330000u);

    // An access that starts outside is ignored as a whole; one that starts
    // inside writes the bytes that land inside, each at its own address.
    const struct {
        int address;
        std::vector<int> changed;
    } starts[] = {{-1, {}}, {-3, {}}, {0x1FD, {0x1FD, 0x1FE, 0x1FF}}, {0x1FC, {0x1FC, 0x1FD, 0x1FE, 0x1FF}}, {0x200, {}}};
    for (const auto& c : starts) {
        SCOPED_TRACE(c.address);
        // A fresh image is all zeros and no byte of 0x11223344 is zero, so a byte that gets
        // written shows as changed.
        DisplayEeImage fresh;
        fresh.write32(c.address, 0x11223344u);
        EXPECT_EQ(changedBytes(DisplayEeImage(), fresh), c.changed);
        DisplayEeImage text;
        text.setLimitText(c.address, LimitText::fromValue(0x11223344u));
        EXPECT_EQ(changedBytes(DisplayEeImage(), text), c.changed);
    }
}

TEST(DisplayEeImageCopies, ReadsSetBothImagesAndEditsShowAsDifferences)
{
    DisplayEeBytes values{};
    for (int a = 0; a < eemap::kSize; ++a)
        values[static_cast<size_t>(a)] = static_cast<std::uint8_t>(a * 7 + 3);
    // The working image holds 0xEE and the reference 0, so acceptAsRead has to replace both for
    // the checks below to pass.
    DisplayEeImage image = filled(0xEE);
    image.acceptAsRead(values);
    EXPECT_EQ(image.working(), values);
    EXPECT_EQ(image.reference(), values);
    EXPECT_TRUE(image.differingAddresses().empty());

    image.setByte(0x1FF, image.byte(0x1FF) ^ 1);
    // 1470 is 0x05BE; the bytes read there were 0xA7 and 0xAE, so both 0x3C and 0x3D become
    // differences.
    image.write16(0x3C, 1470);
    image.setByte(0x10, image.byte(0x10));  // same value: no difference
    const std::vector<int> expected{0x3C, 0x3D, 0x1FF};
    EXPECT_EQ(image.differingAddresses(), expected);
    for (int a : expected)
        EXPECT_TRUE(image.differs(a));
    EXPECT_EQ(image.reference(), values);

    // A byte read from a device settles that address only.
    image.acceptByteAsRead(0x3C, 0x44);
    EXPECT_EQ(image.byte(0x3C), 0x44);
    EXPECT_EQ(image.referenceByte(0x3C), 0x44);
    EXPECT_EQ(image.differingAddresses(), (std::vector<int>{0x3D, 0x1FF}));
    // The value is cut to 0xFF before it goes into both images, so this address no longer differs.
    image.acceptByteAsRead(0x3D, 0x1FF);  // low 8 bits
    EXPECT_EQ(image.byte(0x3D), 0xFF);
    EXPECT_EQ(image.referenceByte(0x3D), 0xFF);
}

TEST(DisplayEeMap, PerViewFieldsAndTables)
{
    // Indices count from 0, though the labels of sources, filters and defaults count from 1. A
    // table has 65 entries of two bytes: entry 64 of table 0 is at 0xFC + 2 * 64 = 0x17C, and
    // table 1 starts at 0xFC + 130 = 0x17E.
    const struct {
        const char* what;
        int address;
        int expected;
    } cases[] = {
        {"digit sources view 2", eemap::digitSources(2), 0x08},
        {"digit format view 3", eemap::digitFormat(3), 0x0D},
        {"bar sources view 0", eemap::barSources(0), 0x14},
        {"bar format view 1", eemap::barFormat(1), 0x19},
        {"low limit view 1", eemap::lowLimit(1), 0x40},
        {"high limit view 1", eemap::highLimit(1), 0x42},
        {"high limit view 3", eemap::highLimit(3), 0x4A},
        {"bar start view 3", eemap::barStart(3), 0x60},
        {"bar scale view 3", eemap::barScale(3), 0x62},
        {"source 4", eemap::selectableSource(3), 0x05},
        {"filter 2 input", eemap::filterInput(1), 0x11},
        {"filter 2 bar", eemap::filterBarStrength(1), 0x13},
        {"default 5 (thermistor)", eemap::sourceWordField(4), 0x2A},
        {"default 8 (filter B)", eemap::sourceWordField(7), 0x2D},
        {"table 0 entry 0", eemap::tableEntry(0, 0), 0xFC},
        {"table 0 entry 64", eemap::tableEntry(0, 64), 0x17C},
        {"table 1 entry 0", eemap::tableEntry(1, 0), 0x17E},
        {"table 1 entry 64", eemap::tableEntry(1, 64), 0x1FE},
        // Indices out of range give an address the image ignores.
        {"view 4", eemap::digitSources(4), -1},
        {"view -1", eemap::lowLimit(-1), -1},
        {"source 5", eemap::selectableSource(4), -1},
        {"filter 3", eemap::filterInput(2), -1},
        {"default 9", eemap::sourceWordField(8), -1},
        {"table 2", eemap::tableEntry(2, 0), -1},
        {"entry 65", eemap::tableEntry(0, 65), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.address, c.expected);
    }
    // The two areas must fill the memory without gap or overlap: the configuration ends at 0xFB
    // and the tables run from 0xFC to 0x1FF.
    EXPECT_EQ(eemap::kConfigSize + eemap::kTableAreaSize, eemap::kSize);
    EXPECT_TRUE(eemap::isConfigAddress(0xFB));
    EXPECT_TRUE(eemap::isTableAddress(0xFC));
    EXPECT_FALSE(eemap::isTableAddress(0x200));
}

}  // namespace
}  // namespace sondeck
