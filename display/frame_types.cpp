/*
 * Turns groups of a parsed settings document into frame types. loadFrameType() walks the entries
 * of one group and hands each to the parser for its key; word entries pass their type names on to
 * parseDataTypeSet(). Malformed entries are skipped or given a default, and only an unreadable
 * file makes a load fail.
 */
#include "display/frame_types.h"

#include "settings/ini_document.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

constexpr int kMaxWordDigits = 10;

bool isW(QChar c)
{
    return c == QLatin1Char('w') || c == QLatin1Char('W');
}

}  // namespace

// The pointer refers into `words` and becomes invalid when that vector is changed or destroyed.
const FrameWord* FrameType::word(int number) const
{
    for (const FrameWord& w : words)
        if (w.number == number)
            return &w;
    return nullptr;
}

QStringList loadFrameTypeNames(const IniDocument& doc)
{
    QStringList names;
    for (const QString& g : doc.groups())
        if (!g.isEmpty())
            names << g;
    return names;
}

int parseDefaultWordToken(QStringView token)
{
    token = token.trimmed();
    if (token == QLatin1String("-"))
        return kNoDefaultWord;
    if (token.isEmpty() || !isW(token.front()))
        return 0;
    const int n = parseIntLenient(token.mid(1));
    return n < 0 ? 0 : n;
}

DataTypeSet parseDataTypeSet(QStringView list)
{
    DataTypeSet set = 0;
    ListFields names(list, QLatin1Char(','));
    // The limit counts items, not distinct types, so repeated names use it up too.
    for (int item = 0; item < kMaxWordTypeNames && !names.atEnd(); ++item) {
        const QStringView name = names.next().trimmed();
        if (name.isEmpty())
            break;
        const int bit = dataTypeBit(name);
        // Bits are combined with OR, so a repeated name changes nothing and known types survive
        // next to an unknown one.
        set |= bit >= 0 ? DataTypeSet(1u) << bit : kTypeNull;
    }
    return set;
}

std::optional<FrameWord> parseFrameWord(const QString& key, const QString& value)
{
    // The length covers the "w" and its digits. Leading zeros count, so "w05" is word 5.
    if (key.size() < 2 || key.size() > 1 + kMaxWordDigits || !isW(key.front()))
        return std::nullopt;
    int number = 0;
    for (qsizetype i = 1; i < key.size(); ++i) {
        const char16_t c = key[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        number = number * 10 + (c - u'0');
        // Tested after each digit: "w51" reaches 5, then 51, and is refused there.
        if (number > kMaxFrameWordNumber)
            return std::nullopt;  // also keeps the sum far from overflow
    }
    FrameWord w;
    w.number = number;
    const QStringView v(value);
    const qsizetype bar = v.indexOf(QLatin1Char('|'));
    w.name = (bar < 0 ? v : v.left(bar)).trimmed().toString();
    if (bar >= 0) {
        QStringView types = v.mid(bar + 1);
        // A second "|" ends the type list, so in "Name|a,b|c" only "a,b" is read as types.
        const qsizetype next = types.indexOf(QLatin1Char('|'));
        if (next >= 0)
            types = types.left(next);
        w.types = parseDataTypeSet(types);
    }
    return w;
}

// The key's first letter is tested only after "src" and "cnt", and keys that match nothing are
// ignored. Words are appended without a check for duplicates; word() then finds the earliest.
FrameType loadFrameType(const IniDocument& doc, const QString& name)
{
    FrameType type;
    type.name = name;
    if (name.isEmpty())
        return type;
    for (const auto& [key, value] : doc.entries(name)) {
        if (key.compare(QLatin1String("src"), Qt::CaseInsensitive) == 0) {
            // Eight fields; a missing one reads as an empty token (word 0),
            // like any other token that is neither "w"N nor "-".
            // Eight fields; a missing one reads as an empty token (word 0),
            // like any other token that is neither "w"N nor "-".
            ListFields tokens(value);
            for (int k = 0; k < kFrameTypeDefaults; ++k)
                type.defaults[static_cast<size_t>(k)] = parseDefaultWordToken(tokens.next());
        } else if (key.compare(QLatin1String("cnt"), Qt::CaseInsensitive) == 0) {
            type.declaredCount = parseIntLenient(value);
        } else if (!key.isEmpty() && isW(key.front())) {
            // A key such as "width" lands here as well and is dropped by the parser.
            if (auto w = parseFrameWord(key, value))
                type.words.push_back(std::move(*w));
        }
    }
    return type;
}

std::optional<FrameType> loadFrameType(const QString& path, const QString& name, QString* error)
{
    IniDocument doc;
    if (!doc.readFile(path, error, /*allowLatin1=*/true))
        return std::nullopt;
    // A group missing from a readable file still gives a value, just an empty frame type, so
    // nullopt means a read failure alone.
    return loadFrameType(doc, name);
}

}  // namespace sondeck
