#pragma once
// An INI-style text file held line by line so that it can be rewritten with
// everything the user put into it: comments, blank lines, lines we do not
// understand, the order and spelling of groups and keys, and a leading UTF-8
// byte-order mark. Group and key names are matched without regard to case.
// Lines are written back ended by CR LF.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace sondeck {

class IniDocument {
public:
    // How the bytes were decoded; a document is written back the same way.
    enum class Encoding { Utf8, Latin1 };

    // Why a file could not be taken as text.
    enum class ParseStatus { Ok, ContainsNul, InvalidUtf8 };

    IniDocument() = default;

    // Parses `bytes`. With `allowLatin1`, bytes that are not valid UTF-8 are
    // read as Latin-1 (and written back as Latin-1) instead of failing. On
    // failure the document is left empty.
    ParseStatus parse(const QByteArray& bytes, bool allowLatin1 = false);
    static IniDocument fromText(const QString& text);  // for tests and defaults

    // Why a file could not be read.
    enum class ReadFailure { None, Missing, CannotOpen, CannotRead, NotText, NotUtf8 };

    // Reads a file; false when it is missing, unreadable or not text
    // (`error` then names the file and the reason, `failure` the kind).
    bool readFile(const QString& path, QString* error = nullptr, bool allowLatin1 = false,
                  ReadFailure* failure = nullptr);
    // Writes the document atomically (the old file stays intact on failure).
    bool writeFile(const QString& path, QString* error = nullptr) const;

    // The file's bytes. A Latin-1 document is written as Latin-1 while every
    // character fits; one that has gained a character Latin-1 cannot hold is
    // written as UTF-8 instead, so that nothing is lost.
    QByteArray toBytes() const;

    bool hasBom() const { return bom_; }
    void setBom(bool on) { bom_ = on; }
    Encoding encoding() const { return encoding_; }
    bool isEmpty() const { return lines_.empty(); }

    // Groups and keys as spelled in the file, in file order. A group named
    // twice is listed once; its first occurrence is the one used.
    QStringList groups() const;
    bool hasGroup(const QString& group) const;
    QStringList keys(const QString& group) const;
    bool contains(const QString& group, const QString& key) const;

    // Value of `key` in `group` (blanks around it removed), or `fallback`.
    QString value(const QString& group, const QString& key, const QString& fallback = QString()) const;
    // Every key and value of a group in file order.
    std::vector<std::pair<QString, QString>> entries(const QString& group) const;

    // Sets a key. An existing line keeps its key's spelling and is rewritten
    // as "key = value" only when the value changes; a new key goes after the
    // last key of its group; a new group is added at the end of the file.
    void setValue(const QString& group, const QString& key, const QString& value);
    void removeKey(const QString& group, const QString& key);

private:
    enum class Kind { Blank, Comment, Group, Entry, Other };
    struct Line {
        Kind kind = Kind::Other;
        QString raw;    // the line as read (without its line end)
        QString name;   // group name or key
        QString value;  // entry value
        // An entry set here is written as "name = value" (raw is unused):
        // made as the document is written, not at every setValue.
        bool set = false;
    };

    int findGroup(const QString& group) const;                 // header line index or -1
    int groupEnd(int headerLine) const;                        // first line after the group
    int findKey(const QString& group, const QString& key) const;  // entry line index or -1
    static Line classify(const QString& raw);

    void indexGroups();  // groupLines_ afresh from lines_

    std::vector<Line> lines_;
    std::vector<int> groupLines_;  // the group header lines, in file order; kept with every change of lines_
    bool bom_ = false;
    Encoding encoding_ = Encoding::Utf8;
};

}  // namespace sondeck
