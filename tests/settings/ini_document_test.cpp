// Reading and rewriting INI-style files without losing what the user wrote.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "settings/ini_document.h"

namespace sondeck {
namespace {

// Lets texts be written with plain \n and turns each one into CR LF. The input must not hold CR LF
// already, since "\r\n" would become "\r\r\n", and an embedded NUL would end the text early.
QByteArray crlf(const char* text)
{
    QByteArray bytes(text);
    bytes.replace("\n", "\r\n");
    return bytes;
}

// Parses bytes and hands the document back by value. A refused parse is reported with EXPECT,
// since ASSERT can only be used where the function returns void, so the test carries on with
// whatever the parse left.
IniDocument parsed(const QByteArray& bytes)
{
    IniDocument doc;
    EXPECT_EQ(doc.parse(bytes), IniDocument::ParseStatus::Ok);
    return doc;
}

// A file with everything a user might leave in it.
const char* kUserFile =
    "; Sondeck settings\n"
    "[main]\n"
    "COM_port=COM3\n"
    "  Main_Panel   =   2  \n"
    "this line means nothing\n"
    "\n"
    "; viewer comes next\n"
    "[Data]\n"
    "Logs_Per_Sec = 5\n";

TEST(IniDocumentRoundTrip, UntouchedFileIsWrittenBackByteForByte)
{
    const QByteArray original = crlf(kUserFile);
    // The uneven blanks and the line without meaning must come back too, so the text cannot be
    // rebuilt from keys and values alone.
    EXPECT_EQ(parsed(original).toBytes(), original);

    const QByteArray withBom = QByteArray("\xEF\xBB\xBF") + original;
    IniDocument doc = parsed(withBom);
    EXPECT_TRUE(doc.hasBom());
    EXPECT_EQ(doc.value("Main", "COM_Port"), "COM3");  // the mark is not part of the first line
    EXPECT_EQ(doc.toBytes(), withBom);
}

TEST(IniDocumentRoundTrip, OnlyTheFirstByteOrderMarkIsTakenAsOne)
{
    // Found by fuzzing: the decoder dropped the second mark, so a document
    // read back after writing lost one mark each time and "[n]" became a group.
    const QByteArray bom("\xEF\xBB\xBF");
    // Of the three marks the first belongs to the file. The other two stay as text in front of
    // "[n]", so that line is no header and must be written with both.
    const QByteArray bytes = bom + bom + bom + "[n]\r\nDu\r\n";
    const IniDocument doc = parsed(bytes);
    EXPECT_TRUE(doc.groups().isEmpty());  // "\uFEFF\uFEFF[n]" is no group header
    EXPECT_EQ(doc.toBytes(), bytes);
    EXPECT_EQ(parsed(doc.toBytes()).groups(), doc.groups());
}

TEST(IniDocumentRoundTrip, LineEndsBecomeCrLf)
{
    // LF-only and lone-CR files are read the same and written with CR LF;
    // a last line without an end gets one.
    const QByteArray expected = crlf("[A]\nk = v\n; c\n");
    for (const QByteArray& input :
         {QByteArray("[A]\nk = v\n; c"), QByteArray("[A]\rk = v\r; c\r"), QByteArray("[A]\r\nk = v\r\n; c\r\n")}) {
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(parsed(input).toBytes(), expected);
    }
}

TEST(IniDocumentLookup, NamesMatchWithoutCaseAndValuesLoseSurroundingBlanks)
{
    const IniDocument doc = parsed(crlf(kUserFile));
    EXPECT_EQ(doc.value("MAIN", "com_PORT"), "COM3");
    EXPECT_EQ(doc.value("Main", "Main_Panel"), "2");
    EXPECT_EQ(doc.value("Main", "missing", "fallback"), "fallback");
    EXPECT_EQ(doc.value("Nowhere", "COM_Port", "fallback"), "fallback");
    EXPECT_FALSE(doc.contains("Data", "COM_Port"));  // keys belong to their group
    // groups() and keys() report the spelling found in the file, "main" and "COM_port", although
    // lookups ignore case. The line without "=" yields no key.
    EXPECT_EQ(doc.groups(), QStringList({"main", "Data"}));
    EXPECT_EQ(doc.keys("main"), QStringList({"COM_port", "Main_Panel"}));
}

TEST(IniDocumentLookup, FirstOfRepeatedGroupsAndKeysCounts)
{
    // K repeats k and [g] repeats [G], so k=first and m=1 are what remains visible. The m after
    // the repeated key shows that a duplicate does not end the group.
    const IniDocument doc = parsed("[G]\nk=first\nK=second\nm=1\n[g]\nk=third\nother=x\n");
    EXPECT_EQ(doc.value("G", "K"), "first");
    EXPECT_FALSE(doc.contains("G", "other"));
    EXPECT_EQ(doc.groups(), QStringList({"G"}));
    const std::vector<std::pair<QString, QString>> expected{{"k", "first"}, {"m", "1"}};
    EXPECT_EQ(doc.entries("g"), expected);
    EXPECT_EQ(doc.keys("G"), QStringList({"k", "m"}));
}

TEST(IniDocumentEdit, ChangedKeyKeepsItsSpellingAndPlace)
{
    IniDocument doc = parsed(crlf(kUserFile));
    // The changed line is laid out anew as key, " = " and value, but with the file's COM_port
    // rather than the caller's com_port.
    doc.setValue("MAIN", "com_port", "COM7");
    doc.setValue("Main", "Main_Panel", "2");  // same value: the line stays as the user wrote it
    const QByteArray expected = crlf(
        "; Sondeck settings\n"
        "[main]\n"
        "COM_port = COM7\n"
        "  Main_Panel   =   2  \n"
        "this line means nothing\n"
        "\n"
        "; viewer comes next\n"
        "[Data]\n"
        "Logs_Per_Sec = 5\n");
    EXPECT_EQ(doc.toBytes(), expected);
}

TEST(IniDocumentEdit, NewKeysLandInTheirGroupAndNewGroupsAtTheEnd)
{
    IniDocument doc = parsed(crlf(kUserFile));
    // The new key goes behind "this line means nothing", so the blank line and the comment above
    // [Data] stay with [Data].
    doc.setValue("Main", "History_Index", "4");
    doc.setValue("Data", "Secs_Per_Log", "2");
    doc.setValue("Ports", "COM3", "/dev/ttyUSB0");
    const QByteArray expected = crlf(
        "; Sondeck settings\n"
        "[main]\n"
        "COM_port=COM3\n"
        "  Main_Panel   =   2  \n"
        "this line means nothing\n"
        "History_Index = 4\n"
        "\n"
        "; viewer comes next\n"
        "[Data]\n"
        "Logs_Per_Sec = 5\n"
        "Secs_Per_Log = 2\n"
        "\n"
        "[Ports]\n"
        "COM3 = /dev/ttyUSB0\n");
    EXPECT_EQ(doc.toBytes(), expected);

    // The blank line before [Ports] above sets it off from earlier text; an empty document has
    // none, so its first group starts at once.
    IniDocument empty;
    empty.setValue("Main", "COM_Port", "COM1");
    EXPECT_EQ(empty.toBytes(), crlf("[Main]\nCOM_Port = COM1\n"));
}

TEST(IniDocumentEdit, ValuesCannotBreakTheLineStructure)
{
    IniDocument doc;
    doc.setValue("Main", "Log", "a\r\n[Evil]\nb");
    EXPECT_EQ(doc.groups(), QStringList({"Main"}));
    // What setValue() stores has to be the same text that a reader of the written file gets, with
    // no [Evil] group in either.
    const IniDocument reread = parsed(doc.toBytes());
    EXPECT_EQ(reread.groups(), QStringList({"Main"}));
    EXPECT_EQ(reread.value("Main", "Log"), doc.value("Main", "Log"));
}

TEST(IniDocumentEdit, RemoveKeyLeavesTheRest)
{
    IniDocument doc = parsed(crlf("[Ports]\n; mine\nCOM1 = /dev/a\nCOM2 = /dev/b\n"));
    doc.removeKey("ports", "com1");
    EXPECT_EQ(doc.toBytes(), crlf("[Ports]\n; mine\nCOM2 = /dev/b\n"));
}

TEST(IniDocumentEncoding, NotTextIsRefusedUnlessLatin1IsAllowed)
{
    IniDocument doc;
    // The length is given because the constructor would otherwise stop at the NUL: 7 bytes of
    // header line, k=v, the NUL and x make 12.
    EXPECT_EQ(doc.parse(QByteArray("[Main]\nk=v\0x\n", 12)), IniDocument::ParseStatus::ContainsNul);
    EXPECT_TRUE(doc.isEmpty());
    // E9 opens a three-byte sequence in UTF-8, and a line feed cannot continue it.
    EXPECT_EQ(doc.parse(QByteArray("[Main]\nk=Caf\xE9\n")), IniDocument::ParseStatus::InvalidUtf8);
    EXPECT_TRUE(doc.isEmpty());

    // Latin-1 data files are read and written back in Latin-1.
    const QByteArray latin1("[AFR Conversions]\r\nCaf\xE9=1470\r\n");
    ASSERT_EQ(doc.parse(latin1, true), IniDocument::ParseStatus::Ok);
    EXPECT_EQ(doc.encoding(), IniDocument::Encoding::Latin1);
    EXPECT_EQ(doc.value("AFR Conversions", QString::fromUtf8("Caf\xC3\xA9")), "1470");
    EXPECT_EQ(doc.toBytes(), latin1);

    // Latin-1 is only a fallback when allowed: C3 A9 is valid UTF-8 and must be read as one
    // character, even though doc held a Latin-1 file just before.
    const QByteArray utf8("[A]\r\nk = \xC3\xA9\r\n");
    ASSERT_EQ(doc.parse(utf8, true), IniDocument::ParseStatus::Ok);
    EXPECT_EQ(doc.encoding(), IniDocument::Encoding::Utf8);
    EXPECT_EQ(doc.toBytes(), utf8);
}

TEST(IniDocumentFiles, ReadAndWriteFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    IniDocument doc;
    QString error;
    EXPECT_FALSE(doc.readFile(dir.filePath("missing.ini"), &error));
    EXPECT_TRUE(error.contains("missing.ini"));

    doc.setValue("Main", "k", "v");
    ASSERT_TRUE(doc.writeFile(dir.filePath("out.ini"), &error)) << error.toStdString();
    IniDocument back;
    ASSERT_TRUE(back.readFile(dir.filePath("out.ini"), &error));
    EXPECT_EQ(back.toBytes(), doc.toBytes());
}

}  // namespace
}  // namespace sondeck
