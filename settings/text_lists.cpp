/*
 * Cuts list texts into fields, turns fields into numbers, and answers lookups in an INI document
 * using the same text forms. listField finds a field, parseListInt or parseNumberLenient reads it,
 * and choicesFromList combines the two steps into entries. groupAsList and buildStringTable go the
 * other way and flatten a group into one text; the table made by buildStringTable is what
 * expandStringRef searches. The number parsers have no failure result, so a caller cannot tell "0"
 * from text without a number. Nothing is kept between calls.
 */
#include "settings/text_lists.h"

#include <QSet>

#include <cmath>
#include <cstdint>
#include <limits>

#include "settings/ini_document.h"

namespace sondeck {

namespace {

constexpr int kMaxChoiceFields = 1001;
constexpr int kMaxGroupNameLength = 100;
constexpr int kMaxStringValueLength = 85;

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Callers pass codes from "0" upwards; lower ones are skipped before they get here.
int hexDigitOf(unsigned code)
{
    // Characters beyond one byte are no digit; they count as 0.
    if (code > 0xFF)
        return 0;
    // Letters land above 9 and are folded: clearing bit 0x20 makes "a" (49) equal to "A" (17), and
    // taking off 7 gives 10. The casts keep the arithmetic in one byte, so a subtraction below 0
    // wraps to a large value and the last line turns it into 0.
    std::uint8_t d = static_cast<std::uint8_t>(code - 48u);
    if (d > 9)
        d = static_cast<std::uint8_t>((d & 0xDFu) - 7u);
    return d > 15 ? 0 : d;
}

}  // namespace

// Scans from the start of the list on each call, so reading many fields by index costs more the
// further it goes; ListFields walks them in one pass.
QString listField(const QString& list, int index)
{
    if (index < 0)
        return {};
    qsizetype start = 0;
    for (int i = 0; i < index; ++i) {
        const qsizetype bar = list.indexOf(QLatin1Char('|'), start);
        if (bar < 0)
            return {};
        start = bar + 1;
    }
    // A last field without a closing "|" runs to the end. For "a|b|" and index 2, start equals the
    // size and the result is empty, the same as for a missing field.
    const qsizetype bar = list.indexOf(QLatin1Char('|'), start);
    return bar < 0 ? list.mid(start) : list.mid(start, bar - start);
}

int listCount(const QString& list)
{
    int count = 0;
    qsizetype start = 0;
    while (start < list.size()) {
        qsizetype bar = list.indexOf(QLatin1Char('|'), start);
        if (bar < 0)
            bar = list.size();
        // An empty field ends the count even when more follow: "a||b" counts 1 and "|a" counts 0.
        if (bar == start)
            break;
        ++count;
        start = bar + 1;
    }
    return count;
}

// The comparison is exact, including case and blanks. Unlike listCount it goes on past empty
// fields, so "b" in "a||b" is found at 2, beyond the count of 1.
int listIndexOf(const QString& list, const QString& text)
{
    const QStringList fields = list.split(QLatin1Char('|'));
    for (int i = 0; i < fields.size(); ++i) {
        // The empty piece after a trailing "|" is no field.
        if (i == fields.size() - 1 && fields[i].isEmpty() && list.endsWith(QLatin1Char('|')))
            break;
        if (fields[i] == text)
            return i;
    }
    return -1;
}

int parseIntLenient(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        // Clamping after each digit to one more than the largest int keeps value * 10 far inside
        // long long, however many digits follow. The extra one is needed for the smallest int:
        // "-2147483648" survives the negation, while "2147483648" is cut to 2147483647 below.
        value = value * 10 + (text[i].unicode() - '0');
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            value = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max())
        value = std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

namespace {

// The number at the start of `text` as parseNumberLenient reads it; a number
// too large for a double gives +/- infinity.
double leadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    const qsizetype start = i;
    auto digitAt = [&](qsizetype k) {
        return k < text.size() && text[k] >= QLatin1Char('0') && text[k] <= QLatin1Char('9');
    };
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    // At least one digit is required on either side of the point, so ".5" is a number but "." and
    // "-" give 0.
    bool digits = false;
    while (digitAt(i)) {
        ++i;
        digits = true;
    }
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        while (digitAt(i)) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return 0.0;
    // An exponent counts only when digits follow it.
    if (i < text.size() && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        // Looks ahead with k and moves i only once a digit is found, so "2e+V" is converted as "2"
        // and not as the malformed "2e+".
        qsizetype k = i + 1;
        if (k < text.size() && (text[k] == QLatin1Char('-') || text[k] == QLatin1Char('+')))
            ++k;
        if (digitAt(k)) {
            while (digitAt(k))
                ++k;
            i = k;
        }
    }
    bool ok = false;
    const double value = text.mid(start, i - start).toString().toDouble(&ok);
    if (ok || std::isinf(value))  // Qt gives infinity, not ok, on overflow
        return value;
    return 0.0;
}

}  // namespace

double parseNumberLenient(QStringView text)
{
    // Infinity is turned into 0 here, so "1e999" reads like text without a number;
    // parseNumberLenientUnbounded keeps the difference.
    const double value = leadingNumber(text);
    return std::isfinite(value) ? value : 0.0;
}

double parseNumberLenientUnbounded(QStringView text)
{
    return leadingNumber(text);
}

int parseListInt(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // The "$" must be the first character after the blanks. In "-$1F" the sign comes first, so the
    // decimal parser takes the text and stops at "$" with 0.
    if (i < text.size() && text[i] == QLatin1Char('$'))
        return parseHexLenient(text.mid(i + 1));
    return parseIntLenient(text);
}

int listInt(const QString& list, int index)
{
    return parseListInt(listField(list, index));
}

double listNumber(const QString& list, int index)
{
    return parseNumberLenient(listField(list, index));
}

int parseHexLenient(QStringView text)
{
    // Unsigned, so that more than eight digits wrap without undefined behaviour; the oldest digits
    // drop out at the top. The final cast makes "FFFFFFFF" -1.
    std::uint32_t value = 0;
    for (QChar c : text) {
        const unsigned code = c.unicode();
        // Skips blanks, line ends and also "-", so a sign has no effect.
        if (code < '0')
            continue;
        value = value * 16u + static_cast<std::uint32_t>(hexDigitOf(code));
    }
    return static_cast<int>(value);
}

// The same loop for raw bytes; a change to the rules has to be made in both overloads.
int parseHexLenient(QByteArrayView bytes)
{
    std::uint32_t value = 0;
    for (char ch : bytes) {
        // Going through unsigned char keeps bytes from 0x80 up in 128 to 255 where char is signed.
        const unsigned code = static_cast<unsigned char>(ch);
        if (code < '0')
            continue;
        value = value * 16u + static_cast<std::uint32_t>(hexDigitOf(code));
    }
    return static_cast<int>(value);
}

QString hex4(int value)
{
    // The mask bounds the width, as the field width 4 only pads and would not shorten a longer
    // number: -1 gives "FFFF" and 0x12345 gives "2345". hex2 and hex3 work the same way.
    return QStringLiteral("%1").arg(static_cast<unsigned>(value) & 0xFFFFu, 4, 16, QLatin1Char('0')).toUpper();
}

QString hex2(int value)
{
    return QStringLiteral("%1").arg(static_cast<unsigned>(value) & 0xFFu, 2, 16, QLatin1Char('0')).toUpper();
}

QString hex3(int value)
{
    return QStringLiteral("%1").arg(static_cast<unsigned>(value) & 0xFFFu, 3, 16, QLatin1Char('0')).toUpper();
}

QString groupAsList(const IniDocument& doc, const QString& group, const QString& fallback)
{
    QString out;
    // Keys and values are joined as they are, so a "|" inside a value reads back as a field
    // boundary.
    for (const auto& [key, value] : doc.entries(group))
        out += key + QLatin1Char('=') + value + QLatin1Char('|');
    return out.isEmpty() ? fallback : out;
}

std::vector<ChoiceEntry> choicesFromList(const QString& list)
{
    std::vector<ChoiceEntry> out;
    // The limit also bounds the work, since listField rescans the list for each i.
    for (int i = 0; i < kMaxChoiceFields; ++i) {
        const QString field = listField(list, i);
        if (field.isEmpty())
            break;
        ChoiceEntry entry;
        const qsizetype eq = field.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            entry.name = field.left(eq).trimmed();
            // Only the first "=" splits, and the rest goes to parseListInt. "Low|High=$10|" gives
            // Low with 0, its position, and High with 16.
            entry.value = parseListInt(QStringView(field).mid(eq + 1));
        } else {
            entry.name = field.trimmed();
            entry.value = i;
        }
        out.push_back(entry);
    }
    return out;
}

RedirectedValue lookupRedirectable(const IniDocument& doc, const QString& group, const QString& key,
                                   const QString& fallback)
{
    RedirectedValue result;
    result.group = group;
    // Group names are kept in lower case, so a chain that comes back in other letter case is still
    // recognised. Each round adds a new name or returns, which is what ends the loop.
    QSet<QString> visited;
    visited.insert(group.toLower());
    for (;;) {
        // The fallback passes through the same test as a stored value, so one beginning with ">"
        // is followed too.
        const QString value = doc.value(result.group, key, fallback);
        if (!value.startsWith(QLatin1Char('>'))) {
            result.value = value;
            return result;
        }
        const QString next = value.mid(1, kMaxGroupNameLength).trimmed();
        if (visited.contains(next.toLower())) {
            // A chain back to a group already seen: stop where we are.
            result.value = fallback;
            // The group stays the one holding the backward reference, not the start: with A
            // pointing to B and B pointing to "a", a lookup from A returns group B.
            result.cycle = true;
            return result;
        }
        visited.insert(next.toLower());
        result.group = next;
    }
}

QString buildStringTable(const IniDocument& doc)
{
    QString table;
    // The "*" is put before each key so that expandStringRef can compare a reference with the
    // table as it stands.
    for (const auto& [key, value] : doc.entries(QStringLiteral("Strings")))
        table += QLatin1Char('*') + key + QLatin1Char('=') + value + QLatin1Char('|');
    return table;
}

QString expandStringRef(const QString& table, const QString& text)
{
    if (!text.startsWith(QLatin1Char('*')))
        return text;
    // The "=" closes the name, so "*DA" does not match the entry "*DAC=".
    const QString wanted = text + QLatin1Char('=');
    // Entries start at the beginning of the table or right after a "|".
    qsizetype entry = 0;
    while (entry < table.size()) {
        if (QStringView(table).mid(entry).startsWith(wanted, Qt::CaseInsensitive)) {
            // For "*dac" and the table "*DAC=12 bit DAC|", the value starts at 5 and the bar is at
            // 15, giving the ten characters "12 bit DAC". The result is not expanded again, even
            // if it begins with "*".
            const qsizetype valueStart = entry + wanted.size();
            qsizetype bar = table.indexOf(QLatin1Char('|'), valueStart);
            if (bar < 0)
                bar = table.size();
            return table.mid(valueStart, std::min<qsizetype>(bar - valueStart, kMaxStringValueLength));
        }
        const qsizetype bar = table.indexOf(QLatin1Char('|'), entry);
        if (bar < 0)
            break;
        entry = bar + 1;
    }
    return text;
}

}  // namespace sondeck
