// The shipped frame-types file dConf.ini: every frame type complete, every
// word's data types known, every default source a word the lists offer.
#include "settings/ini_document.h"
#include "settings/text_lists.h"
#include "tests/data/data_file_checks.h"
#include "tests/data/shipped_ini_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QSet>

#include <map>

namespace sondeck {
namespace {

// The data type names, bit n for the n-th name.
const QString kDataTypeNames = QStringLiteral(
    "ipx|l16|wbstatus|therm|dec|adc|tc|vss|rpm|9|A|B|C|D|E|F|10|11|12|13|14|15|16|17|18|19|1A|1B|1C|1D|10->13|null|");

// Highest word number the display's 5-bit source fields can hold.
constexpr int kMaxStorableWord = 31;

struct Word {
    QString name;
    QStringList types;
};

class FrameTypesFile : public test::ShippedIniFile<FrameTypesFile> {
public:
    static constexpr const char* kFileName = "dConf.ini";

protected:
    // The words of a frame type by number; duplicate or malformed keys fail.
    static std::map<int, Word> words(const QString& frameType)
    {
        std::map<int, Word> out;
        for (const auto& [key, value] : doc().entries(frameType)) {
            if (!key.startsWith(QLatin1Char('w'), Qt::CaseInsensitive))
                continue;
            SCOPED_TRACE(key.toStdString());
            const auto number = test::strictListInt(key.mid(1));
            EXPECT_TRUE(number.has_value() && !key.mid(1).startsWith(QLatin1Char('$')));
            if (!number)
                continue;
            EXPECT_EQ(value.count(QLatin1Char('|')), 1) << "name|types";
            Word w{listField(value, 0), listField(value, 1).split(QLatin1Char(','))};
            EXPECT_TRUE(out.emplace(int(*number), w).second) << "word defined twice";
        }
        return out;
    }
};

TEST_F(FrameTypesFile, IsCrLfTextWithAtLeastTwoDistinctFrameTypes)
{
    EXPECT_TRUE(test::allLinesEndWithCrLf(bytes()));
    EXPECT_EQ(doc().toBytes(), bytes());
    const QStringList types = doc().groups();
    ASSERT_GE(types.size(), 2);
    // The groups are counted from the text: a name given twice would be
    // listed once and its second group ignored.
    EXPECT_EQ(QString::fromUtf8(bytes()).count(QStringLiteral("\r\n[")) + (bytes().startsWith('[') ? 1 : 0),
              types.size());
}

TEST_F(FrameTypesFile, EveryFrameTypeHasItsCountSourcesAndWords)
{
    for (const QString& type : doc().groups()) {
        SCOPED_TRACE(type.toStdString());
        // Keys the loader does not know are ignored: a misspelt one would be lost.
        for (const QString& key : doc().keys(type)) {
            const bool known = key.compare(QLatin1String("cnt"), Qt::CaseInsensitive) == 0
                               || key.compare(QLatin1String("src"), Qt::CaseInsensitive) == 0
                               || key.startsWith(QLatin1Char('w'), Qt::CaseInsensitive);
            EXPECT_TRUE(known) << key.toStdString();
        }
        ASSERT_TRUE(doc().contains(type, QStringLiteral("cnt")));
        ASSERT_TRUE(doc().contains(type, QStringLiteral("src")));

        const std::map<int, Word> ws = words(type);
        const auto cnt = test::strictListInt(doc().value(type, QStringLiteral("cnt")));
        ASSERT_TRUE(cnt.has_value());
        EXPECT_EQ(*cnt, static_cast<long long>(ws.size()));

        int offered = 0;
        for (const auto& [number, word] : ws) {
            SCOPED_TRACE("w" + std::to_string(number));
            EXPECT_GE(number, 1);
            EXPECT_LE(number, kMaxStorableWord);
            if (!word.name.isEmpty())
                ++offered;
            ASSERT_FALSE(word.types.isEmpty());
            for (const QString& t : word.types) {
                // An unknown name would quietly become "null".
                EXPECT_FALSE(t.isEmpty()) << "an empty item ends the type list";
                const int bit = listIndexOf(kDataTypeNames.toLower(), t.toLower());
                EXPECT_GE(bit, 0) << t.toStdString();
                EXPECT_NE(t.toLower(), QLatin1String("null"));
            }
        }
        EXPECT_GE(offered, 4) << "four selectable sources";
    }
}

TEST_F(FrameTypesFile, DefaultSourcesAreOfferedWordsOfTheRightKind)
{
    // Position in "src", whether it may be "-", and the data type its word
    // must deliver (empty: any).
    const struct {
        const char* what;
        bool optional;
        const char* type;
    } roles[8] = {
        {"source 1", false, ""},   {"source 2", false, ""},          {"source 3", false, ""},
        {"source 4", false, ""},   {"thermistor", true, "therm"},    {"status", false, "wbstatus"},
        {"filter source A", false, ""}, {"filter source B", false, ""},
    };
    for (const QString& type : doc().groups()) {
        SCOPED_TRACE(type.toStdString());
        const QString src = doc().value(type, QStringLiteral("src"));
        const QStringList tokens = src.split(QLatin1Char('|'));
        ASSERT_TRUE(tokens.size() == 8 || (tokens.size() == 9 && tokens[8].isEmpty())) << src.toStdString();
        const std::map<int, Word> ws = words(type);
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(roles[i].what);
            const QString token = tokens[i];
            if (token == QLatin1String("-")) {
                EXPECT_TRUE(roles[i].optional);
                continue;
            }
            ASSERT_TRUE(token.startsWith(QLatin1Char('w'), Qt::CaseInsensitive)) << "would mean word 0";
            const auto number = test::strictListInt(token.mid(1));
            ASSERT_TRUE(number.has_value());
            const auto it = ws.find(int(*number));
            ASSERT_NE(it, ws.end()) << "no such word";
            // Words without a name are in no list, so the default would not be found.
            EXPECT_FALSE(it->second.name.isEmpty());
            if (*roles[i].type) {
                EXPECT_TRUE(it->second.types.contains(QLatin1String(roles[i].type), Qt::CaseInsensitive));
            }
        }
    }
}

}  // namespace
}  // namespace sondeck
