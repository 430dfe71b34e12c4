/*
 * Checks how one short memory command turns into a list of register commands, and which typed
 * lines count as such a command. The letter sets the width: b is one register, w two and q four,
 * low byte first, read with g when no value follows and written with s when one does. The two
 * functions are tested apart because they differ: a lone "b" expands to g00 but is not recognised
 * as a smart command.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "link/smart_memory_command.h"

namespace sondeck {
namespace {

struct Expansion {
    const char* command;
    QStringList expected;
};

TEST(SmartMemoryCommand, ExpandsToRegisterCommands)
{
    // A dot marks a decimal value: 50.00 becomes 5000, which is 1388 in hexadecimal, so w writes
    // 88 to 3B and 13 to 3C.
    const Expansion cases[] = {
        {"w 20 1234", {"s2034", "s2112"}},
        {"b 12", {"g12"}},
        {"b12", {"g12"}},          // letter and address joined
        {"b12 34", {"s1234"}},
        {"b   12    34", {"s1234"}},  // runs of blanks are one separator
        {"q 0 .10", {"s000A", "s0100", "s0200", "s0300"}},
        {"q 0 1.0", {"s000A", "s0100", "s0200", "s0300"}},  // dots are dropped
        {"w 3b $1388", {"s3B88", "s3C13"}},
        {"w 3B 50.00", {"s3B88", "s3C13"}},
        {"b 10 $1.0", {"s1010"}},  // "$" forces hexadecimal over the dot
        {"w 0 -1.", {"s00FF", "s01FF"}},  // negative decimal: two's complement bytes
        {"w FF 1234", {"sFF34", "s0012"}},  // register numbers wrap at 8 bits
        {"b $2A", {"g2A"}},
        {"b 1-2", {"g12"}},       // characters below "0" are skipped
        {"w 1G", {"g10", "g11"}},  // not a hex digit: 0
        {"b", {"g00"}},
        {"q 10", {"g10", "g11", "g12", "g13"}},
    };
    for (const Expansion& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(expandSmartMemoryCommand(QString::fromLatin1(c.command)), c.expected);
    }
}

TEST(SmartMemoryCommand, UsesAtMostHundredCharactersAfterTheLetter)
{
    // The value sits beyond the first 100 characters: the command reads.
    const QString command = QStringLiteral("b 12") + QString(97, QLatin1Char(' ')) + QStringLiteral("34");
    // The blank, "12" and 97 more blanks make exactly 100 characters after the letter, so "34" is
    // cut off. With 90 blanks it ends at character 95 and counts.
    EXPECT_EQ(expandSmartMemoryCommand(command), QStringList{QStringLiteral("g12")});
    const QString inside = QStringLiteral("b 12") + QString(90, QLatin1Char(' ')) + QStringLiteral("34");
    EXPECT_EQ(expandSmartMemoryCommand(inside), QStringList{QStringLiteral("s1234")});
}

TEST(SmartMemoryCommand, OnlyLowerCaseLettersWithSmartCommandsOn)
{
    struct Case {
        const char* command;
        bool smartOn;
        bool expected;
    };
    const Case cases[] = {
        {"b 12", true, true},   {"w 20 1234", true, true}, {"q0", true, true},
        {"b 12", false, false}, {"B 12", true, false},     {"W 20 1", true, false},
        {"b", true, false},     {"v", true, false},        {"g12", true, false},
        {" b 12", true, false}, {"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(isSmartMemoryCommand(QString::fromLatin1(c.command), c.smartOn), c.expected);
    }
}

TEST(SmartMemoryCommand, OddTextGivesNothingOrReads)
{
    EXPECT_TRUE(expandSmartMemoryCommand(QString()).isEmpty());
    EXPECT_TRUE(expandSmartMemoryCommand(QStringLiteral("   ")).isEmpty());
    EXPECT_TRUE(expandSmartMemoryCommand(QStringLiteral("x 12")).isEmpty());
}

}  // namespace
}  // namespace sondeck
