// The rules of command files that need no unit: how lines are read and
// cleaned, what a plain line becomes, how "#vers" and "#table" are read, the
// recent-files list and the verdict of a run.
#include <gtest/gtest.h>

#include <QBuffer>

#include "terminal/command_file_processor.h"
#include "terminal/recent_files.h"

using namespace sondeck;

namespace {

// Gives each line's text in order. Only text is kept, so a line the reader cuts short can't be
// told from a whole one here; the test for long lines uses the reader itself.
QStringList readAll(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    CommandFileReader reader(buffer);
    QStringList lines;
    while (!reader.atEnd())
        lines << reader.next().text;
    return lines;
}

}  // namespace

// --- reading --------------------------------------------------------------------------

TEST(CommandFileReading, LinesEndAtCrLfOrBoth)
{
    struct Case {
        QByteArray bytes;
        QStringList lines;
    };
    // A line end closes a line and opens no new one, so "v" and "v\n" both give one line and an
    // empty file gives none. Two line ends in a row do give an empty line between them.
    const Case cases[] = {
        {"", {}},
        {"v", {"v"}},
        {"v\n", {"v"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\n\r", {"a", ""}},  // LF then a lone CR: two line ends
    };
    for (const Case& c : cases)
        EXPECT_EQ(readAll(c.bytes), c.lines) << c.bytes.toStdString();
}

TEST(CommandFileReading, CrLfSplitAcrossChunksIsOneLineEnd)
{
    // The reader takes the file in 64 KiB chunks: a CR at the end of one
    // and its LF at the start of the next still end one line.
    QByteArray bytes(64 * 1024 - 1, 'x');
    // The 65535 x's put the CR at byte 65536, the last of the first chunk, and the LF at the first
    // byte of the second. A reader that forgot the CR would end an extra empty line at the LF and
    // return three lines.
    bytes += "\r\nv\r\n";
    const QStringList lines = readAll(bytes);
    // Stops the test here on a wrong count, because at(1) must not be reached with fewer than two
    // lines.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(1), QStringLiteral("v"));
}

// The text stops growing at kMaxLineLength while the length goes on counting, so memory stays
// bounded and a message can still give the true length.
TEST(CommandFileReading, ALongLineKeepsItsLengthButNotItsWholeText)
{
    QByteArray bytes(100000, 'g');
    bytes += "\nv\n";
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    CommandFileReader reader(buffer);
    const CommandFileReader::Line longLine = reader.next();
    EXPECT_TRUE(longLine.tooLong());
    EXPECT_EQ(longLine.length, 100000);
    EXPECT_EQ(longLine.text.size(), CommandFileReader::kMaxLineLength);
    // The rest of the long line must be read past, not handed out as further lines: the next line
    // is "v", not more g's.
    const CommandFileReader::Line next = reader.next();
    EXPECT_FALSE(next.tooLong());
    EXPECT_EQ(next.text, QStringLiteral("v"));
    EXPECT_TRUE(reader.atEnd());
}

TEST(CommandFileReading, BinaryDataIsANulByteAnywhere)
{
    // The explicit length 7 keeps the NUL inside the second array; without it the text would end
    // there. In the third case the NUL comes after 200 KiB, so a check of only the start of a file
    // would miss it.
    for (const auto& [bytes, binary] : std::vector<std::pair<QByteArray, bool>>{
             {"v\r\ng00\r\n", false},
             {QByteArray("v\r\n\0g00", 7), true},
             {QByteArray(200 * 1024, 'a') + QByteArray(1, '\0'), true},
             {"caf\xe9\n", false},  // Latin-1 text is text
         }) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(holdsBinaryData(buffer), binary) << bytes.left(20).toStdString();
    }
}

// --- a line -----------------------------------------------------------------------------

TEST(CommandFileLine, CommentsTabsAndBlanksGo)
{
    // The comment is cut off before the ends are trimmed, otherwise "v " would keep its blank.
    // Tabs count as blanks, so "g" and "10" stay apart.
    EXPECT_EQ(processedCommandLine(QStringLiteral("  v ; version")), QStringLiteral("v"));
    EXPECT_EQ(processedCommandLine(QStringLiteral("\tg\t10\t")), QStringLiteral("g 10"));
    EXPECT_EQ(processedCommandLine(QStringLiteral("; only a comment")), QString());
    EXPECT_EQ(processedCommandLine(QStringLiteral("s10\"a;b\"")), QStringLiteral("s10\"a"));  // no quoting
}

TEST(CommandFileLine, PlainCommandsAreLowerCaseWithoutCommas)
{
    // A comma goes together with the blanks around it, so "g 10 , 20" joins to "g 1020", while the
    // blank in "B 10" has no comma beside it and stays. A lone comma leaves nothing to send.
    const std::pair<const char*, const char*> cases[] = {
        {"send ,1,2", "send12"},
        {"B 10", "b 10"},
        {"S3B,88", "s3b88"},
        {"g 10 , 20", "g 1020"},
        {",", ""},
        {"V", "v"},
    };
    for (const auto& [line, sent] : cases)
        EXPECT_EQ(plainCommand(QString::fromLatin1(line)), QString::fromLatin1(sent)) << line;
}

TEST(CommandFileLine, TheDirectiveWordIsTheFirstWordInLowerCase)
{
    // The word runs up to the first blank and is compared whole. So "#b10" is not "#b" with an
    // argument, and "#version" is not "#vers".
    EXPECT_EQ(directiveWord(QStringLiteral("#VERS > 1A")), QStringLiteral("#vers"));
    EXPECT_EQ(directiveWord(QStringLiteral("#b10")), QStringLiteral("#b10"));
    EXPECT_EQ(directiveWord(QStringLiteral("#version 2")), QStringLiteral("#version"));
}

// --- #vers --------------------------------------------------------------------------------

TEST(VersionCheckDirective, ReadsOperatorVersionAndMessage)
{
    // The version is read as hexadecimal, so "20" means 0x20, which is 32. Everything after it is
    // the message, with its case kept.
    const VersionCheck check = parseVersionCheck(QStringLiteral("#vers >= 20 Needs firmware 20 or later"));
    EXPECT_TRUE(check.problem.isEmpty());
    EXPECT_EQ(check.op, QLatin1Char('>'));  // ">=" compares with ">" only
    EXPECT_EQ(check.version, 0x20);
    EXPECT_EQ(check.message, QStringLiteral("Needs firmware 20 or later"));

    // The "$" before the version is optional and changes nothing. A missing message is no problem;
    // it just stays empty.
    const VersionCheck upper = parseVersionCheck(QStringLiteral("#VERS = $1A"));
    EXPECT_TRUE(upper.problem.isEmpty());
    EXPECT_EQ(upper.version, 0x1A);
    EXPECT_TRUE(upper.message.isEmpty());
}

TEST(VersionCheckDirective, MissingOrMalformedArgumentsAreAProblem)
{
    // A version with a bad digit is refused as a whole: "1G" is not read as 1 up to the G.
    for (const char* line : {"#vers", "#vers >", "#vers 12", "#vers > xyz", "#vers > 1G"})
        EXPECT_FALSE(parseVersionCheck(QString::fromLatin1(line)).problem.isEmpty()) << line;
    // An operator other than >, = or < is read; it never passes.
    const VersionCheck odd = parseVersionCheck(QStringLiteral("#vers ! 10"));
    EXPECT_TRUE(odd.problem.isEmpty());
    EXPECT_FALSE(versionCheckPasses(odd.op, 0x10, odd.version));
}

TEST(VersionCheckDirective, PassesAndTheFailureText)
{
    // The unit's version comes second and the one asked for third. Both comparisons are strict, so
    // 0x12 against 0x12 passes with "=" alone.
    EXPECT_TRUE(versionCheckPasses(QLatin1Char('>'), 0x12, 0x11));
    EXPECT_FALSE(versionCheckPasses(QLatin1Char('>'), 0x12, 0x12));
    EXPECT_TRUE(versionCheckPasses(QLatin1Char('='), 0x12, 0x12));
    EXPECT_TRUE(versionCheckPasses(QLatin1Char('<'), 0x12, 0x13));
    EXPECT_FALSE(versionCheckPasses(QLatin1Char('<'), 0x12, 0x12));

    // The failure text is the message, an empty line, then both versions in upper-case
    // hexadecimal: "2a" comes back as $2A. The operator shows as ">" because that is what was
    // compared.
    const VersionCheck check = parseVersionCheck(QStringLiteral("#vers >= 2a too old"));
    EXPECT_EQ(versionCheckFailure(check, 0x1b),
              QStringLiteral("too old\r\n\r\nDevice version $1B is Not > $2A"));
}

// --- #table ----------------------------------------------------------------------------------

TEST(TableDirective, SizesBasesAndSeparators)
{
    // The values are the raw bits to be written, held unsigned, so a negative number in a line
    // appears here in two's complement.
    struct Case {
        const char* line;
        int bytes;
        int address;
        std::vector<std::uint32_t> values;
    };
    // The letters b, w and q give 1, 2 and 4 bytes per value. A dot makes the values decimal, but
    // the address stays hexadecimal: "q. 100" writes at 0x100. Negative values are cut to the
    // size, so -32768 in two bytes is 0x8000. A run of "|" is one separator, while "| |" holds an
    // empty value and ends the list.
    const Case cases[] = {
        {"#table w 40 1234|5", 2, 0x40, {0x1234, 0x5}},
        {"#table b 0 1||2", 1, 0, {1, 2}},
        {"#table b 0 1| |2", 1, 0, {1}},  // stops at the first empty value
        {"#TABLE B 10 FF", 1, 0x10, {0xFF}},
        {"#table q. 100 -1|70000", 4, 0x100, {0xFFFFFFFF, 70000}},
        {"#table w. 0 -32768|65535", 2, 0, {0x8000, 0xFFFF}},
        {"#table w.$ 0 10", 2, 0, {0x10}},  // "$" forces hexadecimal
        {"#table b $3FF $1A", 1, 0x3FF, {0x1A}},
        {"#table  w   40   12 34 ", 2, 0x40, {0x1234}},  // blanks inside a hex value are skipped
    };
    for (const Case& c : cases) {
        const TableWrite t = parseTableWrite(QString::fromLatin1(c.line));
        EXPECT_TRUE(t.problem.isEmpty()) << c.line << ": " << t.problem.toStdString();
        EXPECT_EQ(t.bytesPerValue, c.bytes) << c.line;
        EXPECT_EQ(t.address, c.address) << c.line;
        EXPECT_EQ(t.values, c.values) << c.line;
    }
}

TEST(TableDirective, BadArgumentsWriteNothing)
{
    // Range is checked against the size: 256 and -129 lie just outside a byte. The address check
    // covers the last byte of a value too: a word at FFFF would need 10000 as well.
    for (const char* line : {
             "#table",                 // nothing
             "#table w",               // no address
             "#table w 40",            // no values
             "#table x 40 1",          // no such size
             "#table b 40 100",        // 0x100 is more than a byte
             "#table b. 40 256",       // so is 256
             "#table b. 40 -129",      // and -129
             "#table w. 0 1.5",        // not a whole number
             "#table w 0 12g4",        // not hexadecimal
             "#table b 10000 1",       // address beyond FFFF
             "#table w FFFF 1",        // the second byte would be beyond FFFF
             "#table q 0 1FFFFFFFF",   // more than 32 bits
             "#table b 0 1|2|zz",      // one bad value spoils the line
         }) {
        const TableWrite t = parseTableWrite(QString::fromLatin1(line));
        // The problem text marks a refused line, not an empty value list: "1|2|zz" goes wrong only
        // at its third value, after two good ones.
        EXPECT_FALSE(t.problem.isEmpty()) << line;
        EXPECT_TRUE(t.values.empty() || !t.problem.isEmpty()) << line;
    }
}

TEST(TableDirective, EeCommandsGoLeastSignificantByteFirst)
{
    // Each command is "e", four address digits and two data digits. 0x1234 at 0x40 gives 34 to
    // 0040 and 12 to 0041.
    EXPECT_EQ(eeWriteCommands(0x40, 0x1234, 2), (QStringList{"e004034", "e004112"}));
    EXPECT_EQ(eeWriteCommands(0x012F, 0x4F, 1), QStringList{"e012F4F"});
    EXPECT_EQ(eeWriteCommands(0x100, 0xDEADBEEF, 4), (QStringList{"e0100EF", "e0101BE", "e0102AD", "e0103DE"}));
}

// --- recent files -------------------------------------------------------------------------------

TEST(RecentFiles, TheLastRunIsAtTheHeadOnce)
{
    // Each entry is followed by "|", so the default holds no entry. Adding a file drops its
    // earlier entry and puts it in front, which keeps it from appearing twice.
    QString list = QStringLiteral("|");  // the default
    list = withRecentFile(list, QStringLiteral("/a/file.ccf"));
    EXPECT_EQ(list, QStringLiteral("/a/file.ccf|"));
    list = withRecentFile(list, QStringLiteral("/b/other.ccf"));
    list = withRecentFile(list, QStringLiteral("/a/file.ccf"));
    EXPECT_EQ(list, QStringLiteral("/a/file.ccf|/b/other.ccf|"));
    // The newest spelling replaces the old one, since entries are compared without regard to case.
    list = withRecentFile(list, QStringLiteral("/A/FILE.CCF"));  // same file, other case
    EXPECT_EQ(list, QStringLiteral("/A/FILE.CCF|/b/other.ccf|"));
    // Whole entries only: a name that ends another entry leaves it alone.
    list = withRecentFile(QStringLiteral("/x/myfile.ccf|"), QStringLiteral("file.ccf"));
    // The text "file.ccf|" also ends "/x/myfile.ccf|", so removing it as plain text would leave a
    // broken "/x/my" behind.
    EXPECT_EQ(recentFileEntries(list), (QStringList{"file.ccf", "/x/myfile.ccf"}));
}

TEST(RecentFiles, MenuLabelsAndTheDefaultSuffix)
{
    // The index counts from 0 and the label from 1, so index 11 shows as "12.". The flag cuts the
    // path down to the file name.
    EXPECT_EQ(recentFileLabel(0, QStringLiteral("/a/b/name.ccf"), true), QStringLiteral("1.  name.ccf"));
    EXPECT_EQ(recentFileLabel(11, QStringLiteral("/a/b/name.ccf"), false), QStringLiteral("12.  /a/b/name.ccf"));
    EXPECT_EQ(withCommandFileSuffix(QStringLiteral("/d/prog")), QStringLiteral("/d/prog.ccf"));
    EXPECT_EQ(withCommandFileSuffix(QStringLiteral("/d/prog.txt")), QStringLiteral("/d/prog.txt"));
    // Only the file name is searched for a suffix; the dot in the folder "d.x" must not count as
    // one.
    EXPECT_EQ(withCommandFileSuffix(QStringLiteral("/d.x/prog")), QStringLiteral("/d.x/prog.ccf"));
}

// --- verdict -----------------------------------------------------------------------------------

TEST(CommandFileVerdict, WhatEndsARunDecidesFirst)
{
    using V = CommandFileSummary::Verdict;
    // Builds a summary of a run that has started, lets the case change the fields it is about and
    // returns the verdict. The other fields keep their defaults, so a case tests just what it
    // sets.
    auto with = [](auto change) {
        CommandFileSummary s;
        s.started = true;
        change(s);
        return s.verdict();
    };
    EXPECT_EQ(with([](CommandFileSummary&) {}), V::Done);
    EXPECT_EQ(with([](CommandFileSummary& s) { s.timeouts = 1; }), V::UnitFailed);
    EXPECT_EQ(with([](CommandFileSummary& s) { s.refusals = 1; }), V::UnitFailed);
    EXPECT_EQ(with([](CommandFileSummary& s) { s.failedChecks = 1; }), V::UnitFailed);
    EXPECT_EQ(with([](CommandFileSummary& s) { s.badLines = 1; }), V::BadInput);
    EXPECT_EQ(with([](CommandFileSummary& s) { s.unreadable = true; }), V::BadInput);
    // An abort outranks time-outs that came before it.
    EXPECT_EQ(with([](CommandFileSummary& s) { s.aborted = true; s.timeouts = 2; }), V::Aborted);
    // A lost port also ends the run as aborted, so it has to be looked at first; otherwise an
    // unplugged unit would be reported as an abort by the user.
    EXPECT_EQ(with([](CommandFileSummary& s) { s.aborted = true; s.portLost = true; }), V::UnitFailed);
}
