// Free-air calibration: its arithmetic, and runs end to end against the
// virtual controller on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "link/calibration.h"
#include "sim/controller.h"
#include "sim/display_unit.h"
#include "tests/flash/flash_test_support.h"

using namespace sondeck;
using namespace sondeck::test;
using namespace std::chrono_literals;

namespace {

// An upper bound for the waits, not a delay: each wait returns as soon as its condition holds, so
// only a hung run costs the full 20 s.
constexpr auto kRunEnds = 20s;

TEST(CalibrationArithmetic, ColourGaugeAndCalLine)
{
    // The rows sit on both sides of the colour changes: 8208, 16 above the 8192 target, still has
    // the repeating green, 8209 is already yellow, and from 8369 up, as for the far too low 7000,
    // the colour stays {255, 64, 0}.
    const struct {
        int average;
        Rgb colour;
    } colours[] = {
        {8192, {128, 255, 128}}, {8193, {144, 255, 112}}, {8200, {128, 255, 128}},  // repeats every 8
        {8208, {128, 255, 128}}, {8209, {255, 254, 0}},   {8368, {255, 95, 0}},
        {8369, {255, 64, 0}},    {7000, {255, 64, 0}},
    };
    for (const auto& c : colours)
        EXPECT_EQ(ipxColour(c.average), c.colour) << c.average;

    // 74 is the zero position and 100 counts move the gauge by 15, so 1000 would give 224 and
    // -1000 a negative position; both are held to the ends, 149 and 0.
    EXPECT_EQ(gaugeVertical(0), 74);
    EXPECT_EQ(gaugeVertical(100), 89);
    EXPECT_EQ(gaugeVertical(1000), 149);
    EXPECT_EQ(gaugeVertical(-1000), 0);
    // Here the position follows the first argument minus the second: 50 counts also move it by 15,
    // from 74 to 89, while -1000 is held at 0.
    EXPECT_EQ(gaugeHorizontal(5000, 4950), 89);
    EXPECT_EQ(gaugeHorizontal(5000, 6000), 0);

    // Eight hex words, of which the first, third, sixth and eighth are kept. Each of these has a
    // different value, so a mix-up of positions shows.
    const CalLine line = parseCalLine(QStringLiteral("1FA4 0000 0100 0000 0000 0050 0000 0301"));
    EXPECT_TRUE(line.valid);
    EXPECT_EQ(line.ipx, 0x1FA4);
    EXPECT_EQ(line.heaterWord, 0x100);
    EXPECT_EQ(line.impedanceWord, 0x50);
    EXPECT_EQ(line.statusWord, 0x0301);
    // The high byte picks the name, and a state without one is shown as its number, as 0x0700
    // gives "7 = ?".
    EXPECT_EQ(heaterStateName(0x0300), QStringLiteral("Heat OK"));
    EXPECT_EQ(heaterStateName(0x0200), QStringLiteral("Cold ..."));
    EXPECT_EQ(heaterStateName(0x0700), QStringLiteral("7 = ?"));
}

// Holds the simulated controller, the link to it and the passes reported so far. A test calls
// connect(), makes its own Calibration and hands it to start(). As a local, that Calibration is
// destroyed before the members its handler and report use.
class CalibrationRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two distinct non-zero values, so that a run which leaves registers 3 and 4 changed,
        // cleared or swapped fails the checks against 0x11 and 0x22.
        controller.registers()[3] = 0x11;
        controller.registers()[4] = 0x22;
        controller.makePermanent();  // what the controller powers up with
    }
    void connect(sim::LineFaults faults = {}) { ASSERT_TRUE(unit.connect(controller, faults)); }
    void start(Calibration& cal)
    {
        // The handler runs while the test thread waits, so the list is changed under the mutex;
        // the notify comes after the lock is released, so the woken thread can take it at once.
        cal.setPassHandler([this](const CalibrationPass& p) {
            {
                std::lock_guard lock(mutex);
                passes.push_back(p);
            }
            passed.notify_all();
        });
        ASSERT_TRUE(cal.start());
    }
    // Counts every pass since the list was last cleared, not just new ones, so passes that came
    // before the call are not missed. Returns false when the time runs out.
    bool waitForPasses(std::size_t n)
    {
        std::unique_lock lock(mutex);
        return passed.wait_for(lock, kRunEnds, [&] { return passes.size() >= n; });
    }
    std::pair<int, int> registers34()
    {
        return unit.line().withUnit([&] { return std::pair<int, int>(controller.registers()[3], controller.registers()[4]); });
    }

    sim::Controller controller;  // Cal. Value 4900, right at 5000
    LinkOnUnit unit;
    RecordingReport report;
    std::mutex mutex;
    std::condition_variable passed;
    std::vector<CalibrationPass> passes;
};

TEST_F(CalibrationRun, AutomaticRunConvergesAndUpdateWritesTheValuePermanently)
{
    connect();
    Calibration cal(unit.link(), report);
    cal.setSettlePasses(2);
    start(cal);
    // The report's end comes first, then wait() for the run itself; after that no handler adds
    // passes, so the outcome and the list are read without the lock.
    ASSERT_TRUE(report.waitForEnd(kRunEnds));
    cal.wait();
    const CalibrationOutcome o = cal.lastOutcome();
    EXPECT_EQ(o.end, CalibrationOutcome::End::Settled);
    EXPECT_LE(std::abs(o.ipx - kIpxTarget), kIpxTolerance);
    EXPECT_TRUE(o.registersRestored);
    EXPECT_EQ(registers34(), std::make_pair(0x11, 0x22));
    ASSERT_GE(passes.size(), 2u);
    // The simulated Ipx follows the value one for one: 4900 is 100 below the right 5000 and reads
    // 8092, 100 below 8192. Half of 100 is 50, hence 4950 next.
    EXPECT_EQ(passes[1].ipx, 8092);  // 100 counts short of the target...
    EXPECT_EQ(passes[1].calValue, 4950);  // ...moves the value by half of that
    EXPECT_TRUE(report.field(0).contains(kCalibrateStopped));
    // The run says it has converged and what to do with it, last of all.
    const QString found = QStringLiteral("Ipx reached %1 at Cal. Value %2: press UPDATE to keep it")
                              .arg(passes.back().ipx)
                              .arg(cal.calValue.load());
    // contains() on a list matches a whole entry, so the message must stand as an entry of its own
    // as well as at the end of the closing one.
    EXPECT_TRUE(report.field(0).contains(found)) << report.field(0).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(report.field(0).last(), kCalibrateStopped + QStringLiteral(". ") + found);

    // UPDATE: the value found goes into 3B/3C and is made permanent, and
    // the status says so in words.
    EXPECT_TRUE(cal.startUpdate());
    cal.wait();
    EXPECT_TRUE(cal.lastUpdateOk());
    EXPECT_EQ(report.field(0).last(), QStringLiteral("UPDATE done: the controller keeps Cal. Value %1 (written permanently)")
                                          .arg(cal.calValue.load()));
    const auto [writes, permanentCal] = unit.line().withUnit([&] {
        const auto& p = controller.permanentRegisters();
        // The low byte is in 3B and the high byte in 3C: 5000 is 0x1388, kept as 0x88 and 0x13,
        // and 136 + 256 * 19 gives 5000 again.
        return std::pair<unsigned, int>(controller.permanentWrites(), p[0x3B] + 256 * p[0x3C]);
    });
    // Exactly one permanent write is expected: the run must not make its trial values permanent,
    // and the makePermanent() in SetUp is not counted.
    EXPECT_EQ(writes, 1u);
    EXPECT_EQ(permanentCal, cal.calValue.load());
    // The Ipx tolerance serves for the value too, because one count of the value moves the
    // simulated Ipx by one count.
    EXPECT_LE(std::abs(permanentCal - 5000), kIpxTolerance);
}

TEST_F(CalibrationRun, StoppingMidRunRestoresRegisters3And4)
{
    connect();
    Calibration cal(unit.link(), report);
    // Set before the start, so the run never adjusts the value itself and goes on until it is
    // stopped.
    cal.manualAdjust = true;
    start(cal);
    ASSERT_TRUE(waitForPasses(3));
    // Shows that register 3 really was changed during the run; without this the restore check
    // below would also pass if nothing had been touched.
    EXPECT_EQ(unit.line().withUnit([&] { return int(controller.registers()[3]); }), 0x82) << "in calibration mode";
    // This only asks for the stop; the registers may be compared only after wait(), when the
    // restore is over.
    cal.requestStop();
    ASSERT_TRUE(report.waitForEnd(kRunEnds));
    cal.wait();
    EXPECT_EQ(registers34(), std::make_pair(0x11, 0x22));
    EXPECT_TRUE(cal.lastOutcome().registersRestored);
    EXPECT_EQ(controller.calValue(), 4900) << "manual mode with nothing changed sends no value";
}

TEST_F(CalibrationRun, AValueSetByHandIsSentAndTracked)
{
    connect();
    Calibration cal(unit.link(), report);
    cal.manualAdjust = true;
    start(cal);
    ASSERT_TRUE(waitForPasses(2));
    cal.calValue = 5000;  // the fine spin
    // Counted after the change, under the lock. A pass already under way may still carry the old
    // value, so three more are awaited before the last one is judged.
    const std::size_t seen = [&] {
        std::lock_guard lock(mutex);
        return passes.size();
    }();
    ASSERT_TRUE(waitForPasses(seen + 3));
    EXPECT_EQ(unit.line().withUnit([&] { return int(controller.calValue()); }), 5000);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(passes.back().ipx, kIpxTarget) << "the right value in free air reads 8192";
    }
    cal.requestStop();
    cal.wait();
    EXPECT_EQ(registers34(), std::make_pair(0x11, 0x22));
}

TEST_F(CalibrationRun, ShutDownWaitsAtMostOneExchangeTimeOut)
{
    connect();
    Calibration cal(unit.link(), report);
    start(cal);
    ASSERT_TRUE(waitForPasses(2));
    // A prompt controller: the run restores the registers within the bound.
    EXPECT_TRUE(cal.stopAndWait(400ms));
    EXPECT_EQ(registers34(), std::make_pair(0x11, 0x22));

    // A controller that went silent: the wait ends at the bound, not after
    // the restore's own time-outs.
    {
        std::lock_guard lock(mutex);
        // Without clearing, the passes of the first run would satisfy the next waitForPasses(2) at
        // once, and the line would go silent before the second run had got going.
        passes.clear();
    }
    start(cal);
    ASSERT_TRUE(waitForPasses(2));
    sim::LineFaults silent;
    silent.silent = true;
    unit.line().setFaults(silent);
    const auto asked = std::chrono::steady_clock::now();
    // The result is not checked, since the restore cannot succeed on a silent line; what counts is
    // the time taken, with 1500 ms leaving slack over the 400 ms bound, and that the run is over.
    cal.stopAndWait(400ms);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
    EXPECT_FALSE(cal.running());
}

TEST_F(CalibrationRun, UnitsThatCannotBeCalibratedSayWhy)
{
    struct Case {
        const char* name;
        bool heaterReady;
        bool silent;
        CalibrationOutcome::End end;
        const char* alert;
    };
    // The first unit answers but stays cold, the second never answers at all; each must end with
    // its own reason and alert, and with registers 3 and 4 as they were.
    const Case cases[] = {
        {"heater never ready", false, false, CalibrationOutcome::End::HeaterNotReady,
         "Heater status ($0200) indicates 'not ready'!"},
        {"no unit", true, true, CalibrationOutcome::End::NoUnit, "Is unit connected?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ControllerOptions co;
        co.heaterReady = c.heaterReady;
        co.version = 0x50;  // firmware that reports its heater
        sim::Controller fresh(co);
        fresh.registers()[3] = 0x11;
        fresh.registers()[4] = 0x22;
        fresh.makePermanent();
        // Declared after the controller it connects to, so it is destroyed first and the line
        // never outlives its unit.
        LinkOnUnit on;
        sim::LineFaults faults;
        faults.silent = c.silent;
        ASSERT_TRUE(on.connect(fresh, faults));
        RecordingReport rep;
        Calibration cal(on.link(), rep);
        ASSERT_TRUE(cal.start());
        ASSERT_TRUE(rep.waitForEnd(kRunEnds));
        cal.wait();
        EXPECT_EQ(cal.lastOutcome().end, c.end);
        EXPECT_TRUE(rep.highlighted().contains(QString::fromLatin1(c.alert))) << rep.highlighted().join('|').toStdString();
        const auto regs = on.line().withUnit([&] { return std::pair<int, int>(fresh.registers()[3], fresh.registers()[4]); });
        EXPECT_EQ(regs, std::make_pair(0x11, 0x22));
    }
}

TEST_F(CalibrationRun, ADisplayUnitIsRefusedBeforeAnyRegisterIsTouched)
{
    // A display's byte writes go straight to its EE: nothing may be sent.
    sim::DisplayUnit display;
    display.ee() = sim::defaultDisplayEe();
    LinkOnUnit on;
    ASSERT_TRUE(on.connect(display));
    RecordingReport rep;
    Calibration cal(on.link(), rep);
    ASSERT_TRUE(cal.start());
    ASSERT_TRUE(rep.waitForEnd(kRunEnds));
    cal.wait();
    EXPECT_EQ(cal.lastOutcome().end, CalibrationOutcome::End::WrongUnit);
    EXPECT_TRUE(rep.highlighted().contains(
        QStringLiteral("This is a display unit (52), not a controller: nothing was read or written")))
        << rep.highlighted().join('|').toStdString();
    EXPECT_EQ(on.line().withUnit([&] { return display.ee(); }), sim::defaultDisplayEe());
    // The unchanged EE alone would not show a write of equal bytes, so the commands sent are
    // checked as well: none may begin with s, g or t.
    const auto commands = on.line().transcript().commandTexts();
    EXPECT_TRUE(std::none_of(commands.begin(), commands.end(),
                             [](const std::string& c) { return c[0] == 's' || c[0] == 'g' || c[0] == 't'; }));
}

TEST_F(CalibrationRun, AHeaterStatusIgnoredByTheFirmwareRuleIsSaidOnEveryPass)
{
    // Firmware 12 (up to 48) has no heater status: the run goes on, and says so.
    sim::ControllerOptions co;
    co.heaterReady = false;
    sim::Controller cold(co);
    LinkOnUnit on;
    ASSERT_TRUE(on.connect(cold));
    RecordingReport rep;
    Calibration cal(on.link(), rep);
    cal.manualAdjust = true;
    std::vector<CalibrationPass> seen;
    std::mutex seenMutex;
    cal.setPassHandler([&](const CalibrationPass& p) {
        std::lock_guard lock(seenMutex);
        seen.push_back(p);
    });
    // Nobody calls requestStop() here, and a manual run does not settle by itself, so the time
    // limit is what ends it.
    cal.setTimeLimit(std::chrono::milliseconds(1000));
    ASSERT_TRUE(cal.start());
    ASSERT_TRUE(rep.waitForEnd(kRunEnds));
    cal.wait();
    std::lock_guard lock(seenMutex);
    // Guards the loop below, which would pass without checking anything if no pass had been
    // reported.
    ASSERT_GE(seen.size(), 2u);
    for (const CalibrationPass& p : seen)
        EXPECT_EQ(p.heaterNote, QStringLiteral("Heater status ($0200) ignored: firmware version $12 (up to $48) has no "
                                               "heater status in its CAL line"));
}

TEST_F(CalibrationRun, AControllerThatStopsAnsweringEndsTheRunWithAMessage)
{
    connect();
    Calibration cal(unit.link(), report);
    cal.manualAdjust = true;
    start(cal);
    ASSERT_TRUE(waitForPasses(2));
    // The line falls silent only after two good passes, which must give Unanswered; a line silent
    // from the start gives NoUnit instead.
    sim::LineFaults silent;
    silent.silent = true;
    unit.line().setFaults(silent);
    ASSERT_TRUE(report.waitForEnd(kRunEnds));
    cal.wait();
    EXPECT_EQ(cal.lastOutcome().end, CalibrationOutcome::End::Unanswered);
    // filter() finds the words inside a longer entry, where contains() would need the entire
    // message.
    EXPECT_FALSE(report.highlighted().filter(QStringLiteral("stopped answering")).isEmpty());
}

}  // namespace
