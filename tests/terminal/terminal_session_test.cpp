/*
 * Checks the command history and the session that joins it to the settings and the renderer.
 * CommandHistory is a ring of 32 slots with one index that serves both storing and recall.
 * TerminalSession works on the caller's MainSettings and writes commands, index, options and mode
 * back as they change, so the tests look at the settings object after each call. Its submit()
 * returns a TypedCommand that tells the caller what to send, clear and echo, or that the text was
 * refused.
 */
#include <gtest/gtest.h>

#include <QString>

#include <climits>

#include "settings/settings_store.h"
#include "terminal/command_history.h"
#include "terminal/terminal_session.h"

namespace sondeck {
namespace {

// The number is two hex digits, so cmd(0) is "g00" and cmd(32) is "g20". The texts have to differ
// because a repeat of the last command is not stored and would not move the index.
QString cmd(int i)
{
    return QStringLiteral("g%1").arg(i, 2, 16, QLatin1Char('0'));
}

TEST(CommandHistory, RepeatedCommandIsStoredOnce)
{
    CommandHistory h;
    EXPECT_TRUE(h.submit(QStringLiteral("v")));
    EXPECT_FALSE(h.submit(QStringLiteral("v")));
    EXPECT_EQ(h.index(), 1);
    EXPECT_TRUE(h.submit(QStringLiteral("V"))) << "the comparison is case-sensitive";
    EXPECT_TRUE(h.submit(QStringLiteral("v"))) << "only the last command is compared";
    EXPECT_EQ(h.index(), 3);
    EXPECT_EQ(h.entry(0), QStringLiteral("v"));
    EXPECT_EQ(h.entry(1), QStringLiteral("V"));
    EXPECT_EQ(h.entry(2), QStringLiteral("v"));
}

TEST(CommandHistory, WrapsAfter32Commands)
{
    CommandHistory h;
    // Command i goes to slot i modulo 32. The 33rd, with i = 32, lands in slot 0 and leaves the
    // index at 1, where the oldest remaining command is.
    for (int i = 0; i < 33; ++i)
        h.submit(cmd(i));
    EXPECT_EQ(h.index(), 1);
    EXPECT_EQ(h.entry(0), cmd(32)) << "the 33rd overwrites the oldest";
    EXPECT_EQ(h.entry(1), cmd(1));
    EXPECT_EQ(h.entry(31), cmd(31));
}

TEST(CommandHistory, RecallMovesThenShowsWrappingBothWays)
{
    CommandHistory h;
    // Filling all 32 slots brings the index round to 0, so the first step back has to wrap.
    for (int i = 0; i < CommandHistory::kSize; ++i)
        h.submit(cmd(i));
    ASSERT_EQ(h.index(), 0);
    // The index moves first and the slot it then points to is returned. Going 0, 31, 30, 31, 0
    // therefore shows the slots of those numbers, with no repeat when the direction turns.
    EXPECT_EQ(h.recallPrevious(), cmd(31)) << "Up from 0 shows slot 31";
    EXPECT_EQ(h.index(), 31);
    EXPECT_EQ(h.recallPrevious(), cmd(30));
    EXPECT_EQ(h.recallNext(), cmd(31));
    EXPECT_EQ(h.recallNext(), cmd(0)) << "Down from 31 shows slot 0";
    EXPECT_EQ(h.index(), 0);

    CommandHistory empty;
    EXPECT_EQ(empty.recallPrevious(), QString()) << "empty slots are shown empty";
}

TEST(CommandHistory, LoadsAndSavesWithTheSettings)
{
    struct Case {
        int stored;
        int expected;
    };
    // An index outside 0 to 31 becomes 0 and is not wrapped: 1000 modulo 32 would be 8. The
    // negative values and INT_MIN must not reach the array as a subscript.
    const Case cases[] = {{0, 0}, {31, 31}, {7, 7}, {32, 0}, {-1, 0}, {1000, 0}, {INT_MIN, 0}, {INT_MAX, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        MainSettings m;
        m.commandHistory[5] = QStringLiteral("b 12");
        m.historyIndex = c.stored;
        CommandHistory h;
        h.load(m);
        EXPECT_EQ(h.index(), c.expected);
        EXPECT_EQ(h.entry(5), QStringLiteral("b 12"));
        EXPECT_EQ(h.lastCommand(), QString()) << "the last command is not remembered";
        MainSettings out;
        h.save(out);
        EXPECT_EQ(out.historyIndex, c.expected);
        EXPECT_EQ(out.commandHistory, m.commandHistory);
    }
}

TEST(CommandHistory, CommandThatWouldShiftTheSavedListIsSavedEmpty)
{
    CommandHistory h;
    h.submit(QStringLiteral("a|b"));
    h.submit(QStringLiteral("v"));
    EXPECT_EQ(h.recallPrevious(), QStringLiteral("v"));
    EXPECT_EQ(h.recallPrevious(), QStringLiteral("a|b")) << "recallable while the program runs";
    MainSettings m;
    // The old text shows that save() writes an empty string over the slot; skipping the entry
    // would leave "old" there.
    m.commandHistory[0] = QStringLiteral("old");
    h.save(m);
    // The entry is emptied but keeps its slot, so "v" stays in slot 1 and the index still fits the
    // list.
    EXPECT_EQ(m.commandHistory[0], QString());
    EXPECT_EQ(m.commandHistory[1], QStringLiteral("v"));
}

// --- one Return in the command line ----------------------------------------

TEST(TerminalSession, RefusesWithoutPortOrCommandAndChangesNothing)
{
    struct Case {
        const char* what;
        QString text;
        bool portOpen;
    };
    const Case cases[] = {
        {"no port", QStringLiteral("v"), false},
        {"empty", QString(), true},
        {"blanks only", QStringLiteral("    "), true},
        {"empty and no port", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainSettings m;
        // With these options on, an accepted command would ask for a clear and give an echo, and
        // the index 4 would move. Their absence below shows that a refusal stops before all of
        // that.
        m.autoCls = m.showHistory = true;
        m.historyIndex = 4;
        // The copy is taken before the session exists, because the session holds the same settings
        // object and may write to it.
        const MainSettings before = m;
        TerminalSession s(m);
        const TypedCommand r = s.submit(c.text, c.portOpen);
        EXPECT_TRUE(r.refused);
        EXPECT_TRUE(r.command.isEmpty());
        EXPECT_FALSE(r.clearCommandLine);
        EXPECT_FALSE(r.clearTerminal);
        EXPECT_TRUE(r.historyEcho.isEmpty());
        EXPECT_EQ(m.commandHistory, before.commandHistory);
        EXPECT_EQ(m.historyIndex, 4);
        EXPECT_EQ(s.history().lastCommand(), QString());
    }
}

TEST(TerminalSession, AcceptedCommandFollowsTheOptions)
{
    struct Case {
        const char* what;
        QString text;
        bool keepText, autoCls, showHistory;
        QString command, echo;
    };
    // Command, echo and stored entry all use the trimmed text. The echo puts it in brackets and
    // ends it with CR LF.
    const Case cases[] = {
        {"all off", QStringLiteral("v"), false, false, false, QStringLiteral("v"), QString()},
        {"blanks trimmed", QStringLiteral("  b 12  "), false, false, false, QStringLiteral("b 12"), QString()},
        {"keep text", QStringLiteral("v"), true, false, false, QStringLiteral("v"), QString()},
        {"auto clear", QStringLiteral("v"), false, true, false, QStringLiteral("v"), QString()},
        {"show history", QStringLiteral(" w 20 1234"), false, false, true, QStringLiteral("w 20 1234"),
         QStringLiteral("[w 20 1234]\r\n")},
        {"all on", QStringLiteral("v"), true, true, true, QStringLiteral("v"), QStringLiteral("[v]\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainSettings m;
        m.keepText = c.keepText;
        m.autoCls = c.autoCls;
        m.showHistory = c.showHistory;
        TerminalSession s(m);
        const TypedCommand r = s.submit(c.text, true);
        EXPECT_FALSE(r.refused);
        EXPECT_EQ(r.command, c.command);
        EXPECT_EQ(r.clearCommandLine, !c.keepText);
        EXPECT_EQ(r.clearTerminal, c.autoCls);
        EXPECT_EQ(r.historyEcho, c.echo);
        EXPECT_EQ(m.commandHistory[0], c.command) << "stored in the settings at once";
        EXPECT_EQ(m.historyIndex, 1);
    }
}

TEST(TerminalSession, SameCommandTwiceIsSentTwiceStoredOnce)
{
    MainSettings m;
    TerminalSession s(m);
    EXPECT_EQ(s.submit(QStringLiteral("v"), true).command, QStringLiteral("v"));
    // The blanks go before the comparison, so " v" counts as a repeat of "v": it is returned for
    // sending, but the index stays at 1 and slot 1 stays empty.
    EXPECT_EQ(s.submit(QStringLiteral(" v"), true).command, QStringLiteral("v"));
    EXPECT_EQ(m.historyIndex, 1);
    EXPECT_EQ(m.commandHistory[1], QString());
}

TEST(TerminalSession, RecallKeepsTheIndexInTheSettings)
{
    MainSettings m;
    // The index is 0 by default, so the first step back wraps to slot 31 and the step forward
    // returns to slot 0.
    m.commandHistory[31] = QStringLiteral("t1");
    m.commandHistory[0] = QStringLiteral("v");
    TerminalSession s(m);
    EXPECT_EQ(s.recallPrevious(), QStringLiteral("t1"));
    EXPECT_EQ(m.historyIndex, 31);
    EXPECT_EQ(s.recallNext(), QStringLiteral("v"));
    EXPECT_EQ(m.historyIndex, 0);
}

TEST(TerminalSession, OptionsAndModeGoIntoTheSettingsAtOnce)
{
    MainSettings m;
    TerminalSession s(m);
    s.setAutoClear(true);
    s.setKeepText(true);
    s.setShowHistory(true);
    EXPECT_TRUE(m.autoCls && m.keepText && m.showHistory);
    s.setShowHistory(false);
    EXPECT_FALSE(m.showHistory);

    // Two values are kept apart: the mode the renderer uses and the mode chosen by the user. Mode
    // 5 changes only the first, so the settings still hold 3. Mode 9 is outside the range and
    // changes neither.
    s.setDisplayMode(3);
    EXPECT_EQ(m.rxDataMode, 3);
    EXPECT_EQ(s.renderer().mode(), 3);
    s.setDisplayMode(5);  // the data viewer's frame mode is not remembered
    EXPECT_EQ(s.renderer().mode(), 5);
    EXPECT_EQ(s.chosenMode(), 3);
    EXPECT_EQ(m.rxDataMode, 3);
    s.setDisplayMode(9);
    EXPECT_EQ(s.renderer().mode(), 5);
}

TEST(TerminalSession, StoredModeOutsideTheChooserStartsAsAscii)
{
    // 5 is a valid mode for the renderer but not one to start in, so it is replaced by 1 like the
    // values out of range. The correction is written back to the settings when the session is
    // made.
    for (const int stored : {-1, 5, 6, 99}) {
        SCOPED_TRACE(stored);
        MainSettings m;
        m.rxDataMode = stored;
        TerminalSession s(m);
        EXPECT_EQ(s.displayMode(), 1);
        EXPECT_EQ(s.chosenMode(), 1);
        EXPECT_EQ(m.rxDataMode, 1) << "saved at exit as the mode in use";
    }
    MainSettings m;
    m.rxDataMode = 4;
    EXPECT_EQ(TerminalSession(m).displayMode(), 4);
}

}  // namespace
}  // namespace sondeck
