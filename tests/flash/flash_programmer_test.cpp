// Re-flashing end to end: the programmer and its worker on the program's
// SerialPort and ControllerLink, the virtual controller or display unit and
// their bootloaders on the other end of a pseudo-terminal.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <thread>

#include "flash/flash_worker.h"
#include "link/hxf_file.h"
#include "sim/controller.h"
#include "sim/display_unit.h"
#include "tests/flash/flash_test_support.h"

using namespace sondeck;
using namespace sondeck::test;
using namespace std::chrono_literals;

namespace {

// Upper limit for one whole run. The waits return as soon as the run ends, so only a run that
// hangs takes this long, and it then fails its test.
constexpr auto kRunEnds = 60s;
using Commands = std::vector<std::string>;
// Image sizes and expected page counts are taken from the simulated device rather than written
// out, so they follow the simulator if its device changes.
const sim::FlashDevice kController = sim::controllerFlashDevice();

// A controller whose firmware is recent enough to enter its bootloader on
// request (up to version 16 it takes a rescue re-flash).
sim::ControllerOptions recent()
{
    sim::ControllerOptions o;
    // 0x30 is 48, well above 16. The same two digits come back after hardware code 3C in the
    // "b3C30" command and in the names of the backup files.
    o.version = 0x30;
    return o;
}

// True once the programmer shows that it waits for the bootloader's prompt.
bool waitForPromptWait(RecordingReport& report)
{
    // The status shows one more dot for each poll, so ".." means that the second poll has been
    // reached and the program is really waiting. A status text that merely ends in a full stop
    // does not match.
    return report.waitUntil([&] { return !report.field(flashfield::kStatus).filter(QStringLiteral("..")).isEmpty(); },
                            10s);
}

// Holds one simulated controller, the line to it, and a worker that reports into a recording.
// Tests set faults and options first, then connect the unit themselves, and then flash. Tests that
// need a fresh or different unit build their own line and worker but still use the options, code
// and EE bytes kept here.
class Reflash : public ::testing::Test {
protected:
    // The worker is tied to the link before any unit is connected, which leaves each test free to
    // choose its unit and line faults. A failed check here keeps the test body from running.
    // Backups go to the temporary folder, where backups() looks and which is deleted with the
    // fixture.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        worker = std::make_unique<FlashWorker>(unit.link(), report);
        code = patternBytes(int(kController.applicationBytes()), 1);
        ee = patternBytes(int(kController.eeSize), 2);
        options.backupFolder = dir.path();
    }
    // Ends the worker while the link and the report it refers to still exist. It also runs after a
    // SetUp that stopped early, when the pointer is still null and reset() does nothing.
    void TearDown() override { worker.reset(); }

    // Sends the text through a real file and the program's own reader, so the image is what a
    // user's file would give. The file is closed before it is read, as buffered text could
    // otherwise be missing. Opening it again truncates it, so several calls in one test do not
    // mix.
    HxfImage image(const QByteArray& text)
    {
        QFile f(dir.filePath(QStringLiteral("fw.hxf")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        HxfImage img;
        EXPECT_TRUE(readHxfFile(f.fileName(), img).ok());
        return img;
    }

    // The callback writes into a local variable, so the worker must be waited for before that
    // variable is returned. The checks are EXPECT rather than ASSERT because ASSERT cannot be used
    // in a function that returns a value.
    FlashOutcome flash(const HxfImage& img)
    {
        FlashOutcome outcome;
        EXPECT_TRUE(worker->startFlash(shippedCatalog(), img, options, [&](const FlashOutcome& o) { outcome = o; }));
        EXPECT_TRUE(report.waitForEnd(kRunEnds)) << "the run did not end";
        worker->wait();
        return outcome;
    }

    // Flashes `img` into a unit of the test's own on `on` (a fresh line),
    // with the fixture's options; the outcome once the run has ended.
    FlashOutcome flashOn(LinkOnUnit& on, const HxfImage& img)
    {
        // Declared before the worker so that it is destroyed after it. This recording is gone once
        // the function returns, so callers check the outcome's message instead of the boxes shown.
        RecordingReport rep;
        FlashWorker w(on.link(), rep);
        FlashOutcome result;
        EXPECT_TRUE(w.startFlash(shippedCatalog(), img, options, [&](const FlashOutcome& r) { result = r; }));
        EXPECT_TRUE(rep.waitForEnd(kRunEnds)) << "the run did not end";
        w.wait();
        return result;
    }
    // Copies the first bytes of the flash while withUnit holds the unit; the line runs it on a
    // thread of its own. Given applicationBytes(), it leaves out the boot pages, which are not
    // part of the file's code.
    QByteArray unitFlash(std::size_t bytes)
    {
        return unit.line().withUnit([&] {
            const auto& f = controller.bootloader().flash();
            return QByteArray(reinterpret_cast<const char*>(f.data()), qsizetype(bytes));
        });
    }
    // Copies the whole EE inside the lambda, so the result is a snapshot that later writes to the
    // unit do not change. Tests rely on this to compare before with after.
    QByteArray unitEe()
    {
        return unit.line().withUnit([&] {
            const auto e = controller.ee();
            return QByteArray(reinterpret_cast<const char*>(e.data()), qsizetype(e.size()));
        });
    }
    // The lambda returns the counters by value, so the result does not move on while a test checks
    // it.
    sim::Bootloader::Stats bootStats()
    {
        return unit.line().withUnit([&] { return controller.bootloader().stats(); });
    }
    // The name filter matters because the firmware file written by image() is in the same folder
    // and also ends in .hxf.
    QStringList backups() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("EE-backup-*.hxf")}, QDir::Files);
    }

    QTemporaryDir dir;
    // Declared before the line so that it is destroyed after it: the line's thread works on this
    // object until the line is gone.
    sim::Controller controller{recent()};
    LinkOnUnit unit;
    RecordingReport report;
    std::unique_ptr<FlashWorker> worker;
    // Shared by all runs of one test. A loop that sets a flag leaves it set for the next case
    // unless it assigns it again.
    FlashOptions options;
    QByteArray code;
    QByteArray ee;
};

TEST_F(Reflash, FullFlashLeavesCodeAndEeEqualToTheFileAndBacksTheOldEeUp)
{
    ASSERT_TRUE(unit.connect(controller));
    // Taken after the connection and before the run, as the reference for the backup file checked
    // further down.
    const QByteArray before = unitEe();
    const FlashOutcome o = flash(image(hxfText(code, ee)));

    EXPECT_EQ(o.end, FlashOutcome::End::Complete) << o.message.toStdString();
    EXPECT_EQ(o.pagesProgrammed, int(kController.applicationPages));
    EXPECT_EQ(unitFlash(kController.applicationBytes()), code);
    EXPECT_EQ(unitEe(), ee);
    EXPECT_EQ(o.eeErrors, 0);
    EXPECT_EQ(bootStats().reboots, 1u);
    EXPECT_EQ(report.lastPercent(), 100);

    // The backup holds the EE as it was before.
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(QFileInfo(o.backupFile).fileName(), backups().first());
    EXPECT_TRUE(backups().first().startsWith(QStringLiteral("EE-backup-3C30-")));
    HxfImage saved;
    ASSERT_TRUE(readHxfFile(o.backupFile, saved).ok());
    // Compares only as many bytes as the unit's EE holds, starting at address 0 of the image.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(saved.ee.data()), before.size()), before);

    ASSERT_EQ(report.boxes().size(), 1);
    EXPECT_TRUE(report.boxes().first().startsWith(QStringLiteral(
        "Flash programming complete (0 retries).\r\n\r\nEE programming complete (0 errors)")));
    // Pages are counted from 0, so the last of 240 pages is page 239.
    EXPECT_TRUE(report.field(0).contains(QStringLiteral("Programmed page 239, 0 retries")));
    EXPECT_TRUE(report.field(flashfield::kTrail).last().startsWith(QStringLiteral("-0123")));
    const Commands sent = unit.line().transcript().commandTexts();
    // The request to enter the bootloader names the unit: "b", then hardware code 3C and version
    // 30.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "b3C30"), sent.end());
}

TEST_F(Reflash, APageIsTriedTenTimesAndThenTheUnitIsLeftInItsBootloaderWithAdvice)
{
    // Three failures leave seven tries, so the fourth succeeds and three retries are counted. Ten
    // failures use up every try, and the run ends with the page failed.
    const struct {
        unsigned failures;
        FlashOutcome::End end;
    } cases[] = {{3, FlashOutcome::End::Complete}, {10, FlashOutcome::End::PageFailed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        // Each case gets a new unit, because a failed run leaves its unit in the bootloader with
        // half its code.
        sim::Controller fresh(recent());
        fresh.bootloader().failPage(7, c.failures);
        RecordingReport rep;
        LinkOnUnit on;
        ASSERT_TRUE(on.connect(fresh));
        FlashWorker w(on.link(), rep);
        // Without the EE part, the retries and the end of the run depend on the pages alone.
        options.codeOnly = true;
        FlashOutcome o;
        ASSERT_TRUE(w.startFlash(shippedCatalog(), image(hxfText(code, ee)), options, [&](const FlashOutcome& r) { o = r; }));
        ASSERT_TRUE(rep.waitForEnd(kRunEnds));
        w.wait();
        EXPECT_EQ(o.end, c.end) << o.message.toStdString();
        const auto stats = on.line().withUnit([&] { return fresh.bootloader().stats(); });
        // The unit may refuse the page ten times at most; an eleventh try would only show here if
        // the count of failures were set higher than ten.
        EXPECT_EQ(stats.failedOnPurpose, std::min(c.failures, 10u));
        // The answer is shown as a character and in hex: 0x46 is the letter F.
        EXPECT_TRUE(rep.field(0).contains(QStringLiteral("Programming failed page 7, Rx = F (46)")));
        if (c.end == FlashOutcome::End::Complete) {
            EXPECT_EQ(o.retries, 3);
            EXPECT_TRUE(rep.field(0).contains(QStringLiteral("Programmed page 7, 3 retries")));
        } else {
            EXPECT_TRUE(o.leftInBootloader);
            // Pages 0 to 6 were accepted before page 7 failed, which makes seven.
            EXPECT_EQ(o.pagesProgrammed, 7);
            EXPECT_EQ(stats.reboots, 0u) << "a unit with half its code must not be rebooted";
            ASSERT_FALSE(rep.boxes().isEmpty());
            EXPECT_TRUE(rep.boxes().last().contains(QStringLiteral("rescue re-flash")));
        }
    }
}

TEST_F(Reflash, ALostAcknowledgementIsRetriedAndTheCodeStillMatches)
{
    // Unlike a failed page, only the answer goes missing here, so the program has to send page 5
    // again without knowing whether it was taken. The comparison of the whole flash below shows
    // that the repeat neither shifts nor skips a page.
    controller.bootloader().loseAck(5, 1);
    ASSERT_TRUE(unit.connect(controller));
    options.codeOnly = true;
    const FlashOutcome o = flash(image(hxfText(code, ee)));
    EXPECT_EQ(o.end, FlashOutcome::End::Complete);
    EXPECT_EQ(o.retries, 1);
    // 0x2E is the character ".", which tells this case apart from the F of a refused page.
    EXPECT_TRUE(report.field(0).contains(QStringLiteral("Programming failed page 5, Rx = . (2E)")));
    EXPECT_EQ(unitFlash(kController.applicationBytes()), code);
    EXPECT_TRUE(backups().isEmpty()) << "code only: the EE is left alone";
}

TEST_F(Reflash, MismatchedDeviceOrOversizedImageIsRefusedBeforeAnyPage)
{
    struct Case {
        const char* name;
        bool otherDevice;
        QByteArray file;
        const char* says;
    };
    // The 256 bytes start 128 bytes before the end of the application pages, so the first half
    // fits and the second half reaches into the boot pages. A check of the start address alone
    // would let this file through.
    const QByteArray beyond = hxfText(patternBytes(256, 3), ee, int(kController.applicationBytes()) - 128);
    const Case cases[] = {
        {"bootloader of another device", true, hxfText(code, ee), "announces device D16A"},
        {"code reaching the boot pages", false, beyond, "beyond the application pages of C32A"},
        {"no code at all", false, hxfText(QByteArray(), ee), "holds no code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ControllerOptions co = recent();
        // The unit still identifies itself as a controller, but its bootloader announces the
        // display's device. The EE keeps the controller's size, so the file's EE data fits and the
        // announced device is what differs.
        if (c.otherDevice) {
            co.device = sim::displayFlashDevice();
            co.device.eeSize = kController.eeSize;
        }
        sim::Controller fresh(co);
        RecordingReport rep;
        LinkOnUnit on;
        ASSERT_TRUE(on.connect(fresh));
        FlashWorker w(on.link(), rep);
        options.ignoreErrors = true;  // does not override these checks
        FlashOutcome o;
        ASSERT_TRUE(w.startFlash(shippedCatalog(), image(c.file), options, [&](const FlashOutcome& r) { o = r; }));
        ASSERT_TRUE(rep.waitForEnd(kRunEnds));
        w.wait();
        EXPECT_EQ(o.end, FlashOutcome::End::Refused);
        ASSERT_FALSE(rep.boxes().isEmpty());
        EXPECT_TRUE(rep.boxes().last().contains(QString::fromLatin1(c.says))) << rep.boxes().last().toStdString();
        // The log must be empty, not just short: a refusal after the first page would already have
        // destroyed part of the old code.
        const auto pages = on.line().withUnit([&] { return fresh.bootloader().pageLog().size(); });
        EXPECT_EQ(pages, 0u);
        EXPECT_EQ(on.line().withUnit([&] { return fresh.bootloader().state(); }) == sim::Bootloader::State::Ready, false)
            << "no start byte was sent";
    }
}

TEST_F(Reflash, UnplugAtPage100ThenARescueReflashFinishesTheJob)
{
    // Bytes the unit takes before the pages: "v", "tf", "m0", "b3C30" lines and "<".
    sim::LineFaults faults;
    // The commands with their line ends and "<" take 2 + 3 + 3 + 6 + 1 = 15 bytes, and each page
    // takes 3 bytes besides its data. With 128-byte pages the line breaks after 15 + 13100 + 40 =
    // 13155 bytes, 40 bytes into the page after the first hundred. Any further command sent before
    // the pages would make the break come earlier and change the page count expected below.
    faults.unplugAfterReceived = 2 + 3 + 3 + 6 + 1 + 100 * (kController.pageSize + 3) + 40;
    ASSERT_TRUE(unit.connect(controller, faults));
    const HxfImage img = image(hxfText(code, ee));
    FlashOutcome o = flash(img);
    EXPECT_EQ(o.end, FlashOutcome::End::PortLost);
    EXPECT_EQ(o.pagesProgrammed, 100);
    EXPECT_TRUE(o.leftInBootloader);
    ASSERT_FALSE(report.boxes().isEmpty());
    EXPECT_TRUE(report.boxes().last().contains(QStringLiteral("Finish with a rescue re-flash")));

    // The cable again, the jumper fitted; the unit is switched on once the
    // program waits for its bootloader, as a person does after answering Yes.
    // The unplugged line's thread still has the unit until the reconnection.
    unit.line().withUnit([&] {
        controller.options().rescueJumper = true;
        // The program waits 15 s at most, so a prompt repeated after 60 s cannot help it. The run
        // succeeds only if the prompt sent at power-on is caught.
        controller.bootloader().setPromptRepeat(60s);
    });
    // Connecting without faults gives a line that no longer breaks, while the unit keeps its
    // half-written flash.
    ASSERT_TRUE(unit.connect(controller));
    RecordingReport rescue;
    // Only the rescue question is answered with yes. Together with the count of one at the end,
    // this shows that no other question is asked.
    rescue.onQuestion = [](const QString& title) { return title == QStringLiteral("Rescue Re-Flash"); };
    worker = std::make_unique<FlashWorker>(unit.link(), rescue);
    options.rescue = true;
    options.rescueModels = {QStringLiteral("T6B"), QStringLiteral("RV22")};
    ASSERT_TRUE(worker->startFlash(shippedCatalog(), img, options, [&](const FlashOutcome& r) { o = r; }));
    // Must come before the power cycle: a prompt sent while nobody is listening would be lost, and
    // the next one is a minute away.
    ASSERT_TRUE(waitForPromptWait(rescue));
    unit.line().withUnit([&] { controller.requestPowerCycle(); });
    ASSERT_TRUE(rescue.waitForEnd(kRunEnds));
    worker->wait();
    EXPECT_EQ(o.end, FlashOutcome::End::Complete) << o.message.toStdString();
    EXPECT_EQ(unitFlash(kController.applicationBytes()), code);
    EXPECT_EQ(unitEe(), ee);
    EXPECT_EQ(rescue.questions().size(), 1);
}

TEST_F(Reflash, AbortWakesTheBootloaderWaitAtOnce)
{
    // Rescue mode with a unit nobody switches on: the program waits for
    // the prompt (up to 15 s) until ABORT.
    ASSERT_TRUE(unit.connect(controller));
    options.rescue = true;
    options.rescueModels = {QStringLiteral("T6B"), QStringLiteral("RV22")};
    report.onQuestion = [](const QString&) { return true; };
    FlashOutcome o;
    ASSERT_TRUE(worker->startFlash(shippedCatalog(), image(hxfText(code, ee)), options, [&](const FlashOutcome& r) { o = r; }));
    // Aborting earlier would stop the run in some other step and would not test the wait itself.
    ASSERT_TRUE(waitForPromptWait(report));
    const auto abortedAt = std::chrono::steady_clock::now();
    worker->requestAbort();
    ASSERT_TRUE(report.waitForEnd(5s));
    // The wait could go on for 15 s, so ending within 2 s shows that the abort interrupts it
    // rather than being noticed when it runs out.
    EXPECT_LT(std::chrono::steady_clock::now() - abortedAt, 2s);
    worker->wait();
    EXPECT_EQ(o.end, FlashOutcome::End::Aborted);
    // The request to abort is kept on the port, which outlives the run. Left set, it would also
    // stop the next use of the same port.
    EXPECT_FALSE(unit.port().abortRequested()) << "the port works again after the run";
}

TEST_F(Reflash, DataOnlyWritesTheEeWithoutTheBootloader)
{
    ASSERT_TRUE(unit.connect(controller));
    options.dataOnly = true;
    const FlashOutcome o = flash(image(hxfText(QByteArray(), ee)));
    EXPECT_EQ(o.end, FlashOutcome::End::Complete);
    EXPECT_EQ(unitEe(), ee);
    EXPECT_EQ(bootStats().entries, 0u);
    const Commands sent = unit.line().transcript().commandTexts();
    // rfind with position 0 can only match at the start, so this counts the commands that begin
    // with "b", the letter of the bootloader request.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& s) { return s.rfind("b", 0) == 0; }), 0);
}

TEST_F(Reflash, DataOnlyProgramsExactlyTheAddressesTheFileCovers)
{
    // EE records for $100-$1FF only: the rest of the EE stays as it was.
    ASSERT_TRUE(unit.connect(controller));
    const QByteArray before = unitEe();
    QByteArray text = "!EE $100-$1FF\r\n";
    // Sixteen records of 16 bytes each cover the 256 addresses from $100 to $1FF.
    for (int a = 0x100; a < 0x200; a += 16)
        text += formatHxfRecord(QLatin1Char('E'), a, ee.mid(a, 16)).toLatin1() + "\r\n";
    options.dataOnly = true;
    const FlashOutcome o = flash(image(text + "E:00000001FF\r\n"));
    EXPECT_EQ(o.end, FlashOutcome::End::Complete) << o.message.toStdString();
    const QByteArray after = unitEe();
    EXPECT_EQ(after.left(0x100), before.left(0x100));
    EXPECT_EQ(after.mid(0x100, 0x100), ee.mid(0x100, 0x100));
    EXPECT_EQ(after.mid(0x200), before.mid(0x200));
    // Only those addresses were written.
    const Commands sent = unit.line().transcript().commandTexts();
    // One "e" command writes one byte, so 256 addresses must give exactly 256 commands.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c[0] == 'e'; }), 0x100);
    ASSERT_EQ(report.boxes().size(), 1);
    EXPECT_TRUE(report.boxes().first().startsWith(
        QStringLiteral("Flash not programmed: EE only (Data Only).\r\n\r\nEE programming complete (0 errors)")))
        << report.boxes().first().toStdString();
}

TEST_F(Reflash, OnlyEeBytesThatDifferFromTheUnitsEeAfterTheNewCodeStartedAreWritten)
{
    // The unit holds the file's EE but for two bytes; the new firmware
    // changes a third when it first starts, after the code is in.
    QByteArray held = ee;
    // Inverting every bit, like the XOR with a value other than 0 below, gives a different byte
    // whatever the pattern holds, so exactly these addresses differ.
    held[0x10] = char(~held[0x10]);
    held[0x200] = char(held[0x200] ^ 0x21);
    // This byte equals the file's until the new firmware starts. A comparison made before the code
    // went in would count it as unchanged and leave the wrong value in the unit.
    controller.options().eeSetOnFirstStart = {{0x300, uint8_t(ee[0x300] ^ 0x5A)}};
    ASSERT_TRUE(unit.connect(controller));
    unit.line().withUnit([&] { std::copy(held.begin(), held.end(), controller.ee().begin()); });

    const FlashOutcome o = flash(image(hxfText(code, ee)));
    EXPECT_EQ(o.end, FlashOutcome::End::Complete) << o.message.toStdString();
    EXPECT_EQ(unitEe(), ee);
    // Two bytes differed from the start and one was changed by the firmware, so 3 are written and
    // the other 1021 of 1024 are left alone.
    EXPECT_EQ(o.eeBytesWritten, 3);
    EXPECT_EQ(o.eeBytesUnchanged, ee.size() - 3);
    const Commands sent = unit.line().transcript().commandTexts();
    Commands writes;
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(writes), [](const std::string& c) { return c[0] == 'e'; });
    ASSERT_EQ(writes.size(), 3u);
    // Four hex digits after "e" give the address, and the writes come in rising order of address.
    EXPECT_EQ(writes[0].substr(0, 5), "e0010");
    EXPECT_EQ(writes[1].substr(0, 5), "e0200");
    EXPECT_EQ(writes[2].substr(0, 5), "e0300");
    ASSERT_EQ(report.boxes().size(), 1);
    EXPECT_TRUE(report.boxes().first().contains(QStringLiteral(
        "EE programming complete (0 errors)\r\n3 EE byte(s) written, %1 already held the file's value")
                                                    .arg(ee.size() - 3)))
        << report.boxes().first().toStdString();
    EXPECT_EQ(report.lastPercent(), 100);
}

TEST_F(Reflash, TheSummarySaysWhatWasNotProgrammed)
{
    ASSERT_TRUE(unit.connect(controller));
    // Both cases end with the EE untouched but for different reasons, one by option and one by the
    // file, and the summary has to name the right one.
    const struct {
        const char* name;
        bool codeOnly;
        QByteArray eeBytes;
        const char* summary;
    } cases[] = {
        {"code only", true, ee, "Flash programming complete (0 retries).\r\n\r\nEE not programmed: code only"},
        {"a file without EE records", false, QByteArray(),
         "Flash programming complete (0 retries).\r\n\r\nEE not programmed: the file holds no EE data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both runs use the same unit, so the second starts from the one that the first has
        // flashed and rebooted. Only the report and the worker are new.
        RecordingReport rep;
        FlashWorker w(unit.link(), rep);
        options.codeOnly = c.codeOnly;
        // Read again for each case, so the comparison covers that run alone.
        const QByteArray eeBefore = unitEe();
        FlashOutcome o;
        ASSERT_TRUE(w.startFlash(shippedCatalog(), image(hxfText(code, c.eeBytes)), options,
                                 [&](const FlashOutcome& r) { o = r; }));
        ASSERT_TRUE(rep.waitForEnd(kRunEnds));
        w.wait();
        EXPECT_EQ(o.end, FlashOutcome::End::Complete) << o.message.toStdString();
        EXPECT_FALSE(o.eeProgrammed);
        EXPECT_EQ(unitEe(), eeBefore);
        ASSERT_EQ(rep.boxes().size(), 1);
        EXPECT_TRUE(rep.boxes().first().startsWith(QLatin1String(c.summary))) << rep.boxes().first().toStdString();
    }
}

TEST_F(Reflash, AnUnlistedHardwareCodeIsFlashedForTheDeviceItsBootloaderAnnounces)
{
    // Hardware code 3A: no model's "roms" lists it; its bootloader says C32A.
    sim::ControllerOptions unlisted = recent();
    unlisted.hardwareCode = 0x3A;
    // Still above version 16, so the unit enters its bootloader on request and needs no rescue.
    unlisted.version = 0x20;
    sim::Controller other(unlisted);
    LinkOnUnit on;
    ASSERT_TRUE(on.connect(other));
    const FlashOutcome result = flashOn(on, image(hxfText(code, ee)));
    EXPECT_EQ(result.end, FlashOutcome::End::Complete) << result.message.toStdString();
    EXPECT_EQ(result.pagesProgrammed, int(kController.applicationPages));
    // Flash and EE are copied in a single withUnit call, so both belong to the same moment.
    const auto [flashed, eeNow] = on.line().withUnit([&] {
        const auto& f = other.bootloader().flash();
        return std::pair(QByteArray(reinterpret_cast<const char*>(f.data()), code.size()),
                         QByteArray(reinterpret_cast<const char*>(other.ee().data()), ee.size()));
    });
    EXPECT_EQ(flashed, code);
    EXPECT_EQ(eeNow, ee);

    // A device that [FLASH] does not describe: nothing is programmed.
    sim::ControllerOptions unknown = unlisted;
    // Only the announced name changes; the sizes stay those of a working device. The run must not
    // fall back on them when [FLASH] has no entry for the name.
    unknown.device.id = "X99Z";
    sim::Controller stranger(unknown);
    LinkOnUnit other2;
    ASSERT_TRUE(other2.connect(stranger));
    const FlashOutcome refused = flashOn(other2, image(hxfText(code, ee)));
    EXPECT_EQ(refused.end, FlashOutcome::End::Refused);
    EXPECT_TRUE(refused.message.startsWith(QStringLiteral("Nothing was programmed: the bootloader announces device X99Z, "
                                                          "which [FLASH] in WBdata.ini does not describe.")))
        << refused.message.toStdString();
    // The device is known only once the bootloader has announced it, so this refusal comes late,
    // but still before the first page.
    EXPECT_EQ(other2.line().withUnit([&] { return stranger.bootloader().stats().pagesWritten; }), 0u);
}

TEST_F(Reflash, EeBeyondTheUnitsEeIsRefusedBeforeAnythingIsSent)
{
    // A controller's 1024 EE bytes offered to a display (512).
    sim::DisplayOptions o;
    o.version = "5230";
    sim::DisplayUnit display(o);
    LinkOnUnit on;
    ASSERT_TRUE(on.connect(display));
    const std::array<uint8_t, 512> before = on.line().withUnit([&] { return display.ee(); });
    // Kind 1 makes the run treat the unit as a display and measure the file against that device's
    // EE. The file ends at $03FF, while 512 bytes end at $01FF.
    options.unitKind = 1;
    options.dataOnly = true;
    const FlashOutcome result = flashOn(on, image(hxfText(QByteArray(), ee)));
    EXPECT_EQ(result.end, FlashOutcome::End::Refused);
    EXPECT_TRUE(result.message.startsWith(
        QStringLiteral("Nothing was programmed: the file holds EE data up to $03FF, beyond the EE of D16A")))
        << result.message.toStdString();
    // The unit's EE is compared as well as the commands, so a write by any other route would be
    // noticed too.
    EXPECT_EQ(on.line().withUnit([&] { return display.ee(); }), before);
    const Commands sent = on.line().transcript().commandTexts();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c[0] == 'e' || c[0] == 'a'; }),
              0);
}

TEST_F(Reflash, ADisplayUnitIsFlashedThroughItsConfigMode)
{
    sim::DisplayOptions o;
    // Hardware code 52 followed by version 30, in the order the controller's "3C30" also uses.
    o.version = "5230";
    sim::DisplayUnit display(o);
    const sim::FlashDevice device = sim::displayFlashDevice();
    const QByteArray displayCode = patternBytes(int(device.applicationBytes()), 11);
    const QByteArray displayEe = patternBytes(int(device.eeSize), 12);
    LinkOnUnit on;
    ASSERT_TRUE(on.connect(display));
    options.unitKind = 1;  // as "ROM?" found it
    const FlashOutcome result = flashOn(on, image(hxfText(displayCode, displayEe)));
    EXPECT_EQ(result.end, FlashOutcome::End::Complete) << result.message.toStdString();
    EXPECT_EQ(result.pagesProgrammed, int(device.applicationPages));
    // The counts passed are the sizes of the two patterns, so the boot pages stay out of the
    // comparison.
    const auto [flashed, eeNow] = on.line().withUnit([&] {
        const auto& f = display.bootloader().flash();
        return std::pair(QByteArray(reinterpret_cast<const char*>(f.data()), displayCode.size()),
                         QByteArray(reinterpret_cast<const char*>(display.ee().data()), displayEe.size()));
    });
    EXPECT_EQ(flashed, displayCode);
    EXPECT_EQ(eeNow, displayEe);
}

TEST_F(Reflash, RescueTakesTheDeviceOfWhicheverChosenModelTheBootloaderNames)
{
    // A display unit powered up with its jumper repeats its prompt; the
    // General tab's controller comes first among the chosen models.
    sim::DisplayOptions o;
    o.rescue = true;
    sim::DisplayUnit display(o);
    // The repeated prompt stands in for the power cycle of the unplug test: whenever the program
    // starts to listen, the next prompt is at most 200 ms away.
    display.bootloader().setPromptRepeat(200ms);
    const sim::FlashDevice device = sim::displayFlashDevice();
    const QByteArray displayCode = patternBytes(int(device.applicationBytes()), 13);
    LinkOnUnit on;
    ASSERT_TRUE(on.connect(display));
    RecordingReport rep;
    rep.onQuestion = [](const QString&) { return true; };
    FlashWorker w(on.link(), rep);
    options.rescue = true;
    options.codeOnly = true;
    // T6B is a controller and RV22 a display. Taking the first model without asking the bootloader
    // would program for the wrong device.
    options.rescueModels = {QStringLiteral("T6B"), QStringLiteral("RV22")};
    FlashOutcome result;
    ASSERT_TRUE(w.startFlash(shippedCatalog(), image(hxfText(displayCode, QByteArray())), options,
                             [&](const FlashOutcome& r) { result = r; }));
    ASSERT_TRUE(rep.waitForEnd(kRunEnds));
    w.wait();
    EXPECT_EQ(result.end, FlashOutcome::End::Complete) << result.message.toStdString();
    const QByteArray flashed = on.line().withUnit([&] {
        const auto& f = display.bootloader().flash();
        return QByteArray(reinterpret_cast<const char*>(f.data()), displayCode.size());
    });
    EXPECT_EQ(flashed, displayCode);

    // Only the controller chosen: the display's bootloader is refused.
    sim::DisplayUnit other(o);
    other.bootloader().setPromptRepeat(200ms);
    LinkOnUnit on2;
    ASSERT_TRUE(on2.connect(other));
    RecordingReport rep2;
    rep2.onQuestion = [](const QString&) { return true; };
    FlashWorker w2(on2.link(), rep2);
    // With RV22 gone from the list, the announced device belongs to no chosen model. The same file
    // that was accepted above is now refused, and the page log stays empty.
    options.rescueModels = {QStringLiteral("T6B")};
    ASSERT_TRUE(w2.startFlash(shippedCatalog(), image(hxfText(displayCode, QByteArray())), options,
                              [&](const FlashOutcome& r) { result = r; }));
    ASSERT_TRUE(rep2.waitForEnd(kRunEnds));
    w2.wait();
    EXPECT_EQ(result.end, FlashOutcome::End::Refused);
    EXPECT_EQ(on2.line().withUnit([&] { return other.bootloader().pageLog().size(); }), 0u);
}

TEST_F(Reflash, ABootloaderThatNeverPromptsIsWaitedForItsPollsThenClearlyStopped)
{
    controller.bootloader().silencePrompt(true);
    ASSERT_TRUE(unit.connect(controller));
    // 150 polls make up the usual 15 s, or 100 ms each, so this run gives up after about half a
    // second.
    options.promptPolls = 5;  // 150 in use: the same wait, shorter
    const FlashOutcome o = flash(image(hxfText(code, ee)));
    EXPECT_EQ(o.end, FlashOutcome::End::NoPrompt);
    // Keeps only the status texts made of dots alone. The last one has five, one for each poll
    // allowed, so the wait is neither cut short nor extended.
    EXPECT_EQ(report.field(flashfield::kStatus).filter(QRegularExpression(QStringLiteral("^\\.+$"))).last(),
              QStringLiteral("....."));
    ASSERT_FALSE(report.boxes().isEmpty());
    EXPECT_TRUE(report.boxes().last().contains(QStringLiteral("did not answer: nothing was programmed")));
    EXPECT_TRUE(report.boxes().last().contains(QStringLiteral("switch it OFF and ON again")));
    // The unit did enter its bootloader, so the run ended for want of a prompt and not because the
    // request was never sent.
    EXPECT_EQ(bootStats().entries, 1u);
    EXPECT_TRUE(backups().isEmpty()) << "nothing goes on to the EE";
}

TEST_F(Reflash, GetEeCutShortKeepsTheOldFile)
{
    sim::LineFaults faults;
    // At about 15 characters for each EE byte, the line breaks long before the 1024 bytes are
    // through.
    faults.unplugAfterSent = 3000;  // about 200 bytes into the EE
    ASSERT_TRUE(unit.connect(controller, faults));
    const QString path = dir.filePath(kUnitEeFileName);
    QFile old(path);
    // A file from an earlier save is put where the new one would go, so that overwriting it too
    // early would show.
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("!an older save\r\n");
    old.close();
    SaveEeOutcome s;
    ASSERT_TRUE(worker->startGetEe(shippedCatalog(), path, 0, [&](const SaveEeOutcome& r) { s = r; }));
    ASSERT_TRUE(report.waitForEnd(kRunEnds));
    worker->wait();
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.error.contains(QStringLiteral("could not be read"))) << s.error.toStdString();
    EXPECT_TRUE(s.error.contains(QStringLiteral("Nothing was written.")));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The old text must be complete. Opening the target for writing before the whole EE had been
    // read would already have emptied it.
    EXPECT_EQ(old.readAll(), QByteArray("!an older save\r\n"));
}

TEST_F(Reflash, NoCommsStopsBeforeAnything)
{
    sim::LineFaults faults;
    // The unit is connected but its answers never arrive, so the port opens normally and only the
    // first exchange shows that something is wrong.
    faults.silent = true;
    ASSERT_TRUE(unit.connect(controller, faults));
    const FlashOutcome o = flash(image(hxfText(code, ee)));
    EXPECT_EQ(o.end, FlashOutcome::End::NoComms);
    ASSERT_EQ(report.boxes().size(), 1);
    EXPECT_TRUE(report.boxes().first().startsWith(QStringLiteral("No Comms? Check for correct COM Port")));
    // A unit left in its bootloader by a cut-short flash is silent too.
    EXPECT_TRUE(report.boxes().first().contains(QStringLiteral("tick \"Rescue?\"")));
    // Without an answer the unit cannot be identified, and the run must not go as far as asking
    // for the bootloader.
    EXPECT_EQ(bootStats().entries, 0u);
}

TEST_F(Reflash, GetEeSavesTheWholeEeOfEachKindOfUnit)
{
    sim::DisplayUnit display;
    struct Case {
        sim::Unit* unit;
        int kind;
        int bytes;
        const char* model;
    };
    // The sizes are written out here instead of being taken from the simulator, so a wrong EE size
    // on either side makes the test fail.
    const Case cases[] = {{&controller, 0, 1024, "= T6B"}, {&display, 1, 512, "= RV22"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        RecordingReport rep;
        LinkOnUnit on;
        ASSERT_TRUE(on.connect(*c.unit));
        FlashWorker w(on.link(), rep);
        // The kind found by this first run is handed to the EE run below, just as the program
        // passes on what "ROM?" found. A wrong kind would therefore show up in the saved size as
        // well.
        UnitIdentity id;
        ASSERT_TRUE(w.startIdentify(shippedCatalog(), [&](const UnitIdentity& i) { id = i; }));
        ASSERT_TRUE(rep.waitForEnd(kRunEnds));
        w.wait();
        EXPECT_EQ(id.unitKind, c.kind);
        EXPECT_EQ(id.rom.result, QString::fromLatin1(c.model));
        EXPECT_EQ(rep.field(2).last(), QString::fromLatin1(c.model));

        SaveEeOutcome s;
        // A second recording is needed because the first has already seen the end of a run, and
        // its output would be mixed into the line count below.
        RecordingReport rep2;
        FlashWorker w2(on.link(), rep2);
        ASSERT_TRUE(w2.startGetEe(shippedCatalog(), dir.filePath(kUnitEeFileName), id.unitKind, [&](const SaveEeOutcome& r) { s = r; }));
        ASSERT_TRUE(rep2.waitForEnd(kRunEnds));
        w2.wait();
        ASSERT_TRUE(s.ok) << s.error.toStdString();
        EXPECT_EQ(s.bytes, c.bytes);
        HxfImage saved;
        ASSERT_TRUE(readHxfFile(s.path, saved).ok());
        EXPECT_EQ(saved.eeByteCount, c.bytes);
        const QByteArray unitBytes = on.line().withUnit([&] {
            // The EE is read from the concrete unit because the two kinds hold EEs of different
            // sizes.
            if (c.unit == &controller)
                return QByteArray(reinterpret_cast<const char*>(controller.ee().data()), c.bytes);
            return QByteArray(reinterpret_cast<const char*>(display.ee().data()), c.bytes);
        });
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(saved.ee.data()), c.bytes), unitBytes);
        // Each record holds 16 bytes: 1024 bytes give 64 records and 67 lines, 512 bytes give 32
        // records and 35 lines.
        EXPECT_EQ(rep2.output().size(), c.bytes / 16 + 3);  // header, "!", records, end record
    }
}

}  // namespace
