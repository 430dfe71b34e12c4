// Frame types from the frame-types file: word entries, default sources,
// missing groups and files, and the shipped file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "settings/ini_document.h"
#include "display/frame_types.h"
#include "tests/support/test_support.h"

namespace sondeck {
namespace {

using Defaults = std::array<int, kFrameTypeDefaults>;
// Kept apart from 0 because word 0 is a real word. The tests below expect 0 for a malformed or
// missing src token, and this value for "-", a missing src key or a missing group.
constexpr int kNone = kNoDefaultWord;
// The eight entries are written out because std::array fills omitted ones with 0, which here would
// mean word 0 and not "no default".
constexpr Defaults kAllNone{kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};

// Parses a literal in memory, so these tests need no file. The text ends at the first NUL, which
// is why the binary-content case further down writes a real file instead.
IniDocument doc(const char* text)
{
    return IniDocument::fromText(QString::fromUtf8(text));
}

// The key gives the number; the value splits at the bars into the name and a comma list of types,
// and a third part is dropped, so "Extra|rpm|vss" keeps rpm alone. Type names ignore case and
// surrounding blanks. A bare number is a hexadecimal bit position: "1a" sets bit 26.
TEST(FrameWords, KeyAndValueGiveNumberNameAndTypes)
{
    const struct {
        const char* key;
        const char* value;
        int number;
        const char* name;
        DataTypeSet types;
    } cases[] = {
        {"w3", "Lambda|L16,ipx", 3, "Lambda", kTypeL16 | kTypeIpx},
        {"W3", "Lambda|l16", 3, "Lambda", kTypeL16},
        {"w03", "Ipx|ipx", 3, "Ipx", kTypeIpx},
        {"w7", "T1 / U4|tc,adc", 7, "T1 / U4", kTypeTc | kTypeAdc},
        {"w4", "Boost|kpa", 4, "Boost", kTypeNull},                  // unknown type
        {"w4", "Boost|adc,kpa", 4, "Boost", kTypeAdc | kTypeNull},
        {"w4", "Mix|l16,,ipx", 4, "Mix", kTypeL16},                  // ends at the first empty item
        {"w4", "Mix|,ipx", 4, "Mix", 0},
        {"w4", "Spaced| adc , TC ", 4, "Spaced", kTypeAdc | kTypeTc},
        {"w4", "Bits|9,1a,10->13,null", 4, "Bits", (1u << 9) | (1u << 26) | kType10To13 | kTypeNull},
        {"w4", "No types|", 4, "No types", 0},
        {"w4", "No bar", 4, "No bar", 0},
        {"w4", "Extra|rpm|vss", 4, "Extra", kTypeRpm},
        {"w1", "|dec", 1, "", kTypeDec},                              // known but not offered
        {"w0", "Zero|ipx", 0, "Zero", kTypeIpx},
        {"w50", "Last|rpm", 50, "Last", kTypeRpm},
        {"w0000000032", "Padded|rpm", 32, "Padded", kTypeRpm},        // 10 digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        const auto w = parseFrameWord(QString::fromLatin1(c.key), QString::fromLatin1(c.value));
        // An assert, not an expect, because the lines after it dereference the optional; a refused
        // key ends the test here.
        ASSERT_TRUE(w.has_value());
        EXPECT_EQ(w->number, c.number);
        EXPECT_EQ(w->name, QString::fromLatin1(c.name));
        EXPECT_EQ(w->types, c.types);
        // Whether a word is offered depends on its name alone: "|dec" has a type but is not
        // offered, while "No bar" is offered without any type.
        EXPECT_EQ(w->offered(), c.name[0] != '\0');
    }
}

// The accepted range ends at 50, and the digit count is limited as well: ten digits pass in the
// table above, but eleven are refused even where they spell 3. Signs, blanks and trailing letters
// are refused too, so keys such as "width" can stand in a group without becoming words.
TEST(FrameWords, KeysThatAreNoWordNumberAreIgnored)
{
    for (const char* key : {"w", "width", "w51", "w99999999999", "w00000000003", "w-1", "w+3", "w 3", "w3a", "x3",
                            "wx", "w\xd9\xa3"}) {
        SCOPED_TRACE(key);
        // Read as UTF-8 so that the last key ends in one non-ASCII digit. As Latin-1 it would
        // become two other characters and would no longer test that only ASCII digits count.
        EXPECT_FALSE(parseFrameWord(QString::fromUtf8(key), QStringLiteral("Name|ipx")).has_value());
    }
}

TEST(FrameWords, AtMostThirtyTwoTypeNamesAreRead)
{
    // Repeated names fold into one flag, so a different name at a chosen position shows whether
    // that position was read.
    QStringList names(kMaxWordTypeNames, QStringLiteral("ipx"));
    EXPECT_EQ(parseDataTypeSet(names.join(QLatin1Char(','))), kTypeIpx);
    // The 32nd name is the last one inside the limit, so its flag must still appear.
    names.last() = QStringLiteral("rpm");
    EXPECT_EQ(parseDataTypeSet(names.join(QLatin1Char(','))), kTypeIpx | kTypeRpm);
    names << QStringLiteral("l16");  // the 33rd is not read
    EXPECT_EQ(parseDataTypeSet(names.join(QLatin1Char(','))), kTypeIpx | kTypeRpm);
}

// The free function and the member must agree on the range 0 to 31. Words 32 to 50 can be parsed
// and kept, but not chosen as a source.
TEST(FrameWords, OnlyWordsUpTo31CanBeSources)
{
    const struct {
        int number;
        bool source;
    } cases[] = {{0, true}, {31, true}, {32, false}, {50, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(canBeSource(c.number), c.source);
        // Built by hand because parseFrameWord refuses a key such as "w-1", so a negative number
        // could not be reached through it.
        const FrameWord w{c.number, QStringLiteral("x"), 0};
        EXPECT_EQ(w.canBeSource(), c.source);
    }
}

// Tokens fill the eight defaults by position, and a ninth or later token is dropped. In the third
// case "x", "2", "wx" and "w-4" are not a "w" with a number and give 0, while "w40" gives 40:
// reading src does not check whether the word can be a source.
TEST(FrameDefaults, SrcTokensGiveWordsNoneOrWordZero)
{
    const struct {
        const char* src;
        Defaults expected;
    } cases[] = {
        {"w2|w3|-|w5|w9|w10|w0|w1", {2, 3, kNone, 5, 9, 10, 0, 1}},
        {"W2|w3|w4|w5|w10|w12|w2|w3", {2, 3, 4, 5, 10, 12, 2, 3}},
        {"w2 | w3 | - |x|2|wx|w-4|w40", {2, 3, kNone, 0, 0, 0, 0, 40}},
        // Empty and missing tokens are neither "w"N nor "-": word 0.
        {"w2|w3", {2, 3, 0, 0, 0, 0, 0, 0}},
        {"w2||w4|", {2, 0, 4, 0, 0, 0, 0, 0}},
        {"-|-|-|-|-|-|-", {kNone, kNone, kNone, kNone, kNone, kNone, kNone, 0}},
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"w1|w2|w3|w4|w5|w6|w7|w8|w9|w10", {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        // The key is written even when its value is empty. An empty src gives word 0 eight times,
        // whereas a group without the key, checked after the loop, gives no default eight times.
        const QString text = QStringLiteral("[T]\r\nsrc = ") + QString::fromLatin1(c.src) + QStringLiteral("\r\n");
        EXPECT_EQ(loadFrameType(IniDocument::fromText(text), QStringLiteral("T")).defaults, c.expected);
    }
    // Without a "src" key there are no defaults at all.
    EXPECT_EQ(loadFrameType(doc("[T]\nw0 = Zero|ipx\n"), QStringLiteral("T")).defaults, kAllNone);
}

TEST(FrameTypes, WordsInFileOrderWithCountAndCaseBlindKeys)
{
    const IniDocument d = doc("; comment\n"
                              "[First]\n"
                              "CNT = 12\n"
                              "SRC = w10|-|-|-|-|-|-|-\n"
                              "w10 = Thermistor|therm\n"
                              "w2 = Lambda-16|l16\n"
                              "width = 7\n"
                              "note = ignored\n"
                              "W5 = U2|adc\n"
                              "w40 = High|rpm\n"
                              "[Second]\n"
                              "w2 = Other|ipx\n");
    // Asked for in lower case although the file says "First": group names match without regard to
    // case, like the CNT, SRC and W5 keys.
    const FrameType t = loadFrameType(d, QStringLiteral("first"));
    // The count is taken as written. It says 12 while four words follow, and the loader neither
    // corrects nor rejects it.
    EXPECT_EQ(t.declaredCount, 12);
    EXPECT_EQ(t.defaults[0], 10);
    // The order is that of the file and not of the numbers, and "width" and "note" leave no entry.
    const std::vector<FrameWord> expected{
        {10, QStringLiteral("Thermistor"), kTypeTherm},
        {2, QStringLiteral("Lambda-16"), kTypeL16},
        {5, QStringLiteral("U2"), kTypeAdc},
        {40, QStringLiteral("High"), kTypeRpm},  // kept, though it cannot be a source
    };
    EXPECT_EQ(t.words, expected);
    // The lookup goes by word number, not by position: word 5 is the third entry. A number that is
    // absent gives null, so callers must check before using the result.
    ASSERT_NE(t.word(5), nullptr);
    EXPECT_EQ(t.word(5)->name, QStringLiteral("U2"));
    EXPECT_EQ(t.word(3), nullptr);

    EXPECT_EQ(loadFrameTypeNames(d), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
}

TEST(FrameTypes, MissingGroupGivesNoWordsAndNoDefaults)
{
    // The nameless group holds a word on purpose: asking for the name "" must still give an empty
    // frame type and not that group's content.
    const IniDocument d = doc("[A]\nsrc=w2|w3|w4|w5|w6|w7|w8|w9\nw2=X|ipx\n[]\nw3=Y|ipx\n");
    for (const char* name : {"B", ""}) {
        SCOPED_TRACE(name);
        const FrameType t = loadFrameType(d, QString::fromLatin1(name));
        EXPECT_EQ(t.name, QString::fromLatin1(name));
        EXPECT_TRUE(t.words.empty());
        EXPECT_EQ(t.defaults, kAllNone);
    }
    // A group without a name is no choice.
    EXPECT_EQ(loadFrameTypeNames(d), QStringList{QStringLiteral("A")});
}

TEST(FrameTypes, FileIsReadAgainOnEveryLoadAndAMissingFileChangesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("dConf.ini"));

    QString error;
    // Nothing has been written to the fresh directory yet, so this is the missing-file case: no
    // value, and an error text that names the path.
    EXPECT_FALSE(loadFrameType(path, QStringLiteral("T"), &error).has_value());
    EXPECT_TRUE(error.contains(path)) << error.toStdString();

    // The file object closes when the lambda returns, so the text is on disk before the next load.
    // A failed assert inside leaves just the lambda, not the test.
    auto write = [&](const char* text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write("[T]\r\nw2 = Before|ipx\r\n");
    auto first = loadFrameType(path, QStringLiteral("T"));
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->words.size(), 1u);
    EXPECT_EQ(first->words[0].name, QStringLiteral("Before"));

    write("[T]\r\nw2 = After|l16\r\nw3 = More|ipx\r\n");
    // Same path and group as before; a result kept from the first load would still say "Before".
    auto second = loadFrameType(path, QStringLiteral("T"));
    ASSERT_TRUE(second.has_value());
    ASSERT_EQ(second->words.size(), 2u);
    EXPECT_EQ(second->words[0].name, QStringLiteral("After"));

    // The file is there, the group is not: a frame type without words.
    auto missing = loadFrameType(path, QStringLiteral("Gone"));
    // A missing group still gives a value, unlike a missing file, so a caller can tell the two
    // apart.
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->words.empty());

    // Binary content is refused like a missing file.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The length is given because the content has a NUL after "[T]": 3 + 1 + 8 = 12 bytes. Without
    // it the array would stop after three bytes and the file would be plain text.
    f.write(QByteArray("[T]\0w2=X|ipx", 12));
    // This object outlives the load below, so it has to be closed by hand or the bytes could still
    // sit in its buffer.
    f.close();
    EXPECT_FALSE(loadFrameType(path, QStringLiteral("T")).has_value());
}

TEST(FrameTypes, ShippedFileLoadsItsFourTypesSensibly)
{
    const QString path = test::dataDir() + QStringLiteral("/dConf.ini");
    IniDocument shipped;
    ASSERT_TRUE(shipped.readFile(path, nullptr, true));
    const QStringList names = loadFrameTypeNames(shipped);
    ASSERT_EQ(names.size(), 4);

    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto t = loadFrameType(path, name);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->name, name);
        // The loader does not compare these two, so a word added to the shipped file without
        // raising its count shows up here.
        EXPECT_EQ(int(t->words.size()), t->declaredCount);
        int offered = 0;
        for (const FrameWord& w : t->words) {
            EXPECT_TRUE(w.canBeSource()) << w.number;
            // The parser turns a type name it does not know into this flag instead of failing, so
            // a misspelt type in the shipped file is caught by this line.
            EXPECT_EQ(w.types & kTypeNull, 0u) << "unknown type in word " << w.number;
            EXPECT_NE(w.types, 0u) << w.number;
            offered += w.offered() ? 1 : 0;
        }
        EXPECT_GE(offered, 8);
        // Every default names an offered word (or none).
        for (int k = 0; k < kFrameTypeDefaults; ++k) {
            const int d = t->defaults[static_cast<size_t>(k)];
            if (d == kNone)
                continue;
            const FrameWord* w = t->word(d);
            // Must stop the test, since the next line and the status check after the loop both
            // dereference what word() returns.
            ASSERT_NE(w, nullptr) << "default " << k << " = word " << d;
            EXPECT_TRUE(w->offered());
        }
        // The status default carries the status type.
        ASSERT_NE(t->defaults[5], kNone);
        EXPECT_NE(t->word(t->defaults[5])->types & kTypeWbStatus, 0u);
    }

    // The two names differ by their ending, and the comma belongs to the group name. In this type
    // word 10 carries VSS, and default 4, which names the thermistor word in the other type, is
    // none.
    const auto vss = loadFrameType(path, QStringLiteral("WB Lambda-16, VSS"));
    ASSERT_TRUE(vss.has_value());
    EXPECT_EQ(vss->defaults[4], kNone);  // no thermistor
    ASSERT_NE(vss->word(10), nullptr);
    EXPECT_EQ(vss->word(10)->types, kTypeVss);

    const auto l16 = loadFrameType(path, QStringLiteral("WB Lambda-16"));
    ASSERT_TRUE(l16.has_value());
    EXPECT_EQ(l16->word(l16->defaults[0])->types, kTypeL16);
    EXPECT_EQ(l16->word(l16->defaults[4])->types, kTypeTherm);
    // Compared as a whole set, so an extra type on this word fails as well as a missing one.
    EXPECT_EQ(l16->word(6)->types, kTypeAdc | kTypeTc);
}

}  // namespace
}  // namespace sondeck
