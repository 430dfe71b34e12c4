// The strict readers the data file checks rely on: they must refuse what the
// program's lenient readers would quietly take, or the checks prove nothing.
#include "tests/data/data_file_checks.h"

#include <gtest/gtest.h>

namespace sondeck::test {
namespace {

// Hexadecimal needs the "$" prefix, so "0x7A" is read as decimal and fails at the "x". A "$" alone
// fails because no digits follow it.
TEST(StrictReaders, ListIntegersTakeOnlyDecimalOrDollarHex)
{
    const struct {
        const char* text;
        std::optional<long long> expected;
    } cases[] = {
        {"1470", 1470}, {"$07A", 0x7A}, {"$a55a", 0xA55A}, {"0", 0},
        {"", std::nullopt}, {"$", std::nullopt}, {"12x", std::nullopt}, {" 12", std::nullopt},
        {"-3", std::nullopt}, {"$G1", std::nullopt}, {"5.0", std::nullopt}, {"0x7A", std::nullopt},
    };
    // The text is printed with a failure, which tells the rows of the table apart.
    for (const auto& c : cases)
        EXPECT_EQ(strictListInt(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(StrictReaders, DecimalsTakeDigitsAndOnePoint)
{
    const struct {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"5.0", 5.0}, {"8.192", 8.192}, {"2", 2.0}, {"0.5", 0.5},
        {"", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt}, {"5V", std::nullopt},
        {"-1", std::nullopt}, {"1e3", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strictDecimal(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(StrictReaders, CrLfLineEnds)
{
    // The third row lacks the final CR LF, the fourth has a lone CR in the middle. "\r\n" passes
    // as one blank, terminated line.
    const struct {
        const char* bytes;
        bool expected;
    } cases[] = {
        {"[A]\r\nk = 1\r\n", true}, {"[A]\nk = 1\r\n", false}, {"[A]\r\nk = 1", false},
        {"[A]\rk = 1\r\n", false},  {"", false},               {"\r\n", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allLinesEndWithCrLf(QByteArray(c.bytes)), c.expected) << c.bytes;
}

}  // namespace
}  // namespace sondeck::test
