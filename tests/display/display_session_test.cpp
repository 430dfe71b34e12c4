// The working image kept in the settings as "Session_Data".
#include <gtest/gtest.h>

#include <random>

#include "display/display_session.h"

namespace sondeck {
namespace {

// A seed gives the same image again within one build, but the standard does not fix how
// uniform_int_distribution maps the generator's numbers. Tests should compare images with each
// other, not with literal bytes.
DisplayEeImage randomImage(unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    DisplayEeImage image;
    for (int a = 0; a < eemap::kSize; ++a)
        image.setByte(a, byte(gen));
    return image;
}

TEST(SessionData, EncodesTheWorkingImageAsUpperCaseHexFields)
{
    DisplayEeImage image = randomImage(7);
    // Known bytes at both ends: hex letters, a value that needs a leading zero, and the last
    // address.
    image.setByte(0, 0xAB);
    image.setByte(1, 0x05);
    image.setByte(511, 0xC0);
    const QString text = encodeSession(image);
    ASSERT_EQ(text.size(), eemap::kSize * kSessionFieldChars);
    EXPECT_TRUE(text.startsWith(QStringLiteral("AB|05|")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("|C0|")));
    EXPECT_EQ(text, text.toUpper());
    for (int i = 0; i < eemap::kSize; ++i)
        ASSERT_EQ(text[i * 3 + 2], QLatin1Char('|')) << i;

    // The reference image is not part of it.
    DisplayEeImage read;
    // Makes both images equal first; flipping byte 100 then sets them apart, so the text shows
    // which one was encoded. Its field starts at character 3 * 100 = 300.
    read.acceptAsRead(image.working());
    read.setByte(100, read.byte(100) ^ 0xFF);
    EXPECT_EQ(encodeSession(read).mid(300, 2), QString::number(read.byte(100), 16).rightJustified(2, u'0').toUpper());
}

TEST(SessionData, RoundTripFillsBothImages)
{
    for (unsigned seed : {1u, 2u, 3u, 99u}) {
        SCOPED_TRACE(seed);
        const DisplayEeImage original = randomImage(seed);
        // Starts from other contents, so that bytes left over by the decoding would show.
        DisplayEeImage restored = randomImage(seed + 1000);
        decodeSession(encodeSession(original), restored);
        EXPECT_EQ(restored.working(), original.working());
        EXPECT_EQ(restored.reference(), original.working());
        EXPECT_TRUE(restored.differingAddresses().empty());
    }
}

TEST(SessionData, ShortLongAndOddFields)
{
    auto fields = [](int count, const char* field) {
        QString s;
        for (int i = 0; i < count; ++i)
            s += QString::fromLatin1(field) + QLatin1Char('|');
        return s;
    };
    // Missing fields become 0, and fields past the last byte are dropped, so "22" does not wrap
    // round to byte 0. An empty field still uses up an address: the 0A in "|0A|" goes to byte 1. A
    // long field keeps its last two digits, so 12345 gives 0x45.
    const struct {
        const char* what;
        QString text;
        std::vector<std::pair<int, int>> bytes;  // address, value
    } cases[] = {
        {"511 fields", fields(511, "7E"), {{0, 0x7E}, {510, 0x7E}, {511, 0}}},
        {"513 fields", fields(512, "11") + QStringLiteral("22|33|"), {{511, 0x11}, {0, 0x11}}},
        {"no trailing bar", QStringLiteral("01|02"), {{0, 1}, {1, 2}, {2, 0}}},
        {"empty", QString(), {{0, 0}, {511, 0}}},
        {"empty fields", QStringLiteral("|0A||0B|"), {{0, 0}, {1, 0x0A}, {2, 0}, {3, 0x0B}}},
        {"lower case", QStringLiteral("ab|cD|"), {{0, 0xAB}, {1, 0xCD}}},
        {"over 0xFF keeps the low byte", QStringLiteral("1FF|12345|"), {{0, 0xFF}, {1, 0x45}}},
        {"non-hex characters", QStringLiteral("zz|G1| 0F\r|x|"), {{0, 0}, {1, 0x01}, {2, 0x0F}, {3, 0}}},
        {"only bars", QString(600, QLatin1Char('|')), {{0, 0}, {511, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The random start means that an expected 0 has to come from the decoding.
        DisplayEeImage image = randomImage(5);
        decodeSession(c.text, image);
        for (const auto& [address, value] : c.bytes) {
            EXPECT_EQ(image.byte(address), value) << "byte " << address;
            EXPECT_EQ(image.referenceByte(address), value) << "reference " << address;
        }
    }
}

TEST(SessionData, HugeTextIsWalkedWithoutSplitting)
{
    // Megabytes in one field, then in many fields: only the first 512 count.
    QString oneField(4 * 1024 * 1024, QLatin1Char('9'));
    // No integer type holds a number this long, so upper digits must drop out along the way; the
    // last two leave 0x99. With no bar in the text, byte 1 has no field and becomes 0.
    DisplayEeBytes bytes = decodeSessionBytes(oneField);
    EXPECT_EQ(bytes[0], 0x99);
    EXPECT_EQ(bytes[1], 0);

    QString manyFields;
    manyFields.reserve(3 * 1024 * 1024);
    for (int i = 0; i < 1024 * 1024; ++i)
        manyFields += QStringLiteral("5A|");
    bytes = decodeSessionBytes(manyFields);
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[511], 0x5A);
}

}  // namespace
}  // namespace sondeck
