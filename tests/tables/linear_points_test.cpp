// The linear points as texts: number checks, reading, the axis variable
// names and the settings they are kept in.
#include <gtest/gtest.h>

#include "tests/tables/qstring_print.h"

#include <cmath>
#include <limits>

#include "settings/settings_store.h"
#include "tables/linear_points.h"

namespace sondeck {
namespace {

// True means that the text is marked as wrong. Texts that are still being typed, such as "", "-"
// and "5.", pass. A plus sign, a space, an exponent, a comma or a '|' does not, although some of
// these texts can still be read as numbers.
TEST(NumberText, MarksTextsThatAreNotPlainDecimals)
{
    const struct {
        const char* text;
        bool invalid;
    } cases[] = {
        {"", false},     {"14.7", false}, {"-12.5", false}, {".5", false},  {"5.", false},
        {"0", false},    {"-", false},    {"1.2.3", true},  {"12-", true},  {"--1", true},
        {"abc", true},   {"1e5", true},   {" 5", true},     {"5 ", true},   {"+5", true},
        {"1,5", true},   {"9|9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(checkNumberText(QString(c.text)), c.invalid);
    }
}

// Both readers take the longest leading number and give 0 if there is none: "1.2.3" gives 1.2, and
// the words "inf" and "nan" give 0. They differ only on overflow, where readNumberText gives 0 and
// readVoltsText keeps the signed infinity. Volts that are far too large therefore fail the range
// check and are not taken for 0 V.
TEST(NumberText, ReadsAsFarAsANumberGoes)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        double number;
        double volts;
    } cases[] = {
        {"14.7", 14.7, 14.7},   {"12-", 12.0, 12.0},     {"1.2.3", 1.2, 1.2}, {"abc", 0.0, 0.0},
        {"", 0.0, 0.0},         {"-0.5", -0.5, -0.5},    {"4.5V", 4.5, 4.5},  {"inf", 0.0, 0.0},
        {"nan", 0.0, 0.0},      {"1e999", 0.0, inf},     {"-1e999", 0.0, -inf}, {" 1e999x", 0.0, inf},
        {"1e-999", 0.0, 0.0},   {"0", 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readNumberText(QString(c.text)), c.number);
        EXPECT_EQ(readVoltsText(QString(c.text)), c.volts);
    }
}

// Part of a name is enough: "bda" lies inside "Lambda". A match that runs across a separator
// belongs to the name it starts in, so "a|%" is Lambda and "R|L" is AFR. Case matters, and a text
// that is not found gives AFR, as the empty text does.
TEST(AxisVariableText, FirstPlaceInTheNameList)
{
    const struct {
        const char* text;
        AxisVariable variable;
    } cases[] = {
        {"AFR", AxisVariable::Afr},       {"Lambda", AxisVariable::Lambda}, {"% Oxygen", AxisVariable::Oxygen},
        {"bda", AxisVariable::Lambda},    {"Oxygen", AxisVariable::Oxygen}, {"a|%", AxisVariable::Lambda},
        {"lambda", AxisVariable::Afr},    {"xyz", AxisVariable::Afr},       {"", AxisVariable::Afr},
        {"R|L", AxisVariable::Afr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(axisVariableFromText(c.text), c.variable);
    }
    EXPECT_EQ(axisVariableName(AxisVariable::Afr), "AFR");
    EXPECT_EQ(axisVariableName(AxisVariable::Lambda), "Lambda");
    EXPECT_EQ(axisVariableName(AxisVariable::Oxygen), "% Oxygen");
}

// The defaults stand both in LinearPoints and in ConfSettings. If only one of them is changed, a
// new model and one loaded from new settings start with different points.
TEST(LinearPointSettings, DefaultsMatchTheSettingsDefaults)
{
    const LinearPoints defaults;
    const LinearPoints fromConf = LinearPoints::fromSettings(ConfSettings{});
    EXPECT_EQ(defaults, fromConf);
    EXPECT_EQ(defaults.text(PointField::RichVariable), "9");
    EXPECT_EQ(defaults.text(PointField::LeanVariable), "19");
    EXPECT_EQ(defaults.text(PointField::LeanVolts), "5");
    EXPECT_EQ(defaults.text(PointField::UnderVolts), "0.1");
    EXPECT_DOUBLE_EQ(defaults.stoichAfr(), 14.7);
    EXPECT_FALSE(defaults.useLimitVolts);
    EXPECT_EQ(defaults.midPointCount, 0);
}

// Fields are numbered from 0, so field 4 of "1|2|3|4|5|..." is "5". Storing writes 11 fields, each
// followed by '|', whether or not the text read ended with one. The checkbox counts as set for "1"
// with or without the '|', and the mid point counts 3 and -1 are both read as 0.
TEST(LinearPointSettings, ReadFromAndStoredBackToTheSettings)
{
    const struct {
        const char* paramList;
        const char* checkbox;
        int midPoints;
        const char* richVolts;   // field 4
        const char* stoich;      // field 10
        bool volts;
        int mids;
        const char* stored;
    } cases[] = {
        {"1|2|3|4|5|6|7|8|9|10|11|", "1|", 2, "5", "11", true, 2, "1|2|3|4|5|6|7|8|9|10|11|"},
        {"1|2|3|4|5|6|7|8|9|10|11", "0|", 1, "5", "11", false, 1, "1|2|3|4|5|6|7|8|9|10|11|"},
        {"9|9|9|19", "", 0, "", "", false, 0, "9|9|9|19||||||||"},  // missing fields are empty
        {"9|9|9|19|0|0|0|5|0.1|0.1|14.7|", "1", 3, "0", "14.7", true, 0, "9|9|9|19|0|0|0|5|0.1|0.1|14.7|"},
        {"9|9|9|19|0|0|0|5|0.1|0.1|14.7|", "x|", -1, "0", "14.7", false, 0, "9|9|9|19|0|0|0|5|0.1|0.1|14.7|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paramList);
        ConfSettings conf;
        conf.paramList = c.paramList;
        conf.checkboxList = c.checkbox;
        conf.midPoints = c.midPoints;
        const LinearPoints p = LinearPoints::fromSettings(conf);
        EXPECT_EQ(p.text(PointField::RichVolts), QString(c.richVolts));
        EXPECT_EQ(p.text(PointField::StoichAfr), QString(c.stoich));
        EXPECT_EQ(p.useLimitVolts, c.volts);
        EXPECT_EQ(p.midPointCount, c.mids);

        // The target starts with default settings, so a value that storeTo failed to write would
        // show as a default in the rows that differ from it.
        ConfSettings back;
        p.storeTo(back);
        EXPECT_EQ(back.paramList, QString(c.stored));
        EXPECT_EQ(back.checkboxList, c.volts ? "1|" : "0|");
        EXPECT_EQ(back.midPoints, c.mids);
        EXPECT_EQ(LinearPoints::fromSettings(back), p);
    }
}

// A '|' inside a text would push all later fields one place on when the list is read again. The
// text is cut at the '|' or at the line break: "8|5" is stored as "8" and "4.5\r\n[Main]" as
// "4.5".
TEST(LinearPointSettings, TextsThatWouldBreakTheListAreCut)
{
    LinearPoints p;
    p.text(PointField::RichVariable) = "8|5";
    p.text(PointField::LeanVolts) = "4.5\r\n[Main]";
    ConfSettings conf;
    p.storeTo(conf);
    EXPECT_EQ(conf.paramList, "8|9|9|19|0|0|0|4.5|0.1|0.1|14.7|");
    const LinearPoints back = LinearPoints::fromSettings(conf);
    // Each field reads as the same number as before.
    for (int i = 0; i < kPointFieldCount; ++i) {
        SCOPED_TRACE(i);
        // Reading a number stops at the same character where storing cuts the text, so p, which
        // still holds the uncut texts, gives the same numbers as back.
        EXPECT_EQ(back.number(static_cast<PointField>(i)), p.number(static_cast<PointField>(i)));
    }
}

}  // namespace
}  // namespace sondeck
