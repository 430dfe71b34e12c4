// The emulator's words, selection, clamping, readouts, RPM and status word,
// without widgets.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <climits>
#include <cmath>

#include "settings/settings_store.h"
#include "settings/text_lists.h"
#include "frames/emulator_model.h"
#include "frames/frame_conversions.h"

using namespace sondeck;

namespace {

// Turns a colour into text so that a failed comparison is readable. A colour missing from the
// switch gives "?" on both sides and would compare as equal, so a new one has to be added here.
const char* colourName(FieldColour c)
{
    switch (c) {
    case FieldColour::White:
        return "white";
    case FieldColour::Green:
        return "green";
    case FieldColour::Yellow:
        return "yellow";
    }
    return "?";
}

// A lambda grid that is easy to read: point i is 0.5 + 0.025 i.
Grid65 linearGrid()
{
    Grid65 g{};
    // The 65 points run from 0.5 to 2.1. Raw 4160 reads 1.3125 in the readout table, halfway
    // between points 32 (1.3) and 33 (1.325), which matches a spacing of 128 counts: 4160 / 128 =
    // 32.5. Raw 9000 lies past the last point and reads 2.1.
    for (int i = 0; i < kGridPoints; ++i)
        g[std::size_t(i)] = 0.5 + 0.025 * i;
    return g;
}

// Sets the modes before a test selects or edits a word, because the maximum of words 2 and 10
// depends on them.
EmulatorModel modelWithModes(int word2Mode, int word10Mode)
{
    EmulatorModel m;
    m.setWord2Mode(word2Mode);
    m.setWord10Mode(word10Mode);
    return m;
}

}  // namespace

// --- settings -------------------------------------------------------------------------

TEST(EmulatorSettings, DefaultsAreTheDocumentedWords)
{
    const EmulatorModel m;
    // In the order of frame words 2 to 12. Word 2 starts at 4096, one above the 4095 that mode 1
    // allows, so a fresh model already shows an out-of-range word; several tests below rely on
    // that. The last entry, 768, is the status word 0x0300.
    const int expected[] = {4096, 4050, 4095, 4095, 4095, 512, 512, 512, 912, 9600, 768};
    for (int i = 0; i < EmulatorModel::kWordCount; ++i)
        EXPECT_EQ(m.value(i), expected[i]) << "word " << i + 2;
    EXPECT_EQ(m.word2Mode(), 1);
    EXPECT_EQ(m.word10Mode(), 0);
    EXPECT_EQ(m.selectedIndex(), 0);
    EXPECT_EQ(m.frameDelay(), 1);
    EXPECT_FALSE(m.minMaxSweep());
    EXPECT_FALSE(m.forceCrcError());
}

// Loading bounds a field to the 16 bits of a frame word, not to the smaller maximum of its kind,
// so a loaded value can be larger than what the editor shows. A missing or empty field takes the
// default of its own position, while unreadable text gives 0.
TEST(EmulatorSettings, LoadedValuesAreReadAndBoundedTableOfCases)
{
    struct Case {
        const char* list;
        int index;        // word index to look at
        int expected;
    };
    const Case cases[] = {
        {"$1000|1|2|3|4|5|6|7|8|9|10", 0, 0x1000},      // "$" hexadecimal
        {"1|2|3|4|5|6|7|8|9|10|00768", 10, 768},          // leading zeros are decimal
        {"1|2", 5, 512},                                  // missing field: default
        {"1||3|4|5|6|7|8|9|10|11", 1, 4050},              // empty field: default
        {"70000|1|2|3|4|5|6|7|8|9|10", 0, 65535},         // beyond a frame word
        {"-5|1|2|3|4|5|6|7|8|9|10", 0, 0},                // negative
        {"99999999999999|1|2|3|4|5|6|7|8|9|10", 0, 65535},
        {"\x01\x02junk|1|2|3|4|5|6|7|8|9|10", 0, 0},      // binary garbage
        {"", 9, 9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EmulSettings s;
        s.frameWordList = QString::fromLatin1(c.list);
        EmulatorModel m;
        m.load(s);
        EXPECT_EQ(m.value(c.index), c.expected);
    }
}

TEST(EmulatorSettings, OutOfRangeChoicesFallBackAndStoreWritesEverythingBack)
{
    EmulSettings s;
    s.w0L16OrDacCount = 7;
    s.w8ThermistorOrVss = -1;
    // The last index that can be selected is 8, so this falls back to 0. The two modes above fall
    // back to their defaults in the same way, whereas the delay below is clamped to its nearest
    // limit.
    s.selectedFrameWordIndex = 9;  // word 11 has no field of its own
    s.interframeDelay = 500;
    // Anything but 0 counts as on; storing writes plain 0 or 1.
    s.minMaxEnabled = 2;
    s.chkEmulCrcErrors = 1;
    EmulatorModel m;
    m.load(s);
    EXPECT_EQ(m.word2Mode(), 1);
    EXPECT_EQ(m.word10Mode(), 0);
    EXPECT_EQ(m.selectedIndex(), 0);
    EXPECT_EQ(m.frameDelay(), 100);
    EXPECT_TRUE(m.minMaxSweep());
    EXPECT_TRUE(m.forceCrcError());

    m.setWord2Mode(0);
    m.setWord10Mode(1);
    m.select(4);
    m.setSelectedFromText(u"1234");
    m.setFrameDelay(3);
    m.setMinMaxSweep(false);
    EmulSettings out;
    m.store(out);
    // Only the edited field, index 4, differs from the defaults. Word 2 goes out as 4096.
    EXPECT_EQ(out.frameWordList, QStringLiteral("4096|4050|4095|4095|1234|512|512|512|912|9600|768"));
    EXPECT_EQ(out.w0L16OrDacCount, 0);
    EXPECT_EQ(out.w8ThermistorOrVss, 1);
    EXPECT_EQ(out.selectedFrameWordIndex, 4);
    EXPECT_EQ(out.interframeDelay, 3);
    EXPECT_EQ(out.minMaxEnabled, 0);
    // Not touched since loading, so the loaded setting has to survive into the stored one.
    EXPECT_EQ(out.chkEmulCrcErrors, 1);

    // Loading the stored settings into a fresh model must give the same words, so the list that
    // store() writes has to be one that load() can read.
    EmulatorModel back;
    back.load(out);
    for (int i = 0; i < EmulatorModel::kWordCount; ++i)
        EXPECT_EQ(back.value(i), m.value(i)) << "word " << i + 2;
    EXPECT_EQ(back.selectedIndex(), 4);
}

// --- selecting a word -----------------------------------------------------------------

TEST(EmulatorSelection, MaximumColourAndShownValueTableOfCases)
{
    // Selecting a word shows it clamped to its maximum, yellow if that changed the number and
    // green if not, but leaves the stored word alone. Stored 2000 at index 8 shows as 1023 in
    // yellow with word 10 mode 0, and as 2000 in green with mode 1, whose maximum is 65535.
    struct Case {
        int word2Mode;
        int word10Mode;
        int index;
        int stored;  // -1: keep the default
        int shown;
        int maximum;
        FieldColour colour;
        const char* hex;
        const char* maxHex;
        const char* maxDecimal;
    };
    const Case cases[] = {
        {1, 0, 0, -1, 4095, 4095, FieldColour::Yellow, "0FFF", "0FFF", "4095."},  // 4096 in a DAC mode
        {2, 0, 0, -1, 4095, 4095, FieldColour::Yellow, "0FFF", "0FFF", "4095."},
        {0, 0, 0, -1, 4096, 65535, FieldColour::Green, "1000", "FFFF", "65535."},
        {3, 0, 0, -1, 4096, 9000, FieldColour::Green, "1000", "2328", "9000."},
        {1, 0, 1, -1, 4050, 9000, FieldColour::Green, "0FD2", "2328", "9000."},
        {1, 0, 2, -1, 4095, 8191, FieldColour::Green, "0FFF", "1FFF", "8191."},
        {1, 0, 5, -1, 512, 1023, FieldColour::Green, "0200", "03FF", "1023."},
        {1, 0, 8, -1, 912, 1023, FieldColour::Green, "0390", "03FF", "1023."},
        {1, 0, 8, 2000, 1023, 1023, FieldColour::Yellow, "03FF", "03FF", "1023."},
        {1, 1, 8, 2000, 2000, 65535, FieldColour::Green, "07D0", "FFFF", "65535."},  // VSS mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.word2Mode << "/" << c.word10Mode << " word index " << c.index);
        EmulSettings s;
        s.w0L16OrDacCount = c.word2Mode;
        s.w8ThermistorOrVss = c.word10Mode;
        if (c.stored >= 0) {
            // The number goes in through the settings list because the editing calls would clamp
            // it to the maximum, and no out-of-range word would be left to show.
            QStringList fields = s.frameWordList.split(QLatin1Char('|'));
            fields[c.index] = QString::number(c.stored);
            s.frameWordList = fields.join(QLatin1Char('|'));
        }
        EmulatorModel m;
        m.load(s);
        // Has to follow load(), which sets the selection from the settings.
        m.select(c.index);
        EXPECT_EQ(m.shownValue(), c.shown);
        EXPECT_EQ(m.selectedValue(), c.stored >= 0 ? c.stored : m.value(c.index)) << "the stored value stays";
        EXPECT_EQ(m.selectedMaximum(), c.maximum);
        EXPECT_STREQ(colourName(m.wordColour(c.index)), colourName(c.colour));
        EXPECT_EQ(m.shownHexText(), QString::fromLatin1(c.hex));
        EXPECT_EQ(m.maximumHexText(), QString::fromLatin1(c.maxHex));
        EXPECT_EQ(m.maximumDecimalText(), QString::fromLatin1(c.maxDecimal));
        // Selection colours a single field, so the other eight must be white whatever their values
        // are.
        for (int other = 0; other < EmulatorModel::kSelectableCount; ++other) {
            if (other != c.index) {
                EXPECT_EQ(m.wordColour(other), FieldColour::White) << "field " << other;
            }
        }
    }
}

TEST(EmulatorSelection, ModeChangeRepeatsTheSelectionAndOtherIndicesAreIgnored)
{
    EmulatorModel m;  // word 2 = 4096, mode 1: yellow
    EXPECT_EQ(m.wordColour(0), FieldColour::Yellow);
    // The new maximum of 65535 applies at once to the word already selected: 4096 now fits and
    // turns green without another select().
    m.setWord2Mode(0);
    EXPECT_EQ(m.wordColour(0), FieldColour::Green);
    EXPECT_EQ(m.selectedMaximum(), 65535);
    // The setter ignores an unknown mode and keeps the current one, unlike load(), which falls
    // back to the default.
    m.setWord2Mode(4);  // no such mode
    EXPECT_EQ(m.word2Mode(), 0);
    m.select(9);  // word 11 has no field
    m.select(-1);
    EXPECT_EQ(m.selectedIndex(), 0);
}

// --- editing the selected word --------------------------------------------------------

TEST(EmulatorEditing, DecimalTextClampsToTheMaximumTableOfCases)
{
    // Typed text is read up to the first character that is no digit, so "12abc" gives 12 and empty
    // text gives 0. A number below 0 becomes the maximum, not 0; the hexadecimal field in the next
    // test treats negatives the other way.
    struct Case {
        int word2Mode;
        const char* text;
        int stored;
        FieldColour colour;
    };
    const Case cases[] = {
        {1, "70000", 4095, FieldColour::Yellow},
        {1, "4095", 4095, FieldColour::Green},
        {1, "4096", 4095, FieldColour::Yellow},
        {1, "0", 0, FieldColour::Green},
        {1, "-5", 4095, FieldColour::Yellow},  // below 0 also gives the maximum
        {1, "12abc", 12, FieldColour::Green},
        {1, "", 0, FieldColour::Green},
        {1, "99999999999999999999", 4095, FieldColour::Yellow},
        {0, "70000", 65535, FieldColour::Yellow},
        {0, "65535", 65535, FieldColour::Green},
        {3, "9001", 9000, FieldColour::Yellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.word2Mode << " text '" << c.text << "'");
        EmulatorModel m = modelWithModes(c.word2Mode, 0);
        m.setSelectedFromText(QString::fromLatin1(c.text));
        // Editing stores the clamped number itself, so stored and shown values agree here, unlike
        // after loading.
        EXPECT_EQ(m.value(0), c.stored);
        EXPECT_EQ(m.shownValue(), c.stored);
        // The colour tells whether the input had to be changed, not which number resulted: "4095"
        // and "4096" both store 4095, the first in green and the second in yellow.
        EXPECT_STREQ(colourName(m.wordColour(0)), colourName(c.colour));
    }
}

TEST(EmulatorEditing, HexFieldStepsAndSliderClampTableOfCases)
{
    // The text is read as hexadecimal, the step is added and the sum is clamped to 0 and the
    // maximum. "FFFFFFFF" reads as -1 in 32 bits and ends at 0. "7FFFFFFF" with step 1 must end at
    // 4095, so the addition may not wrap to a negative number, which would give 0.
    struct Case {
        const char* hex;
        int step;
        int stored;
        FieldColour colour;
    };
    // Word 2 in mode 1: maximum 4095.
    const Case cases[] = {
        {"0100", 0, 256, FieldColour::Green},
        {"0100", 1, 257, FieldColour::Green},
        {"0100", -1, 255, FieldColour::Green},
        {"0FFF", 1, 4095, FieldColour::Yellow},   // ">" at the maximum stays there
        {"0000", -1, 0, FieldColour::Yellow},     // "<" at 0 stays at 0
        {"ffff", 0, 4095, FieldColour::Yellow},
        {"$ 1a", 0, 26, FieldColour::Green},      // characters below "0" are skipped
        {"FFFFFFFF", 0, 0, FieldColour::Yellow},  // wraps to a negative number: 0
        {"7FFFFFFF", 1, 4095, FieldColour::Yellow},
        {"", 1, 1, FieldColour::Green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hex '" << c.hex << "' step " << c.step);
        EmulatorModel m;
        m.setSelectedFromHex(QString::fromLatin1(c.hex), c.step);
        EXPECT_EQ(m.value(0), c.stored);
        EXPECT_STREQ(colourName(m.wordColour(0)), colourName(c.colour));
    }

    EmulatorModel m;
    // Index 5 has a maximum of 1023, so 700 passes unchanged and 5000 is cut.
    m.select(5);
    m.setSelectedFromSlider(700);
    EXPECT_EQ(m.value(5), 700);
    m.setSelectedFromSlider(5000);
    EXPECT_EQ(m.value(5), 1023);
    m.setSelectedToMinimum();
    EXPECT_EQ(m.value(5), 0);
    m.setSelectedToMaximum();
    EXPECT_EQ(m.value(5), 1023);
    // Jumping to the maximum lands on a valid value, so it counts as in range and not as clamped.
    EXPECT_EQ(m.wordColour(5), FieldColour::Green);
}

// --- readouts -----------------------------------------------------------------------------

TEST(EmulatorReadouts, ConvertedValuesByWordKindTableOfCases)
{
    // The second text of a lambda word is lambda times the stoichiometric ratio: 1.3125 * 10.0 =
    // 13.1250. The finite ohm texts fit 47000 * n / (1023 - n): 912 gives 42864000 / 111 = 386162
    // and 1 gives 46. That divisor is 0 at 1023, the case that reads "infinite".
    struct Case {
        int word2Mode;
        int word10Mode;
        int index;
        int value;
        double stoich;
        EmulatorReadouts expected;
    };
    const Case cases[] = {
        {0, 0, 0, 4096, 14.7, {"Lambda", "1.00000", "AFR", "14.7000"}},
        {0, 0, 0, 0, 14.7, {"Lambda", "0.50000", "AFR", "7.3500"}},
        {0, 0, 0, 4096, 6.4, {"Lambda", "1.00000", "AFR", "6.4000"}},
        {1, 0, 0, 4095, 14.7, {"Lambda", "1.29252", "AFR", "19.0000"}},
        {2, 0, 0, 4095, 14.7, {"Lambda", "1.72680", "AFR", "25.3840"}},
        {3, 0, 0, 4160, 10.0, {"Lambda", "1.31250", "AFR", "13.1250"}},  // Ipx by the grid
        {1, 0, 1, 4160, 10.0, {"Lambda", "1.31250", "AFR", "13.1250"}},
        {1, 0, 1, 9000, 10.0, {"Lambda", "2.10000", "AFR", "21.0000"}},  // beyond the grid: its end
        {1, 0, 2, 8191, 14.7, {"Volts", "5.000", "Degrees (C)", "1217"}},
        {1, 0, 4, 100, 14.7, {"Volts", "0.061", "Degrees (C)", "15"}},
        {1, 0, 5, 1023, 14.7, {"Volts", "0.0495", "Degrees (C)", "1218"}},
        {1, 0, 7, 512, 14.7, {"Volts", "0.0248", "Degrees (C)", "610"}},
        {1, 0, 8, 912, 14.7, {"Degrees (C)", "degrees", "Ohms", "386162"}},
        {1, 0, 8, 1, 14.7, {"Degrees (C)", "degrees", "Ohms", "46"}},
        {1, 0, 8, 1023, 14.7, {"Degrees (C)", "degrees", "Ohms", "infinite"}},
        {1, 0, 8, 0, 14.7, {"Degrees (C)", "degrees", "Ohms", "0"}},
        {1, 1, 8, 30000, 14.7, {"Pulse/Sec", "30000", "Speed xxx", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.word2Mode << "/" << c.word10Mode << " index " << c.index
                                        << " value " << c.value);
        EmulatorModel m = modelWithModes(c.word2Mode, c.word10Mode);
        m.setLambdaGrid(linearGrid());
        m.setStoichAfr(c.stoich);
        m.select(c.index);
        // The value goes in after the modes and the selection because the slider clamps to the
        // current maximum: 30000 at index 8 survives only with word 10 mode 1.
        m.setSelectedFromSlider(c.value);
        const EmulatorReadouts r = m.readouts();
        EXPECT_EQ(r.label1, c.expected.label1);
        EXPECT_EQ(r.text1, c.expected.text1);
        EXPECT_EQ(r.label2, c.expected.label2);
        EXPECT_EQ(r.text2, c.expected.text2);
    }
}

TEST(EmulatorReadouts, OutOfRangeValueIsConvertedAsShownClamped)
{
    EmulatorModel m = modelWithModes(1, 0);  // 4096 stored, 4095 shown
    // The text equals that of 4095 in the table above, so the conversion starts from the shown
    // number and not from the stored 4096.
    const EmulatorReadouts r = m.readouts();
    EXPECT_EQ(r.text1, QStringLiteral("1.29252"));
    m.setStoichAfr(0.0);  // ignored: no fuel has a ratio of 0
    EXPECT_EQ(m.stoichAfr(), 14.7);
}

// --- RPM ------------------------------------------------------------------------------------

TEST(EmulatorRpm, RpmGivesTheCountTableOfCases)
{
    // The count is 12000000 / (rpm * pulses per revolution) without its fraction: 184 gives 65217,
    // and 3000 at 2.5 pulses gives 1600. The RPM is first limited to 50 to 15000. A count beyond
    // 65535 saturates and turns the field yellow; limiting the RPM alone does not, as 20000 shows.
    struct Case {
        double ppr;
        int rpmIn;
        int rpm;
        int count;
        FieldColour colour;
    };
    const Case cases[] = {
        {1.0, 15000, 15000, 800, FieldColour::White},
        {1.0, 50, 50, 65535, FieldColour::Yellow},  // 240000 saturates
        {1.0, 20000, 15000, 800, FieldColour::White},
        {1.0, 10, 50, 65535, FieldColour::Yellow},
        {1.0, -100, 50, 65535, FieldColour::Yellow},
        {1.0, 184, 184, 65217, FieldColour::White},
        {2.5, 3000, 3000, 1600, FieldColour::White},
        {4.0, 50, 50, 60000, FieldColour::White},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ppr " << c.ppr << " rpm " << c.rpmIn);
        EmulatorModel m;
        // Comes first because setRpm() uses it for the count, and because changing it later would
        // recompute the RPM from the stored count.
        m.setPulsesPerRev(c.ppr);
        m.setRpm(c.rpmIn);
        // The RPM stays as entered even where the count saturates: 50 is kept, although the stored
        // 65535 would convert back to 183.
        EXPECT_EQ(m.rpm(), c.rpm);
        EXPECT_EQ(m.rpmCount(), c.count);
        // The count is one of the model's frame words, so setting an RPM changes what the frames
        // carry.
        EXPECT_EQ(m.value(EmulatorModel::kRpmCountIndex), c.count);
        EXPECT_STREQ(colourName(m.rpmColour()), colourName(c.colour));
    }
}

TEST(EmulatorRpm, CountGivesTheRpmTableOfCases)
{
    // The same relation the other way round, again without the fraction: 12000000 / 65535 gives
    // 183. Counts below 10 are computed as 10, which avoids a division by 0 and caps the result at
    // 1200000 for one pulse, but the stored count stays 0 or 5. The 15000 limit for entered RPM
    // does not apply here.
    struct Case {
        double ppr;
        const char* countText;
        int count;
        int rpm;
    };
    const Case cases[] = {
        {1.0, "800", 800, 15000},
        {1.0, "9600", 9600, 1250},
        {2.0, "9600", 9600, 625},
        {1.0, "0", 0, 1200000},     // computed as count 10
        {1.0, "5", 5, 1200000},
        {1.0, "70000", 65535, 183}, // stored as the largest word
        {1.0, "-3", 0, 1200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ppr " << c.ppr << " count " << c.countText);
        EmulatorModel m;
        m.setPulsesPerRev(c.ppr);
        m.setRpm(50);  // leaves the yellow colour behind
        m.setRpmCountFromText(QString::fromLatin1(c.countText));
        EXPECT_EQ(m.rpmCount(), c.count);
        EXPECT_EQ(m.rpm(), c.rpm);
        EXPECT_EQ(m.rpmColour(), FieldColour::White);
    }
}

TEST(EmulatorRpm, PulsesPerRevolutionRecomputesAndRefusesNonsense)
{
    EmulatorModel m;  // count 9600
    EXPECT_EQ(m.rpm(), 1250);
    EXPECT_EQ(m.pulsesPerRevText(), QStringLiteral("1.00"));
    // Changing the pulses keeps the count and recomputes the RPM: 12000000 / (9600 * 2) = 625.
    m.setPulsesPerRev(2.0);
    EXPECT_EQ(m.rpm(), 625);
    EXPECT_EQ(m.pulsesPerRevText(), QStringLiteral("2.00"));
    // Zero, negative, not a number and infinite are refused. The last good value, 2.0, and the RPM
    // made from it both stay.
    for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        m.setPulsesPerRev(bad);
        EXPECT_EQ(m.pulsesPerRev(), 2.0);
        EXPECT_EQ(m.rpm(), 625);
    }
    m.setPulsesPerRev(1.5);
    EXPECT_EQ(m.pulsesPerRevText(), QStringLiteral("1.50"));
    // 12000000 / (9600 * 1.5) is 833.33, and the fraction is cut off.
    EXPECT_EQ(m.rpm(), 833);
}

// --- status word -------------------------------------------------------------------------------

TEST(EmulatorStatus, EditorShiftsAreTheLowestMaskBits)
{
    // Listed in the order of the StatusEditor values: four fields of three bits at 13, 8, 5 and 0,
    // then four single bits at 12, 11, 4 and 3. Together they fill the 16 bits of the status word
    // without overlap.
    const int shifts[] = {13, 8, 5, 0, 12, 11, 4, 3};
    for (int i = 0; i < kStatusEditorCount; ++i)
        EXPECT_EQ(statusEditorShift(StatusEditor(i)), shifts[i]) << "editor " << i;
}

TEST(EmulatorStatus, EditorChangesSetTheirFieldTableOfCases)
{
    // An editor replaces its own bits and leaves the others: 7 in the field at bit 13 is 0xE000,
    // which joins the default 0x0300 as 0xE300. A value too large for its field loses its upper
    // bits, so 9, binary 1001, becomes 1 and gives 0x0100.
    struct Case {
        StatusEditor editor;
        int value;
        int word;  // from the default 0x0300
    };
    const Case cases[] = {
        {StatusEditor::HeaterStatus, 4, 0x0400},
        {StatusEditor::HeaterStatus, 0, 0x0000},
        {StatusEditor::HeaterStatus, 9, 0x0100},  // masked to the field
        {StatusEditor::HeaterPidState, 7, 0xE300},
        {StatusEditor::VsIpPidState, 5, 0x03A0},
        {StatusEditor::HeaterConditions, 5, 0x0305},
        {StatusEditor::HeaterPidE, 1, 0x1300},
        {StatusEditor::HeaterPidO, 1, 0x0B00},
        {StatusEditor::VsIpPidE, 1, 0x0310},
        {StatusEditor::VsIpPidO, 1, 0x0308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "editor " << int(c.editor) << " value " << c.value);
        EmulatorModel m;
        // The expected words are built on this default, so the test stops here if it changes.
        ASSERT_EQ(m.statusWord(), 0x0300);
        m.setStatusEditor(c.editor, c.value);
        EXPECT_EQ(m.statusWord(), c.word);
        // The value read back is the masked one, so 9 in a field of three bits returns as 1.
        EXPECT_EQ(m.statusEditorValue(c.editor), c.value & (kStatusEditorMask[std::size_t(c.editor)] >>
                                                             statusEditorShift(c.editor)));
    }
}

TEST(EmulatorStatus, TypedWordSetsEveryEditorTableOfCases)
{
    // Typing the whole word splits it over the editors. 43690 is 0xAAAA, whose bits from the top
    // are 101, 0, 1, 010, 101, 0, 1, 010; in editor order that reads 5, 2, 5, 2, 0, 1, 0, 1. A
    // negative number gives 0 here, not the maximum as in the decimal field of a selected word.
    struct Case {
        const char* text;
        int word;
        int editors[kStatusEditorCount];
    };
    const Case cases[] = {
        {"768", 0x0300, {0, 3, 0, 0, 0, 0, 0, 0}},
        {"1024", 0x0400, {0, 4, 0, 0, 0, 0, 0, 0}},
        {"65535", 0xFFFF, {7, 7, 7, 7, 1, 1, 1, 1}},
        {"43690", 0xAAAA, {5, 2, 5, 2, 0, 1, 0, 1}},
        {"70000", 0xFFFF, {7, 7, 7, 7, 1, 1, 1, 1}},
        {"-1", 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EmulatorModel m;
        m.setStatusFromText(QString::fromLatin1(c.text));
        EXPECT_EQ(m.statusWord(), c.word);
        for (int i = 0; i < kStatusEditorCount; ++i)
            EXPECT_EQ(m.statusEditorValue(StatusEditor(i)), c.editors[i]) << "editor " << i;
    }
    EmulatorModel m;
    // The editor value doubles as the position in the text list, counted from 0, so reordering
    // that list would show the wrong text for a status.
    EXPECT_EQ(listField(kHeaterStatusList, m.statusEditorValue(StatusEditor::HeaterStatus)),
              QStringLiteral("3 - OK operational"));
}

// --- what the frames carry ------------------------------------------------------------------------

TEST(EmulatorFrameWords, SweepPutsTheSelectedWordAtZeroOrItsMaximum)
{
    // The upper end of the sweep depends on the modes, so words 2 and 10 appear here with more
    // than one maximum.
    struct Case {
        int word2Mode;
        int word10Mode;
        int index;
        int maximum;
    };
    const Case cases[] = {{1, 0, 0, 4095}, {0, 0, 0, 65535}, {3, 0, 0, 9000}, {1, 0, 3, 8191},
                          {1, 0, 8, 1023}, {1, 1, 8, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        EmulatorModel m = modelWithModes(c.word2Mode, c.word10Mode);
        m.select(c.index);
        // Plain frames carry the stored words unclamped. In the first case word 2 goes out as
        // 4096, although its field shows 4095 and the high sweep sends 4095.
        const FrameWordValues plain = m.frameWords();
        const FrameWordValues low = m.sweepFrameWords(false);
        const FrameWordValues high = m.sweepFrameWords(true);
        for (int i = 0; i < EmulatorModel::kWordCount; ++i) {
            EXPECT_EQ(plain[std::size_t(i)], m.value(i)) << "word index " << i;
            if (i == c.index) {
                EXPECT_EQ(low[std::size_t(i)], 0);
                EXPECT_EQ(high[std::size_t(i)], c.maximum);
            } else {
                EXPECT_EQ(low[std::size_t(i)], plain[std::size_t(i)]) << "word index " << i;
                EXPECT_EQ(high[std::size_t(i)], plain[std::size_t(i)]) << "word index " << i;
            }
        }
        // Both sweeps must work on a copy; otherwise switching the sweep off would leave 0 or the
        // maximum in the model.
        EXPECT_EQ(m.frameWords(), plain) << "the stored words do not change";
    }
}

TEST(EmulatorFrameWords, FrameDelayIsClampedTableOfCases)
{
    // Pairs of input and result. The lower limit of 1 means a frame on every beat; with beats 10
    // ms apart, the upper limit of 100 means one frame a second.
    const int cases[][2] = {{-5, 1}, {0, 1}, {1, 1}, {50, 50}, {100, 100}, {101, 100}, {INT_MAX, 100}};
    for (const auto& c : cases) {
        EmulatorModel m;
        m.setFrameDelay(c[0]);
        EXPECT_EQ(m.frameDelay(), c[1]) << "delay " << c[0];
    }
}
