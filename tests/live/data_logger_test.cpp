// What gets logged and when: items by their log bit, formats, filter and
// multiplier, the three modes on a clock the test moves, and the per-item
// lists of group "Data".
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "frames/data_logger.h"
#include "settings/settings_store.h"
#include "tests/live/log_file_reader.h"
#include "tests/tables/qstring_print.h"

namespace sondeck {
namespace {

using Clock = DataLogger::Clock;
using namespace std::chrono_literals;

// Item numbers count from one for the frame's words, so word n is stored at words[n - 1]. The
// preference array and LiveValues::value() take the same constants without the shift; mixing the
// two addresses the neighbouring word.
DataFrame frameWith(uint16_t lambda16, uint16_t ipx, uint8_t count = 0)
{
    DataFrame f;
    f.count = count;
    f.words[kWordLambda16 - 1] = lambda16;
    f.words[kWordIpx - 1] = ipx;
    return f;
}

// Each case feeds its words in order and checks the value after the last one. The filter is the
// weight kept by the previous result: with 5 held at 0.999, the words 0 and 1000 give 0.999 * 0 +
// 0.001 * 1000 = 1. Lambda-16 reads 4096 as 1.0.
TEST(LiveValuesConversion, FormatsFilterAndMultiplier)
{
    struct Case {
        const char* name;
        LogItemPrefs prefs;
        std::vector<uint16_t> words;  // successive values of the Ipx word
        double expected;
    };
    // In the filter then multiplier case the filtered value runs 0, 50, 75 and is doubled to 150.
    // The multiplied value must not go back into the filter, or the last step would give 200.
    const Case cases[] = {
        {"raw decimal", {true, 0, 0, int(DisplayFormat::Decimal), 0}, {4050}, 4050},
        {"hex logs the number", {true, 0, 0, int(DisplayFormat::Hex), 0}, {0x0FD2}, 4050},
        {"lambda-16", {true, 0, 0, int(DisplayFormat::Lambda16), 0}, {4096}, 1.0},
        {"multiplier 0 is none", {true, 0, 0, 0, 0}, {100}, 100},
        {"multiplier", {true, 0, 2.5, 0, 0}, {100}, 250},
        {"first value unfiltered", {true, 0.9, 0, 0, 0}, {100}, 100},
        {"filter half way", {true, 0.5, 0, 0, 0}, {0, 100}, 50},
        {"filter then multiplier", {true, 0.5, 2, 0, 0}, {0, 100, 100}, 150},
        {"filter above 0.999 is held there", {true, 5, 0, 0, 0}, {0, 1000}, 1},
        {"negative filter is none", {true, -1, 0, 0, 0}, {0, 100}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<LogItemPrefs, kFrameItemCount> prefs{};
        prefs[kWordIpx] = c.prefs;
        // A new object per case, since the filter carries its last result from frame to frame.
        LiveValues values(prefs);
        EXPECT_FALSE(values.value(kWordIpx).has_value());
        for (uint16_t w : c.words)
            values.onFrame(frameWith(0, w));
        // The assertion ends the test on an empty optional, so the dereference below is not
        // reached without a value.
        ASSERT_TRUE(values.value(kWordIpx).has_value());
        EXPECT_NEAR(*values.value(kWordIpx), c.expected, 1e-9);
    }
}

// Meter channel n lands on item 13 + n. Setting channels 0 and 3 fills items 13 and 16, and item
// 14 stays without a value.
TEST(LiveValuesConversion, MeterValuesAreItemsThirteenToSixteen)
{
    LiveValues values;
    values.onMeterValue(0, 1.02);
    values.onMeterValue(3, 20.9);
    EXPECT_DOUBLE_EQ(*values.value(13), 1.02);
    EXPECT_FALSE(values.value(14).has_value());
    EXPECT_DOUBLE_EQ(*values.value(16), 20.9);
    EXPECT_EQ(logColumnFor(13, 0).name, QStringLiteral("ETAS Lambda"));
    EXPECT_EQ(logColumnFor(15, 0).unit, QStringLiteral("mA"));
    EXPECT_EQ(logColumnFor(kWordLambda16, int(DisplayFormat::Lambda16)).unit, QStringLiteral("lambda"));
}

TEST(ItemPreferenceLists, ReadAndWrittenAsBarSeparatedFields)
{
    DataSettings data;
    // The field's position is the item number. Only bit 0 switches logging on: 3 (binary 11) logs
    // item 3, while 2 (binary 10) does not log item 4.
    data.loggingFlags = QStringLiteral("0|0|1|3|2|");
    data.displayFilter = QStringLiteral("0|0|0.9");
    data.multiplier = QStringLiteral("||2.5|x");
    const auto prefs = loadItemPrefs(data);
    EXPECT_FALSE(prefs[0].logged);
    EXPECT_TRUE(prefs[2].logged);
    EXPECT_TRUE(prefs[3].logged);
    EXPECT_FALSE(prefs[4].logged);  // bit 0 only
    EXPECT_DOUBLE_EQ(prefs[2].filter, 0.9);
    EXPECT_DOUBLE_EQ(prefs[2].multiplier, 2.5);
    EXPECT_DOUBLE_EQ(prefs[3].multiplier, 0);  // not a number reads as 0

    // Writing field 4 of a two-field list fills the gap and all later slots with 0, so the result
    // has its full length, with a bar after every slot, even when the list was empty.
    const QString set = withListField(QStringLiteral("1|2|"), 4, QStringLiteral("7"));
    EXPECT_EQ(set, QStringLiteral("1|2|0|0|7|0|0|0|0|0|0|0|0|0|0|0|0|0|"));
    EXPECT_EQ(withListField(QString(), 0, QStringLiteral("1")).count(u'|'), kLogItemSlots);
    EXPECT_EQ(shortestNumber(0.9), QStringLiteral("0.9"));
    EXPECT_EQ(shortestNumber(2), QStringLiteral("2"));
}

// The logger reads the fixture's values object while it runs, so frames fed after start() show up
// in later records. Members are destroyed in reverse order: values must stay declared before
// logger, and dir before both, so that the folder outlives the logger.
class LoggerTest : public ::testing::Test {
protected:
    LogPlan plan(LogMode mode, const QString& name)
    {
        LogPlan p;
        p.mode = mode;
        p.logsPerSec = 5;
        p.secsPerLog = 2;
        p.path = dir.filePath(name);
        p.items[kWordLambda16] = {true, 0, 0, int(DisplayFormat::Lambda16), 0};
        p.items[kWordIpx] = {true, 0, 0, 0, 0};
        return p;
    }
    QTemporaryDir dir;
    LiveValues values;
    DataLogger logger{values};
    // Tests pass t0 plus an offset to the logger instead of sleeping, so the record times are
    // exact.
    Clock::time_point t0 = Clock::now();
};

TEST_F(LoggerTest, TimedModesWriteTheExpectedRowsOnTheStartsGrid)
{
    struct Case {
        LogMode mode;
        std::chrono::milliseconds run;
        std::size_t rows;
        const char* lastTime;
    };
    const Case cases[] = {
        {LogMode::PerSecond, 2000ms, 11, "2.000"},     // 0, 0.2 ... 2.0
        {LogMode::SecondsPerLog, 7000ms, 4, "6.000"},  // 0, 2, 4, 6
    };
    for (const Case& c : cases) {
        // Each case needs its own name, because a log that exists is not overwritten and the
        // second run would go to another file than the one read back.
        const QString name = c.mode == LogMode::PerSecond ? QStringLiteral("a.csv") : QStringLiteral("b.csv");
        values.onFrame(frameWith(4096, 4050));
        ASSERT_TRUE(logger.start(plan(c.mode, name), t0)) << logger.error().toStdString();
        for (auto t = 10ms; t <= c.run; t += 10ms)
            ASSERT_TRUE(logger.poll(t0 + t));
        ASSERT_TRUE(logger.stop());
        const test::ReadLog log = test::readLogFile(dir.filePath(name), true);
        EXPECT_TRUE(log.wellFormed);
        EXPECT_EQ(log.names, (QStringList{"Time", "Lambda-16", "Ipx"}));
        EXPECT_EQ(log.units, (QStringList{"s", "lambda", "raw"}));
        // This must stay an assertion: rows.back() below needs at least one row.
        ASSERT_EQ(log.rows.size(), c.rows);
        EXPECT_EQ(log.rows.back()[0], QString::fromLatin1(c.lastTime));
        EXPECT_EQ(log.rows.back()[1], QStringLiteral("1.0000"));
        EXPECT_EQ(log.rows.back()[2], QStringLiteral("4050"));
    }
}

// At 5 logs a second, the poll at 1.05 s adds five rows to the one from start(). At 5.05 s the
// slots from 1.2 to 5.0 are due, but only those of the last second, 4.2 to 5.0, are written, and
// 1.2 to 4.0 are dropped. Rows carry their grid time, not the time of the poll.
TEST_F(LoggerTest, ALatePollCatchesUpOnTheGridForASecondAtMost)
{
    values.onFrame(frameWith(4096, 100));
    const QString name = QStringLiteral("late.csv");
    ASSERT_TRUE(logger.start(plan(LogMode::PerSecond, name), t0));  // the record at 0
    ASSERT_TRUE(logger.poll(t0 + 1050ms));  // 0.2 ... 1.0 were due meanwhile
    ASSERT_TRUE(logger.poll(t0 + 1100ms));  // the next one is at 1.2 s
    EXPECT_EQ(logger.rows(), 6);
    ASSERT_TRUE(logger.poll(t0 + 5050ms));  // a stall: only the last second is written
    EXPECT_EQ(logger.rows(), 11);
    ASSERT_TRUE(logger.stop());
    const test::ReadLog log = test::readLogFile(dir.filePath(name), true);
    QStringList times;
    for (const QStringList& row : log.rows)
        times << row[0];
    EXPECT_EQ(times, (QStringList{"0.000", "0.200", "0.400", "0.600", "0.800", "1.000", "4.200", "4.400", "4.600",
                                  "4.800", "5.000"}));
}

// The slots at 0 and 0.2 s pass without a row while no item has a value; they are not filled in
// once the first frame arrives.
TEST_F(LoggerTest, RecordsBeforeAnyValueAreLeftOut)
{
    ASSERT_TRUE(logger.start(plan(LogMode::PerSecond, QStringLiteral("empty.csv")), t0));
    ASSERT_TRUE(logger.poll(t0 + 200ms));
    EXPECT_EQ(logger.rows(), 0);
    values.onFrame(frameWith(4096, 100));
    ASSERT_TRUE(logger.poll(t0 + 400ms));
    EXPECT_EQ(logger.rows(), 1);
}

// start() writes the first row here too, and recordNow() the second. A mark adds no row; it is
// placed after the rows written so far, hence marks after rows 1 and 2.
TEST_F(LoggerTest, OnPressWritesARecordPerPressAndMarksNumberUp)
{
    values.onFrame(frameWith(4096, 100));
    ASSERT_TRUE(logger.start(plan(LogMode::OnPress, QStringLiteral("p.msl")), t0));
    ASSERT_TRUE(logger.poll(t0 + 5s));  // no timed records in this mode
    values.onFrame(frameWith(8192, 200));
    EXPECT_EQ(logger.mark(t0 + 5s), 1);
    ASSERT_TRUE(logger.recordNow(t0 + 6s));
    EXPECT_EQ(logger.mark(t0 + 7s), 2);
    ASSERT_TRUE(logger.stop());
    const test::ReadLog log = test::readLogFile(dir.filePath(QStringLiteral("p.msl")), false);
    EXPECT_TRUE(log.wellFormed);
    EXPECT_TRUE(log.title.startsWith(QStringLiteral("Sondeck data log ")));
    ASSERT_EQ(log.rows.size(), 2u);
    // The row takes the values current at the press: the raw 8192 fed after the start gives lambda
    // 1.5.
    EXPECT_EQ(log.rows[1], (QStringList{"6.000", "1.5000", "200"}));
    EXPECT_EQ(log.marksAfterRow, (std::vector<int>{1, 2}));
}

TEST_F(LoggerTest, RefusalsSayWhy)
{
    struct Case {
        const char* name;
        std::function<void(LogPlan&)> change;
        const char* message;
    };
    // Each change breaks one thing in an otherwise valid plan. A rate is tested in the mode that
    // uses it, and a path of blanks counts as no name.
    const Case cases[] = {
        {"no items", [](LogPlan& p) { p.items = {}; }, "Nothing to log"},
        {"no rate", [](LogPlan& p) { p.logsPerSec = 0; }, "Logs/Sec must be 1 or more."},
        {"no period", [](LogPlan& p) { p.mode = LogMode::SecondsPerLog; p.secsPerLog = -1; }, "Secs/Log must be 1 or more."},
        {"no name", [](LogPlan& p) { p.path = QStringLiteral(" "); }, "No log file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogPlan p = plan(LogMode::PerSecond, QStringLiteral("r.csv"));
        c.change(p);
        EXPECT_FALSE(logger.start(p, t0));
        EXPECT_TRUE(logger.error().startsWith(QString::fromLatin1(c.message))) << logger.error().toStdString();
        EXPECT_FALSE(logger.running());
    }
}

// The number goes before the extension. The plan keeps the name asked for, so the file really
// written must be taken from logger.path().
TEST_F(LoggerTest, AnExistingLogGetsTheNextFreeName)
{
    const LogPlan p = plan(LogMode::OnPress, QStringLiteral("Log.txt"));
    ASSERT_TRUE(logger.start(p, t0));
    ASSERT_TRUE(logger.stop());
    ASSERT_TRUE(logger.start(p, t0));
    EXPECT_EQ(logger.path(), dir.filePath(QStringLiteral("Log-1.txt")));
}

}  // namespace
}  // namespace sondeck
