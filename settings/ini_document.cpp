/*
 * Keeps an INI text as a list of classified lines, so that lines nobody changed are written back
 * from their raw text and only set entries are rebuilt from name and value. parse() splits and
 * classifies the lines, then indexes the group headers; a lookup runs from a group's header to the
 * next header in that index. Edits that insert or erase lines must shift the index along with
 * them. Files are read through parse() and written through toBytes(), which ends each line with CR
 * LF whatever the input used.
 */
#include "settings/ini_document.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

#include "platform/atomic_file.h"
#include "platform/input_file.h"

namespace sondeck {

namespace {

const QByteArray kBom("\xEF\xBB\xBF", 3);

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Only spaces and tabs go; other white space stays part of the name or value, unlike with
// QString::trimmed().
QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

// The same for a whole string, shared (not copied) when it has no blanks to
// trim: every value the settings write passes through here.
QString trimBlanks(const QString& text)
{
    // The empty test comes first because front() and back() need at least one character.
    if (text.isEmpty() || (!isBlank(text.front()) && !isBlank(text.back())))
        return text;
    return trimBlanks(QStringView(text));
}

// "key = value"; an empty value leaves no trailing blank.
void appendEntryLine(QString& text, const QString& key, const QString& value)
{
    text += key;
    if (value.isEmpty()) {
        text += QLatin1String(" =");
    } else {
        text += QLatin1String(" = ");
        text += value;
    }
}

bool sameName(const QString& a, const QString& b)
{
    // Case-insensitive comparison folds one UTF-16 unit at a time, so names
    // of different lengths never match: most keys a lookup passes are ruled
    // out by their length alone.
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The form under which sameName() sees two names as equal, for sets of
// names already seen (a hostile file may hold many thousands).
QString nameKey(const QString& name)
{
    return name.toCaseFolded();
}

}  // namespace

// The order of the tests decides mixed cases: ";[x]" is a comment, and "[a=b]" is a group, not an
// entry.
IniDocument::Line IniDocument::classify(const QString& raw)
{
    Line line;
    line.raw = raw;
    const QString trimmed = trimBlanks(raw);
    if (trimmed.isEmpty()) {
        line.kind = Kind::Blank;
    } else if (trimmed.startsWith(QLatin1Char(';'))) {
        line.kind = Kind::Comment;
    } else if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
        line.kind = Kind::Group;
        line.name = trimBlanks(QStringView(trimmed).mid(1, trimmed.size() - 2));
    } else {
        // The first "=" splits the line, so "a = b=c" has the name "a" and the value "b=c". A line
        // without "=" (-1) or starting with it (0) has no name and is not an entry.
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        if (eq > 0) {
            line.kind = Kind::Entry;
            line.name = trimBlanks(QStringView(trimmed).left(eq));
            line.value = trimBlanks(QStringView(trimmed).mid(eq + 1));
        } else {
            line.kind = Kind::Other;  // kept as it is
        }
    }
    return line;
}

IniDocument::ParseStatus IniDocument::parse(const QByteArray& input, bool allowLatin1)
{
    // The old content goes before the input is checked, so a failed parse leaves an empty
    // document, not the previous one.
    lines_.clear();
    groupLines_.clear();
    bom_ = false;
    encoding_ = Encoding::Utf8;

    QByteArray bytes = input;
    if (bytes.startsWith(kBom)) {
        bom_ = true;
        bytes.remove(0, kBom.size());
    }
    // A NUL is valid UTF-8, so the decoder would let it through; it has to be looked for in the
    // bytes.
    if (bytes.contains('\0')) {
        bom_ = false;
        return ParseStatus::ContainsNul;
    }

    // The one byte order mark is gone already; a second one is text, and
    // is kept so the document writes back as it was read.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        if (!allowLatin1) {
            bom_ = false;
            return ParseStatus::InvalidUtf8;
        }
        // Every byte is a Latin-1 character, so this second decoding cannot fail. The encoding is
        // remembered for toBytes().
        text = QString::fromLatin1(bytes);
        encoding_ = Encoding::Latin1;
    }

    // Lines end with CR LF, LF or a lone CR; the last line may have none.
    qsizetype start = 0;
    const qsizetype n = text.size();
    const QChar* chars = text.constData();
    while (start < n) {
        qsizetype end = start;
        while (end < n && chars[end] != QLatin1Char('\n') && chars[end] != QLatin1Char('\r'))
            ++end;
        lines_.push_back(classify(text.mid(start, end - start)));
        // CR LF is skipped as one line end; taken separately, the LF would add a blank line after
        // each line. A line end at the very end of the text adds no empty last line, because start
        // then equals n.
        if (end < n && chars[end] == QLatin1Char('\r') && end + 1 < n && chars[end + 1] == QLatin1Char('\n'))
            start = end + 2;
        else
            start = end + 1;
    }
    indexGroups();
    return ParseStatus::Ok;
}

// A text holding a NUL gives an empty document, since parse() stops before it splits any lines.
IniDocument IniDocument::fromText(const QString& text)
{
    IniDocument doc;
    doc.parse(text.toUtf8());
    return doc;
}

// Either output pointer may be null. On failure the document is left empty; on success `error` is
// not touched.
bool IniDocument::readFile(const QString& path, QString* error, bool allowLatin1, ReadFailure* failure)
{
    lines_.clear();
    groupLines_.clear();
    bom_ = false;
    auto fail = [&](ReadFailure kind, const QString& text) {
        if (error)
            *error = text;
        if (failure)
            *failure = kind;
        return false;
    };
    if (failure)
        *failure = ReadFailure::None;
    QFile file(path);
    if (const QString why = notAPlainFile(path); !why.isEmpty())
        return fail(ReadFailure::CannotOpen, why);
    if (!file.open(QIODevice::ReadOnly)) {
        // Asked only once opening has failed, to tell a file that is not there from one that
        // cannot be opened.
        const ReadFailure kind = file.exists() ? ReadFailure::CannotOpen : ReadFailure::Missing;
        return fail(kind, QStringLiteral("Could not open '%1': %2").arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so the file's error state is the only
    // sign of a read cut short.
    if (file.error() != QFileDevice::NoError)
        return fail(ReadFailure::CannotRead, QStringLiteral("Could not read '%1': %2").arg(path, file.errorString()));
    switch (parse(bytes, allowLatin1)) {
    case ParseStatus::Ok:
        return true;
    case ParseStatus::ContainsNul:
        return fail(ReadFailure::NotText, QStringLiteral("'%1' is not a text file (it contains NUL bytes).").arg(path));
    case ParseStatus::InvalidUtf8:
        return fail(ReadFailure::NotUtf8, QStringLiteral("'%1' is not a UTF-8 text file.").arg(path));
    }
    return false;
}

bool IniDocument::writeFile(const QString& path, QString* error) const
{
    return writeFileAtomically(path, toBytes(), error);
}

QByteArray IniDocument::toBytes() const
{
    qsizetype size = 0;
    // Room for name, " = ", value and CR LF: "a = 1" counts 1 + 1 + 3 + 2 = 7. This only sizes the
    // buffer, so the one character too many for an empty value does no harm.
    for (const Line& line : lines_)
        size += (line.set ? line.name.size() + line.value.size() + 3 : line.raw.size()) + 2;
    QString text;
    text.reserve(size);
    for (const Line& line : lines_) {
        if (line.set)
            appendEntryLine(text, line.name, line.value);
        else
            text += line.raw;
        text += QLatin1String("\r\n");
    }
    QByteArray out;
    if (bom_)
        out = kBom;
    // A Latin-1 document that has since been given a character above 0xFF is written as UTF-8 as a
    // whole, because toLatin1() would lose that character.
    const bool fitsLatin1 = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
    if (encoding_ == Encoding::Latin1 && fitsLatin1)
        out += text.toLatin1();
    else
        out += text.toUtf8();
    return out;
}

// Headers are collected in line order; groupEnd() needs the index ascending for its binary search.
void IniDocument::indexGroups()
{
    groupLines_.clear();
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Group)
            groupLines_.push_back(static_cast<int>(i));
}

// When a group name occurs twice the first header is used, so lookups do not reach the keys under
// the second.
int IniDocument::findGroup(const QString& group) const
{
    for (int i : groupLines_)
        if (sameName(lines_[i].name, group))
            return i;
    return -1;
}

int IniDocument::groupEnd(int headerLine) const
{
    const auto next = std::upper_bound(groupLines_.begin(), groupLines_.end(), headerLine);
    return next == groupLines_.end() ? static_cast<int>(lines_.size()) : *next;
}

int IniDocument::findKey(const QString& group, const QString& key) const
{
    int begin = 0;
    int end = 0;
    if (group.isEmpty()) {
        // Keys before the first group header.
        end = groupEnd(-1);
    } else {
        const int header = findGroup(group);
        if (header < 0)
            return -1;
        begin = header + 1;
        end = groupEnd(header);
    }
    for (int i = begin; i < end; ++i)
        if (lines_[i].kind == Kind::Entry && sameName(lines_[i].name, key))
            return i;
    return -1;
}

// Names that differ only in case are listed once, in the spelling and place of the first.
QStringList IniDocument::groups() const
{
    QStringList out;
    QSet<QString> seen;
    for (const Line& line : lines_) {
        if (line.kind != Kind::Group)
            continue;
        const QString key = nameKey(line.name);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out << line.name;
    }
    return out;
}

bool IniDocument::hasGroup(const QString& group) const
{
    return findGroup(group) >= 0;
}

QStringList IniDocument::keys(const QString& group) const
{
    QStringList out;
    for (const auto& [key, value] : entries(group))
        out << key;
    return out;
}

std::vector<std::pair<QString, QString>> IniDocument::entries(const QString& group) const
{
    std::vector<std::pair<QString, QString>> out;
    const int header = findGroup(group);
    if (header < 0)
        return out;
    // The group's range is fixed once here and walked a single time, where a findKey() call per
    // key would search it again for each.
    const int end = groupEnd(header);
    QSet<QString> seen;  // a key given twice: the first one counts
    for (int i = header + 1; i < end; ++i) {
        const Line& line = lines_[i];
        if (line.kind != Kind::Entry)
            continue;
        const QString key = nameKey(line.name);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.emplace_back(line.name, line.value);
    }
    return out;
}

bool IniDocument::contains(const QString& group, const QString& key) const
{
    return findKey(group, key) >= 0;
}

// A key that is there with an empty value gives the empty string; the fallback is for a missing
// key or group.
QString IniDocument::value(const QString& group, const QString& key, const QString& fallback) const
{
    const int i = findKey(group, key);
    return i < 0 ? fallback : lines_[i].value;
}

void IniDocument::setValue(const QString& group, const QString& key, const QString& value)
{
    // Values live on one line: line breaks inside a value would split it.
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Trimmed after the replacement, so that a line break at either end, now a blank, goes too.
    // The stored value then equals what parsing the written line gives back.
    clean = trimBlanks(clean);

    const int existing = findKey(group, key);
    if (existing >= 0) {
        Line& line = lines_[existing];
        // Setting the value a line already has leaves its raw text, and so its own spacing, as it
        // was read.
        if (line.value != clean) {
            line.value = clean;
            line.raw.clear();
            line.set = true;
        }
        return;
    }

    Line line;
    line.kind = Kind::Entry;
    line.name = key;
    line.value = clean;
    line.set = true;

    // -1 stands for the part before the first header, which makes `begin` below 0.
    int header = group.isEmpty() ? -1 : findGroup(group);
    if (!group.isEmpty() && header < 0) {
        // Sets the new group off with one blank line, unless the document is empty or already ends
        // with one.
        if (!lines_.empty() && lines_.back().kind != Kind::Blank)
            lines_.push_back(classify(QString()));
        Line head;
        head.kind = Kind::Group;
        head.name = group;
        head.raw = QLatin1Char('[') + group + QLatin1Char(']');
        // Taken before the header is appended, when size() is still the line it will get. It is
        // the highest header line, so the index stays ascending.
        groupLines_.push_back(static_cast<int>(lines_.size()));
        lines_.push_back(head);
        lines_.push_back(line);
        return;
    }
    // After the last key of the group (before the blank lines and comments
    // that lead into the next group); right after the header when it has none.
    const int begin = header + 1;
    int end = 0;
    if (group.isEmpty()) {
        while (static_cast<size_t>(end) < lines_.size() && lines_[end].kind != Kind::Group)
            ++end;
    } else {
        end = groupEnd(header);
    }
    // From the end: the group's last key is usually its last line.
    int insertAt = begin;
    for (int i = end - 1; i >= begin; --i) {
        if (lines_[i].kind == Kind::Entry || lines_[i].kind == Kind::Other) {
            insertAt = i + 1;
            break;
        }
    }
    lines_.insert(lines_.begin() + insertAt, line);
    // A header standing exactly at insertAt is pushed down as well, hence >=. In the example above
    // the next header moves from 7 to 8.
    for (int& g : groupLines_)
        if (g >= insertAt)
            ++g;
}

void IniDocument::removeKey(const QString& group, const QString& key)
{
    // Repeated until nothing is found: if only the first of two equal keys went, the second would
    // become the value that lookups see. The search starts afresh each time because erasing moves
    // the later lines up.
    for (int i = findKey(group, key); i >= 0; i = findKey(group, key)) {
        lines_.erase(lines_.begin() + i);
        for (int& g : groupLines_)
            if (g > i)
                --g;
    }
}

}  // namespace sondeck
