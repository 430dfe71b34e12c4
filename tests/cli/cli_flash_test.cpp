// sondeck-cli's re-flash and calibration verbs as a person runs them: a
// process of its own on the virtual controller's pseudo-terminal, the shipped
// data file in its working folder.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "link/hxf_file.h"
#include "sim/controller.h"
#include "sim/display_unit.h"
#include "sim/firmware_image.h"
#include "sim/pty_transport.h"
#include "tests/flash/flash_test_support.h"
#include "tests/cli/cli_run.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

using namespace sondeck;
using namespace std::chrono_literals;
using sondeck::test::ChildProcess;

namespace {

// Runs the identify, flash, get-ee and calibrate verbs against simulated units and compares the
// units' memory with the files and values involved. The CliFlash tests share a fixture whose
// controller accepts a flash; file() writes an input into the working folder and onPort() runs the
// tool on the unit's port. The ShippedFirmware tests build their own units, since they need a
// display or a controller with other firmware. Unit memory is read through withUnit() and copied
// out before it is compared. The limit below is the longest a run may take.
constexpr auto kEnds = 60s;

using Result = test::CliResult;

class CliFlash : public ::testing::Test {
protected:
    // The data file has to be in the working folder before the tool runs, as onPort() names that
    // folder with --workdir. Googletest builds a new fixture for each test, so no test sees
    // another's flash or EE.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFile::copy(test::dataDir() + QStringLiteral("/WBdata.ini"), dir.filePath(QStringLiteral("WBdata.ini"))));
        test::startUnitLine(line, controller);
    }
    void TearDown() override { line->stop(); }

    // The QFile destructor closes and flushes the file on return, so the content is complete
    // before the tool opens it. EXPECT is used because googletest's ASSERT macros need a function
    // that returns void.
    std::string file(const char* name, const QByteArray& content)
    {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName().toStdString();
    }
    Result onPort(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--workdir", dir.path().toStdString(), "--port", line->slavePath()});
        return test::runCli(args, kEnds);
    }
    QByteArray unitEe()
    {
        return line->withUnit([&] {
            const auto e = controller.ee();
            // This QByteArray constructor makes a deep copy, so the result does not point into the
            // unit once withUnit() has returned.
            return QByteArray(reinterpret_cast<const char*>(e.data()), qsizetype(e.size()));
        });
    }

    QTemporaryDir dir;
    sim::Controller controller{test::flashableController()};
    // Must stay below controller: members are destroyed in reverse order, so the line goes before
    // the unit it serves.
    std::unique_ptr<sim::PtyTransport> line;
};

TEST_F(CliFlash, IdentifyNamesModelAndDevice)
{
    const Result r = onPort({"identify"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Firmware: 3C30\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Model: T6B\n"), std::string::npos) << r.out;
    // $8000 is 32768 bytes, which over 240 + 16 = 256 pages makes 128 bytes a page.
    EXPECT_NE(r.out.find("Flash device: C32A, Flash size = $8000 (240 pages + 16 boot pages)"), std::string::npos) << r.out;
}

TEST_F(CliFlash, FlashProgramsTheUnitAndShowsProgress)
{
    const sim::FlashDevice device = sim::controllerFlashDevice();
    const QByteArray code = test::patternBytes(int(device.applicationBytes()), 5);
    const QByteArray ee = test::patternBytes(int(device.eeSize), 6);
    const Result r = onPort({"flash", file("fw.hxf", test::hxfText(code, ee))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("pages 240/240, 100%, 0 s left"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("EE programming complete (0 errors)"), std::string::npos) << r.err;
    const QByteArray flashed = line->withUnit([&] {
        const auto& f = controller.bootloader().flash();
        // Only as many bytes as the image carries are taken, so flash beyond the application bytes
        // is not compared.
        return QByteArray(reinterpret_cast<const char*>(f.data()), code.size());
    });
    EXPECT_EQ(flashed, code);
    EXPECT_EQ(unitEe(), ee);
}

// The example images in data/examples are what sondeck-sim makes, and they
// flash the normal way onto the virtual units as sondeck-sim starts them.
TEST(ShippedFirmware, ExamplesFlashOntoTheVirtualUnits)
{
    const struct {
        sim::FirmwareFor unit;
        const char* file;
    } cases[] = {
        {sim::FirmwareFor::Controller, "virtual-controller.hxf"},
        {sim::FirmwareFor::Display, "virtual-display.hxf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QStringLiteral(SONDECK_EXAMPLES_DIR "/") + QLatin1String(c.file);
        QFile shipped(path);
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        // An exact comparison, so a change to the generator fails here until the example file is
        // made again.
        EXPECT_EQ(shipped.readAll().toStdString(), sim::exampleFirmwareHxf(c.unit))
            << "made again with: sondeck-sim firmware ... " << c.file;
        HxfImage image;
        ASSERT_TRUE(readHxfFile(path, image).ok());

        QTemporaryDir dir;
        ASSERT_TRUE(QFile::copy(test::dataDir() + QStringLiteral("/WBdata.ini"), dir.filePath(QStringLiteral("WBdata.ini"))));
        const bool controller = c.unit == sim::FirmwareFor::Controller;
        sim::ControllerOptions co;
        // Keeps the low byte of the version read as hex: a text such as 3C30 parses to 0x3C30 and
        // leaves 0x30.
        co.version = static_cast<uint8_t>(std::stoul(sim::kDefaultControllerVersion, nullptr, 16) & 0xFF);
        sim::DisplayOptions dopt;
        dopt.version = sim::kDefaultDisplayVersion;
        sim::Controller controllerUnit(co);
        sim::DisplayUnit displayUnit(dopt);
        // Both units are built but only this one is put on the line. The cast gives the
        // conditional a common type, since neither unit class converts to the other.
        sim::Unit& unit = controller ? static_cast<sim::Unit&>(controllerUnit) : displayUnit;
        std::unique_ptr<sim::PtyTransport> line;
        test::startUnitLine(line, unit);

        const test::CliResult r = test::runCli(
            {"--workdir", dir.path().toStdString(), "--port", line->slavePath(), "flash", path.toStdString()}, kEnds);
        EXPECT_EQ(r.status, 0) << r.err;
        const sim::Bootloader& boot = controller ? controllerUnit.bootloader() : displayUnit.bootloader();
        const std::size_t codeBytes = boot.device().applicationBytes();
        const auto [flash, ee] = line->withUnit([&] {
            // Both branches become spans because a conditional needs one type, and the two units'
            // EE differ in size (1024 and 512 bytes).
            const auto e = controller ? std::span<const uint8_t>(controllerUnit.ee())
                                      : std::span<const uint8_t>(displayUnit.ee());
            return std::pair{std::vector<uint8_t>(boot.flash().begin(), boot.flash().begin() + long(codeBytes)),
                             std::vector<uint8_t>(e.begin(), e.end())};
        });
        // This form of std::equal takes its length from the first range alone, so the image must
        // hold at least as many bytes as were copied from the unit. The same goes for the EE
        // below.
        EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.flash.begin())) << "code pages as in the file";
        EXPECT_TRUE(std::equal(ee.begin(), ee.end(), image.ee.begin())) << "EE as in the file";
        // Stops the line while the units, which are local to this pass of the loop, still exist.
        line->stop();
    }
}

// Firmware too old to enter its bootloader on request: nothing is sent
// beyond the version query, and the message says how to rescue it.
TEST(ShippedFirmware, OldFirmwareIsRefusedWithHowToRescueIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(test::dataDir() + QStringLiteral("/WBdata.ini"), dir.filePath(QStringLiteral("WBdata.ini"))));
    // Default options rather than flashableController(), which reports 3C30; that is why this test
    // does not use the CliFlash fixture.
    sim::Controller unit;  // 3C12
    std::unique_ptr<sim::PtyTransport> line;
    test::startUnitLine(line, unit);
    const std::string path = SONDECK_EXAMPLES_DIR "/virtual-controller.hxf";
    const test::CliResult r =
        test::runCli({"--workdir", dir.path().toStdString(), "--port", line->slavePath(), "flash", path}, kEnds);
    // Status 1, not 2: the file is good and it is the unit that cannot take it.
    EXPECT_EQ(r.status, 1) << r.err;
    for (const char* says : {"You must perform a Rescue Re-Flash", "This unit reports 3C12. Nothing was programmed.",
                             "rescue jumper", "sondeck-cli flash --rescue FILE"})
        EXPECT_NE(r.err.find(says), std::string::npos) << says << "\n" << r.err;
    EXPECT_EQ(line->withUnit([&] { return unit.bootloader().stats().pagesWritten; }), 0u);
    line->stop();
}

TEST_F(CliFlash, FilesThatCannotBeProgrammedSendNothing)
{
    const QByteArray code = test::patternBytes(256, 7);
    QByteArray badSum = test::hxfText(code, QByteArray());
    // In C:10AAAATTDD... offset 12 is the first digit of the second data byte. Whatever digit is
    // there, the swap changes it, and the record's checksum is left as it was, so the sum no
    // longer fits.
    badSum[badSum.indexOf("C:10") + 12] = badSum[badSum.indexOf("C:10") + 12] == '0' ? '1' : '0';
    const struct {
        const char* name;
        QByteArray content;
        const char* says;
    } cases[] = {
        {"empty.hxf", QByteArray(), "holds no code and no EE data"},
        {"ee-only.hxf", test::hxfText(QByteArray(), code), "holds no code"},
        {"sum.hxf", badSum, "Checksum error @ line 3"},
        {"plain.hex", ":10000000000102030405060708090A0B0C0D0E0F78\r\n", "Bad Hex data format @ line 1"},
        {"big.hxf", "C:10800000000102030405060708090A0B0C0D0E0FF8\r\n", "Record outside the flash image @ line 1"},
        {"truncated.hxf", "C:1000000000010203\r\n", "Bad Hex data format @ line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = onPort({"flash", file(c.name, c.content)});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Checked once after the loop, so it covers all the cases together.
    EXPECT_TRUE(line->transcript().commandTexts().empty()) << "nothing was sent to the unit";
}

TEST_F(CliFlash, GetEeWritesTheUnitsEe)
{
    const Result r = onPort({"get-ee", dir.filePath(QStringLiteral("backup.hxf")).toStdString()});
    EXPECT_EQ(r.status, 0) << r.err;
    HxfImage saved;
    ASSERT_TRUE(readHxfFile(dir.filePath(QStringLiteral("backup.hxf")), saved).ok());
    // QByteArray equality includes the length, so this also requires the unit's EE to be exactly
    // 1024 bytes.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(saved.ee.data()), 1024), unitEe());
    // The file holds the records; standard output only the summary.
    EXPECT_EQ(r.out.find("E:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out, "Wrote 1024 bytes of EE to " + dir.filePath(QStringLiteral("backup.hxf")).toStdString() + "\n");
}

TEST_F(CliFlash, CalibrateAutoWriteTunesAndWritesTheValue)
{
    const Result r = onPort({"calibrate", "--auto", "--write", "--seconds", "20"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Position 0, not just found: the first pass must be the first thing on standard output.
    EXPECT_EQ(r.out.find("pass 1: Ipx 8092, Cal. Value 4950\n"), 0u) << r.out;
    EXPECT_NE(r.out.find("written\n"), std::string::npos) << r.out;
    const int permanent = line->withUnit([&] {
        const auto& p = controller.permanentRegisters();
        // Low byte first: 5000 is 0x1388, so 0x3B holds 0x88 (136) and 0x3C holds 0x13 (19), and
        // 136 + 256 * 19 = 5000. Reading the permanent registers shows that the value was stored,
        // not merely tried.
        return p[0x3B] + 256 * p[0x3C];
    });
    // Accepts 4999 to 5001.
    EXPECT_LE(std::abs(permanent - 5000), 1);
}

TEST_F(CliFlash, CtrlCEndsACalibrationWithRegisters3And4PutBack)
{
    line->withUnit([&] {
        // Two different values, neither of them the 0x82 of calibration mode, so registers left
        // unrestored or swapped would show up at the end.
        controller.registers()[3] = 0x11;
        controller.registers()[4] = 0x22;
        controller.makePermanent();
    });
    ChildProcess child(SONDECK_CLI_TOOL, {"--workdir", dir.path().toStdString(), "--port", line->slavePath(),
                                          "calibrate", "--seconds", "60"});
    ASSERT_TRUE(child.started());
    // Waiting for the first pass makes sure calibration is under way. A signal sent earlier could
    // end the tool before it touched the registers, and the check that they are put back would
    // prove nothing.
    EXPECT_EQ(child.firstLine(kEnds).rfind("pass 1: Ipx ", 0), 0u);
    EXPECT_EQ(line->withUnit([&] { return int(controller.registers()[3]); }), 0x82) << "in calibration mode";
    child.signal(SIGINT);
    EXPECT_EQ(child.waitExit(kEnds), 3);
    const auto regs = line->withUnit([&] { return std::pair<int, int>(controller.registers()[3], controller.registers()[4]); });
    EXPECT_EQ(regs, std::make_pair(0x11, 0x22));
}

}  // namespace
