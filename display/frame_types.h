#pragma once
// Frame types: what each word of a controller's serial data frame carries,
// as the frame-types file ("dConf.ini") describes it. Each group of the file
// is one frame type, named by the group. Keys, any case:
//   src = eight "|"-separated default words (sources 1-4, thermistor,
//         status, filter source A, filter source B): "w" + number = that
//         word, "-" = none, anything else = word 0;
//   cnt = number of words (kept, not otherwise used);
//   wN  = word N: display name "|" comma-separated data type names.
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

#include "display/display_codes.h"

namespace sondeck {

class IniDocument;

inline constexpr int kMaxFrameWordNumber = 50;
// The display's source fields hold 5 bits: only words 0-31 can be stored.
inline constexpr int kMaxSourceWordNumber = 31;
inline constexpr int kNoDefaultWord = -1;
inline constexpr int kFrameTypeDefaults = 8;
// At most this many data type names are read per word.
inline constexpr int kMaxWordTypeNames = 32;

inline constexpr bool canBeSource(int wordNumber) { return wordNumber >= 0 && wordNumber <= kMaxSourceWordNumber; }

struct FrameWord {
    int number = 0;  // 0-50
    QString name;    // empty: known, but offered in no choice list
    DataTypeSet types = 0;

    bool offered() const { return !name.isEmpty(); }
    bool canBeSource() const { return sondeck::canBeSource(number); }
    bool operator==(const FrameWord&) const = default;
};

struct FrameType {
    QString name;
    std::vector<FrameWord> words;  // in file order
    // Default words of sources 1-4, thermistor, status, filter sources A
    // and B; kNoDefaultWord for none.
    std::array<int, kFrameTypeDefaults> defaults{kNoDefaultWord, kNoDefaultWord, kNoDefaultWord, kNoDefaultWord,
                                                 kNoDefaultWord, kNoDefaultWord, kNoDefaultWord, kNoDefaultWord};
    int declaredCount = 0;  // "cnt" as written

    // The first word with this number, or nullptr.
    const FrameWord* word(int number) const;
};

// The frame type names (the document's group names in file order; a group
// with an empty name is left out).
QStringList loadFrameTypeNames(const IniDocument& doc);

// The frame type `name` from a parsed document. A group that does not exist
// (or an empty name) gives a frame type without words or defaults.
FrameType loadFrameType(const IniDocument& doc, const QString& name);
// The frame type `name`, re-reading the file at `path`. nullopt when the
// file cannot be opened or read (`error` then says why): the caller keeps
// what it has.
std::optional<FrameType> loadFrameType(const QString& path, const QString& name, QString* error = nullptr);

// One "src" token: "w"/"W" + number -> that word (read as a decimal number
// as far as it goes; a negative number counts as 0), "-" -> none, anything
// else -> word 0, an empty token included. Blanks around a token are
// ignored. The "src" value is read as eight fields, a missing field counting
// as an empty token; a group without "src" has no defaults.
int parseDefaultWordToken(QStringView token);
// One word entry. The key must be "w"/"W" followed by 1-10 decimal digits
// giving 0-50; any other key beginning with "w" (e.g. "width" or
// "w99999999999") is no word and gives nullopt, rather than being taken as
// word 0.
std::optional<FrameWord> parseFrameWord(const QString& key, const QString& value);
// The data type names of a word: comma-separated, at most 32, up to the
// first empty item; blanks around a name are ignored; each known name sets
// its bit, an unknown name sets the "null" bit.
DataTypeSet parseDataTypeSet(QStringView list);

}  // namespace sondeck
