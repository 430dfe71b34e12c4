/*
 * Checks how received bytes become terminal text. TerminalRenderer turns a batch into text by the
 * mode in force, and LineBreakFolder then reduces line ends to '\n' and breaks long lines. Both
 * carry state from one call to the next: the renderer a byte counter and the previous byte, the
 * folder a pending CR and a column. The tests therefore start from a fresh object per case, and
 * several feed the same bytes in different splits. The expected texts pin down where the counter
 * stands at each byte.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

#include "terminal/terminal_renderer.h"

// Failures show texts readably, line ends escaped.
inline void PrintTo(const QString& text, std::ostream* os)
{
    // QString::replace() edits in place, so the const argument is copied first. GoogleTest finds
    // this overload through argument-dependent lookup, which is why it stands in the global
    // namespace with QString and not inside sondeck.
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    *os << '"' << shown.toStdString() << '"';
}

namespace sondeck {
namespace {

// Takes ints because a braced list of char would reject values such as 0xE9 as narrowing where
// char is signed.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// A data frame as the controller sends it: sync, count, twelve words
// 0x1000 + i, checksum making the byte sum 0xFF.
QByteArray frame(int count)
{
    QByteArray f = bytes({0x5A, 0xA5, count});
    for (int i = 0; i < 12; ++i) {
        // Word i is 0x1001 + i * 0x0101, high byte first: 1001 for i = 0, 190A for i = 9, 1B0C for
        // i = 11. No byte of the words is 0x5A or 0xA5, so the data cannot look like a sync.
        f.append(char(0x10 + i));
        f.append(char(0x01 + i));
    }
    unsigned sum = 0;
    for (char c : f)
        sum += uint8_t(c);
    // For count 7 the 27 bytes before this one sum to 0x256, so the checksum is 0xFF - 0x56 = 0xA9
    // and the low byte of the full sum becomes 0xFF.
    f.append(char(0xFF - (sum & 0xFF)));
    return f;
}

TEST(TerminalRenderer, RendersEachModeOfAFreshRun)
{
    struct Case {
        const char* what;
        int mode;
        QByteArray input;
        QString expected;
    };
    // In the frame modes a byte at an even position is shown paired with the one before it.
    // Position 2 is the exception: mode 3 shows that byte alone and mode 4 leaves it out. For 11
    // 22 33 44 55 mode 3 gives ",0011" at position 0, ",33" at 2 and ",4455" at 4. A sync starts a
    // new line, and the byte after it is at position 2.
    const Case cases[] = {
        {"mode 0: bytes as characters", 0, QByteArray("\n> 3C12\r\n"), QStringLiteral("\n> 3C12\r\n")},
        {"mode 0: high bytes as Latin-1", 0, bytes({0x41, 0xE9, 0xFF}), QStringLiteral(u"A\u00E9\u00FF")},
        {"mode 1: a batch of LF and prompt shows the prompt", 1, QByteArray("\n>"), QStringLiteral(">")},
        {"mode 1: prompt then LF shows both", 1, QByteArray(">\n"), QStringLiteral(">\n")},
        {"mode 1: only the first LF goes", 1, QByteArray("\n\nv\n"), QStringLiteral("\nv\n")},
        {"mode 1: a lone LF batch is empty", 1, QByteArray("\n"), QString()},
        {"mode 2: hex bytes", 2, bytes({0x00, 0x5A, 0xFF, 0x0A}), QStringLiteral("00,5A,FF,0A,")},
        {"mode 3: frame start", 3, bytes({0x5A, 0xA5, 0x07, 0x12, 0x34, 0x56, 0x78}),
         QStringLiteral(",005A\r\n5AA5,07,1234,5678")},
        {"mode 4: frame start", 4, bytes({0x5A, 0xA5, 0x07, 0x12, 0x34, 0x56, 0x78}),
         QStringLiteral(",005A\r\n1234,5678")},
        // Before any sync the counter pairs from 0 with the previous byte 0.
        {"mode 3: bytes before the first sync", 3, bytes({0x11, 0x22, 0x33, 0x44, 0x55}),
         QStringLiteral(",0011,33,4455")},
        {"mode 4: bytes before the first sync", 4, bytes({0x11, 0x22, 0x33, 0x44, 0x55}),
         QStringLiteral(",00114455")},
        {"mode 3: A5 alone is no sync", 3, bytes({0xA5, 0x01}), QStringLiteral(",00A5")},
        {"mode 3: 5A 5A A5 syncs on the last pair", 3, bytes({0x5A, 0x5A, 0xA5, 0x02}),
         QStringLiteral(",005A\r\n5AA5,02")},
        {"empty batch", 2, QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalRenderer r;
        r.setMode(c.mode);
        EXPECT_EQ(r.render(c.input), c.expected);
    }
}

TEST(TerminalRenderer, HexLinesBreakBeforeEvery32ndByteFirstLineHolds31)
{
    QByteArray input;
    // 100 bytes with the values 0 to 99, so the text of a byte also tells its position.
    for (int i = 0; i < 31 + 32 + 32 + 5; ++i)
        input.append(char(i));
    // Fed whole, in odd pieces and byte by byte: the counter carries over.
    for (const int piece : {int(input.size()), 7, 1}) {
        SCOPED_TRACE(piece);
        TerminalRenderer r;
        r.setMode(2);
        QString text;
        // The last piece is cut to what is left: with pieces of 7, the fifteenth holds only 2
        // bytes.
        for (qsizetype at = 0; at < input.size(); at += piece)
            text += r.render(QByteArrayView(input).sliced(at, std::min<qsizetype>(piece, input.size() - at)));
        // The byte that causes a break sets the counter back to 0, so it opens a line of 32, while
        // the first line stops after 31. The lines start at bytes 0, 31, 63 and 95, which is 0x5F.
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[0].size(), 31 * 3);
        EXPECT_EQ(lines[1].size(), 32 * 3);
        EXPECT_EQ(lines[2].size(), 32 * 3);
        EXPECT_EQ(lines[3], QStringLiteral("5F,60,61,62,63,"));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1F,20,"))) << lines[1].toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("\r\n\r\n")));
    }
}

TEST(TerminalRenderer, FrameLinesEndWithChecksumPairedWithNextSync)
{
    const QByteArray f0 = frame(0x07);
    const QByteArray f1 = frame(0x08);
    const auto cs0 = uint8_t(f0.back());
    const QString words = QStringLiteral("1001,1102,1203,1304,1405,1506,1607,1708,1809,190A,1A0B,1B0C");
    // The checksum is at position 27, which shows nothing by itself. The next frame's 5A at
    // position 28 brings it out as a pair, ",A95A" for count 7, before the A5 is recognised as a
    // sync and breaks the line.
    const QString cs = QStringLiteral(",%1").arg(int(cs0), 2, 16, QLatin1Char('0')).toUpper() + QStringLiteral("5A");

    TerminalRenderer r3;
    r3.setMode(3);
    // The first sync byte pairs with the previous byte (0) of a fresh run.
    EXPECT_EQ(r3.render(f0 + f1),
              QStringLiteral(",005A\r\n5AA5,07,") + words + cs + QStringLiteral("\r\n5AA5,08,") + words);

    TerminalRenderer r4;
    r4.setMode(4);
    EXPECT_EQ(r4.render(f0 + f1), QStringLiteral(",005A\r\n") + words + cs + QStringLiteral("\r\n") + words);
}

TEST(TerminalRenderer, SplittingABatchNeverChangesTheText)
{
    // Three bytes come before the first sync, and a stray 5A before the last frame makes 5A 5A A5.
    // The cuts thus also fall inside a sync, inside a word and between the two 5A bytes.
    const QByteArray stream = QByteArray("\x01\x02\x03", 3) + frame(1) + frame(2) + QByteArray("\x5A", 1) +
                              frame(3);
    for (const int mode : {2, 3, 4}) {
        TerminalRenderer whole;
        whole.setMode(mode);
        const QString expected = whole.render(stream);
        for (qsizetype cut = 1; cut < stream.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " cut at " << cut);
            TerminalRenderer split;
            split.setMode(mode);
            const QByteArrayView v(stream);
            QString text = split.render(v.first(cut));
            text += split.render(v.sliced(cut));
            // ASSERT ends the test at the first difference, as one fault could otherwise report at
            // nearly all of the cuts.
            ASSERT_EQ(text, expected);
        }
    }
}

TEST(TerminalRenderer, CounterAndPreviousByteCarryAcrossModeChanges)
{
    TerminalRenderer r;
    r.setMode(3);
    // The first 5A pairs with the previous byte 0 before the sync.
    EXPECT_EQ(r.render(bytes({0x5A, 0xA5, 0x07})), QStringLiteral(",005A\r\n5AA5,07"));
    EXPECT_EQ(r.byteCounter(), 3);
    // Hex mode goes on from 3: the break comes before the 29th byte.
    r.setMode(2);
    // The counter stands at 3, and a break comes at position 31. Positions 3 to 30 take 28 bytes
    // on the first line; the 29th breaks it and leaves the counter at 0.
    QByteArray run(29, char(0xAB));
    const QString hex = r.render(run);
    EXPECT_EQ(hex.indexOf(QStringLiteral("\r\n")), 28 * 3);
    EXPECT_EQ(r.byteCounter(), 0);

}

TEST(TerminalRenderer, SyncSplitOverAModeChangeIsStillASync)
{
    // The previous byte is kept in every mode, so a 5A received in one mode
    // and A5 in a frame mode start a frame.
    struct Case {
        int before;
        QString shownBefore;
    };
    const Case cases[] = {
        {0, QStringLiteral("Z")}, {1, QStringLiteral("Z")}, {2, QStringLiteral("5A,")}, {5, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        TerminalRenderer r;
        r.setMode(c.before);
        EXPECT_EQ(r.render(bytes({0x5A})), c.shownBefore);
        EXPECT_EQ(r.previousByte(), 0x5A);
        r.setMode(4);
        EXPECT_EQ(r.render(bytes({0xA5, 0x01, 0x12, 0x34})), QStringLiteral("\r\n1234"));
        r.setMode(3);
        // After the word 1234 the counter is at 5, an odd position, so this 5A shows nothing until
        // the A5 completes the sync.
        EXPECT_EQ(r.render(bytes({0x5A, 0xA5, 0x02})), QStringLiteral("\r\n5AA5,02"));
    }
}

TEST(TerminalRenderer, HexModeAfterALongFrameCountBreaksAtOnce)
{
    // Without a sync the frame modes count on past 32; hex mode then starts
    // a new line at its next byte instead of never.
    TerminalRenderer r;
    r.setMode(4);
    r.render(QByteArray(100, char(0x11)));
    ASSERT_GT(r.byteCounter(), 32);
    r.setMode(2);
    // The break resets the counter, so the second byte stays on the new line.
    EXPECT_EQ(r.render(bytes({0x22, 0x33})), QStringLiteral("\r\n22,33,"));
}

TEST(TerminalRenderer, FrameModeHandsBytesToTheSinkAndShowsNothing)
{
    TerminalRenderer r;
    std::vector<QByteArray> got;
    // The view does not own its bytes, and those passed in below are temporaries, so the sink has
    // to copy them to look at them later.
    r.setFrameSink([&](QByteArrayView b) { got.push_back(b.toByteArray()); });
    r.setMode(5);
    const QByteArray f = frame(3);
    EXPECT_EQ(r.render(f.first(10)), QString());
    EXPECT_EQ(r.render(f.sliced(10)), QString());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0] + got[1], f);
    EXPECT_EQ(r.byteCounter(), 0) << "frame mode leaves the display counter alone";

    TerminalRenderer noSink;
    noSink.setMode(5);
    EXPECT_EQ(noSink.render(f), QString());
}

TEST(TerminalRenderer, ModeOutsideRangeIsIgnored)
{
    TerminalRenderer r;
    EXPECT_EQ(r.mode(), 1) << "As ASCII by default";
    for (const int bad : {-1, 6, 1000}) {
        SCOPED_TRACE(bad);
        // Going back to 3 first shows that a bad value leaves the mode as it is: falling back to
        // the default would give 1.
        r.setMode(3);
        r.setMode(bad);
        EXPECT_EQ(r.mode(), 3);
    }
}

TEST(LineBreakFolder, FoldsLineEndsAcrossBatches)
{
    struct Case {
        const char* what;
        QStringList batches;
        QString expected;
    };
    // A CR makes a break and a LF directly after it adds none, even in the next batch. A LF leaves
    // nothing pending, so LF CR gives two breaks while CR LF gives one.
    const Case cases[] = {
        {"CR LF", {QStringLiteral("v\r\n> 3C12\r\n")}, QStringLiteral("v\n> 3C12\n")},
        {"lone CR", {QStringLiteral("a\rb")}, QStringLiteral("a\nb")},
        {"lone LF", {QStringLiteral("a\nb")}, QStringLiteral("a\nb")},
        {"CR, then LF in the next batch", {QStringLiteral("a\r"), QStringLiteral("\nb")}, QStringLiteral("a\nb")},
        {"CR CR LF", {QStringLiteral("a\r\r\nb")}, QStringLiteral("a\n\nb")},
        {"LF CR", {QStringLiteral("a\n\rb")}, QStringLiteral("a\n\nb")},
        {"LF LF", {QStringLiteral("\n\n")}, QStringLiteral("\n\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineBreakFolder f;
        QString out;
        for (const QString& b : c.batches)
            out += f.fold(b);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(LineBreakFolder, BreaksOverlongLinesAcrossBatches)
{
    LineBreakFolder f(10);
    // Seven characters leave three columns free. Three of the eight b's fill them, the break goes
    // in before the fourth, and the other five leave the column at 5.
    QString out = f.fold(QString(7, u'a'));
    out += f.fold(QString(8, u'b'));
    EXPECT_EQ(out, QStringLiteral("aaaaaaabbb\nbbbbb"));
    EXPECT_EQ(f.column(), 5);
    out = f.fold(QStringLiteral("\r") + QString(10, u'c') + QStringLiteral("\r\n"));
    EXPECT_EQ(out, QStringLiteral("\ncccccccccc\n")) << "a line of exactly the limit is not broken";

    f.fold(QStringLiteral("xy\r"));
    f.reset();
    EXPECT_EQ(f.fold(QStringLiteral("\nz")), QStringLiteral("\nz")) << "reset forgets the pending CR";
}

}  // namespace
}  // namespace sondeck
