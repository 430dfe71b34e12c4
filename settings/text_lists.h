#pragma once
// The small text conventions shared by the settings file, the data file and
// most of the program: lists are texts of fields separated by "|" (usually
// with a trailing "|"), fields numbered from 0; an integer field beginning
// with "$" is hexadecimal; choice lists are written name=value.
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <vector>

namespace sondeck {

class IniDocument;

// Walks the fields of a list in place, first to last, without copying it:
// "a|b|" gives "a", "b", "" and then only empty fields (atEnd() true).
class ListFields {
public:
    explicit ListFields(QStringView list, QChar separator = QLatin1Char('|')) : list_(list), separator_(separator) {}
    bool atEnd() const { return start_ > list_.size(); }
    QStringView next()
    {
        if (atEnd())
            return {};
        qsizetype end = list_.indexOf(separator_, start_);
        if (end < 0)
            end = list_.size();
        const QStringView field = list_.mid(start_, end - start_);
        start_ = end + 1;
        return field;
    }

private:
    QStringView list_;
    QChar separator_;
    qsizetype start_ = 0;
};

// Field `index` of `list`; empty for a negative index or a missing field.
QString listField(const QString& list, int index);
// Number of fields up to the first empty one (a trailing "|" adds none).
int listCount(const QString& list);
// Position of the field equal to `text`, or -1.
int listIndexOf(const QString& list, const QString& text);
// Integer of a field: "$" and hexadecimal digits (parseHexLenient), or a
// decimal number read as far as it goes; empty or not a number gives 0.
int listInt(const QString& list, int index);
// Number of a field, read as far as it goes ("2.5V" gives 2.5); empty or not
// a number gives 0.
double listNumber(const QString& list, int index);

// Decimal integer read as far as it goes: leading blanks, an optional sign,
// digits. "12abc" gives 12, "abc" and "" give 0. Saturates instead of
// overflowing.
int parseIntLenient(QStringView text);
// Decimal number read as far as it goes, as above ("1.5e3x" gives 1500).
double parseNumberLenient(QStringView text);
// The same, except that a number too large for a double ("1e999") reads as
// +/- infinity instead of 0, for checks that must refuse it.
double parseNumberLenientUnbounded(QStringView text);
// Integer text as the list fields are written: "$1F" is 31, "00768" is 768.
int parseListInt(QStringView text);

// The one hexadecimal text parser of the program. Starting from 0, each
// character below "0" is skipped; any other gives a digit (0-9, A-F/a-f as
// usual; characters that are not hexadecimal digits count as 0) and the
// result becomes result * 16 + digit, wrapping at 32 bits. No sign, no error:
// "1a" -> 26, " 0F\r" -> 15, "G1" -> 1, ":" -> 3, "" -> 0.
int parseHexLenient(QStringView text);
int parseHexLenient(QByteArrayView bytes);

// Upper-case hexadecimal with leading zeros: 4 digits of the low 16 bits,
// 2 digits of the low 8 bits, 3 digits of the low 12 bits.
QString hex4(int value);
QString hex2(int value);
QString hex3(int value);

// Every key of `group` as "key=value|", in file order; `fallback` when the
// group is missing or empty.
QString groupAsList(const IniDocument& doc, const QString& group, const QString& fallback = QString());

// One entry of a choice list: the name shown and the value attached.
struct ChoiceEntry {
    QString name;
    int value = 0;
    bool operator==(const ChoiceEntry&) const = default;
};

// Entries of a list of name=value fields (at most 1001, up to the first
// empty field). "name=value": the name is the text before the first "=",
// trimmed; the value is hexadecimal after "$", decimal otherwise. A field
// without "=" is named by itself and takes its position as value.
std::vector<ChoiceEntry> choicesFromList(const QString& list);

// Result of a redirectable lookup: the value found and the group it was
// found in (the group later keys of the same record are read from).
struct RedirectedValue {
    QString value;
    QString group;
    bool cycle = false;  // a ">" chain came back to a group already visited
};

// Reads `key` in `group`, `fallback` when absent. A value beginning with ">"
// names another group (the rest of the value, at most 100 characters): the
// key is read there in the same way. A chain that returns to a group already
// visited stops there with `fallback` and `cycle` set.
RedirectedValue lookupRedirectable(const IniDocument& doc, const QString& group, const QString& key,
                                   const QString& fallback);

// The data file's string table: "*key=value|" for every key of its
// "Strings" group, in file order.
QString buildStringTable(const IniDocument& doc);
// A text beginning with "*" is replaced by the value of the first table
// entry named by it (key matched without regard to case; the value runs to
// the next "|", at most 85 characters). Any other text, or one not found,
// is returned unchanged. "*DAC" with DAC=12 bit DAC gives "12 bit DAC".
QString expandStringRef(const QString& table, const QString& text);

}  // namespace sondeck
