// Every procedure that reads or writes a unit, run as sondeck-cli against
// the virtual units with line faults and against the wrong kind of unit.
// One checker judges each run:
// - exit 0: the unit's memory is exactly what was asked (the memory before,
//   with the procedure's writes) and an output file holds exactly what the
//   unit holds;
// - any other exit: the failure is said on standard error, an output file
//   is left as it was (no half file presented as good) and every byte of
//   the unit is either as before or as asked, nothing else.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "link/hxf_file.h"
#include "sim/controller.h"
#include "sim/display_unit.h"
#include "sim/pty_transport.h"
#include "tests/cli/cli_run.h"
#include "tests/flash/flash_test_support.h"
#include "tests/support/test_support.h"

using namespace sondeck;
using namespace std::chrono_literals;

namespace {

constexpr auto kEnds = 120s;
const QByteArray kOldOutput = "old file\r\n";

enum class Kind { Controller, Display };
constexpr int kAnyFailure = -1;

// A unit's memory as one block: the controller's EE, registers and code,
// or the display's EE and code.
using Memory = std::vector<uint8_t>;
constexpr std::size_t kControllerEe = 1024;
constexpr std::size_t kRegisters = 256;
constexpr std::size_t kRegisterBase = kControllerEe;
constexpr std::size_t kControllerFlash = kRegisterBase + kRegisters;
constexpr std::size_t kDisplayEe = 512;
constexpr int kTableAddress = 0x7A;  // Voltrak in the shipped data file
constexpr int kCalRegister = 0x3B;

// What a procedure may change: index into Memory -> the byte asked for;
// `free` bytes may take any value (the Cal. Value a calibration tunes).
struct Effect {
    std::map<std::size_t, uint8_t> writes;
    std::vector<std::size_t> free;
    // Bytes that a failed run may leave in another state it reports
    // (registers 3 and 4 in calibration mode): index -> that value.
    std::map<std::size_t, uint8_t> reportedOnFailure;
};

struct Procedure {
    const char* name;
    Kind kind;
    // The arguments after --workdir and --port; files go to `dir`.
    std::function<std::vector<std::string>(const QDir& dir)> args;
    // The output file the procedure writes, relative to the folder ("" none).
    const char* output;
    std::function<Effect()> effect;
    // How an output file must mirror the unit (compared on success).
    std::function<void(const QString& path, const Memory& unit)> checkOutput;
    // On the other kind of unit: the exit status it must end with (0: not
    // tried: a command file or Get EE is for any unit; kAnyFailure: a
    // re-flash, refused by the file's fit or the firmware's age), and other
    // arguments when the file decides (an image that does not fit the unit).
    int wrongKindExit = 1;
    std::function<std::vector<std::string>(const QDir& dir)> wrongKindArgs = nullptr;
    // Thousands of exchanges (a whole EE read twice): only the sparser
    // faults, so that every time-out a fault causes keeps the run short.
    bool large = false;
};

void PrintTo(const Procedure& p, std::ostream* os)
{
    *os << p.name;
}

// --- fixtures on disk -----------------------------------------------------------------------------

std::string put(const QDir& dir, const char* name, const QByteArray& content)
{
    QFile f(dir.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return f.fileName().toStdString();
}

// The new table: 65 counts.
int newCount(int i)
{
    return 4095 - 60 * i;
}

QByteArray newTableIpx()
{
    QByteArray text = "!fault matrix table\r\n";
    for (int i = 0; i < 65; ++i)
        text += QByteArray::number(newCount(i)) + "\r\n";
    return text;
}

uint8_t eeHiByte(int a)
{
    return uint8_t((a * 5 + 0x21) & 0xFF);
}

QByteArray eeHiFile()
{
    QByteArray ee(0x100, '\0');
    for (int i = 0; i < 0x100; ++i)
        ee[i] = char(eeHiByte(0x100 + i));
    QByteArray text = "!EE $100-$1FF only\r\n";
    for (int a = 0; a < 0x100; a += 16)
        text += formatHxfRecord(QLatin1Char('E'), 0x100 + a, ee.mid(a, 16)).toLatin1() + "\r\n";
    return text + "E:00000001FF\r\n";
}

uint8_t codeByte(int a)
{
    return uint8_t((a * 13 + 7) & 0xFF);
}

constexpr int kCodeBytes = 20 * 128;
constexpr int kApplicationBytes = 240 * 128;  // C32A

// Code for the controller's first 20 pages; with `full` it reaches past the
// display's application pages (a controller image).
QByteArray codeFile(bool full)
{
    QByteArray code(full ? 200 * 128 : kCodeBytes, '\0');
    for (int a = 0; a < code.size(); ++a)
        code[a] = char(codeByte(a));
    return test::hxfText(code, QByteArray());
}

uint8_t displayNewByte(int a)
{
    return uint8_t((a * 3 + 0x11) & 0xFF);
}

QByteArray displaySavFile()
{
    QByteArray ee(int(kDisplayEe), '\0');
    for (int a = 0; a < ee.size(); ++a)
        ee[a] = char(displayNewByte(a));
    return buildEeHxfText(QStringLiteral("!Saved 2026 Dec 17 9:00"), ee);
}

QByteArray commandFile()
{
    return "v\r\n#table w 200 1234|5678|101\r\n";
}

// --- output checks ---------------------------------------------------------------------------------

void hxfEeMirrors(const QString& path, const Memory& unit, std::size_t size)
{
    auto image = std::make_unique<HxfImage>();
    const HxfReadResult r = readHxfFile(path, *image);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(image->eeByteCount, qint64(size));
    for (std::size_t a = 0; a < size; ++a)
        ASSERT_EQ(image->ee[a], unit[a]) << "EE $" << std::hex << a;
}

void ipxMirrorsTable(const QString& path, const Memory& unit)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<int> counts;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QByteArray t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith('!'))
            counts.push_back(t.toInt());
    }
    ASSERT_EQ(counts.size(), 65u);
    for (int i = 0; i < 65; ++i)
        ASSERT_EQ(counts[size_t(i)], unit[kTableAddress + 2 * i] + 256 * unit[kTableAddress + 2 * i + 1]) << i;
}

// --- the procedures ------------------------------------------------------------------------------

std::vector<Procedure> procedures()
{
    const auto none = [] { return Effect{}; };
    return {
        {"get_ee", Kind::Controller, [](const QDir& d) {
             return std::vector<std::string>{"get-ee", d.filePath(QStringLiteral("out.hxf")).toStdString()};
         },
         "out.hxf", none, [](const QString& p, const Memory& m) { hxfEeMirrors(p, m, kControllerEe); }, 0, nullptr,
         true},
        {"table_read", Kind::Controller, [](const QDir& d) {
             return std::vector<std::string>{"table", "read", "Voltrak", d.filePath(QStringLiteral("out.ipx")).toStdString()};
         },
         "out.ipx", none, ipxMirrorsTable},
        {"table_write", Kind::Controller, [](const QDir& d) {
             return std::vector<std::string>{"table", "write", "Voltrak", put(d, "in.ipx", newTableIpx())};
         },
         "", [] {
             Effect e;
             for (int i = 0; i < 65; ++i) {
                 e.writes[kTableAddress + 2 * i] = uint8_t(newCount(i) & 0xFF);
                 e.writes[kTableAddress + 2 * i + 1] = uint8_t(newCount(i) >> 8);
             }
             return e;
         }, nullptr},
        // Data Only: exactly $100-$1FF, after a backup of the whole EE.
        {"flash_data_only", Kind::Controller, [](const QDir& d) {
             return std::vector<std::string>{"flash", "--data-only", "--yes", put(d, "ee_hi.hxf", eeHiFile())};
         },
         "", [] {
             Effect e;
             for (int a = 0x100; a < 0x200; ++a)
                 e.writes[size_t(a)] = eeHiByte(a);
             return e;
         }, nullptr, kAnyFailure, [](const QDir& d) {
             // A controller's 1024 EE bytes into a display's 512.
             QByteArray ee(1024, '\x5A');
             return std::vector<std::string>{"flash", "--data-only", "--yes",
                                             put(d, "ee_all.hxf", test::hxfText(QByteArray(), ee))};
         }, true},
        {"flash_code_only", Kind::Controller, [](const QDir& d) {
             return std::vector<std::string>{"flash", "--code-only", "--yes", put(d, "fw.hxf", codeFile(false))};
         },
         "", [] {
             Effect e;
             // The whole application area: the file's code, zeros after it.
             for (int a = 0; a < kApplicationBytes; ++a)
                 e.writes[kControllerFlash + size_t(a)] = a < kCodeBytes ? codeByte(a) : 0;
             return e;
         }, nullptr, kAnyFailure, [](const QDir& d) {
             return std::vector<std::string>{"flash", "--code-only", "--yes", put(d, "fw_full.hxf", codeFile(true))};
         }},
        {"calibrate", Kind::Controller, [](const QDir&) {
             return std::vector<std::string>{"calibrate", "--auto", "--seconds", "2"};
         },
         "", [] {
             Effect e;
             e.free = {kRegisterBase + kCalRegister, kRegisterBase + kCalRegister + 1};
             e.reportedOnFailure = {{kRegisterBase + 3, 0x82}, {kRegisterBase + 4, 0x01}};
             return e;
         }, nullptr},
        {"command_file_table", Kind::Controller, [](const QDir& d) {
             return std::vector<std::string>{"run", "--yes", put(d, "t.ccf", commandFile())};
         },
         "", [] {
             Effect e;
             // #table w 200: $1234, $5678, $0101, low byte first.
             const uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56, 0x01, 0x01};
             for (int i = 0; i < 6; ++i)
                 e.writes[size_t(0x200 + i)] = bytes[i];
             return e;
         }, nullptr, 0},
        {"display_read", Kind::Display, [](const QDir& d) {
             return std::vector<std::string>{"display", "read", d.filePath(QStringLiteral("out.sav.hxf")).toStdString()};
         },
         "out.sav.hxf", none, [](const QString& p, const Memory& m) { hxfEeMirrors(p, m, kDisplayEe); }, 1, nullptr,
         true},
        {"display_write", Kind::Display, [](const QDir& d) {
             return std::vector<std::string>{"display", "write", put(d, "in.sav.hxf", displaySavFile())};
         },
         "", [] {
             Effect e;
             for (int a = 0; a <= 0xFB; ++a)
                 e.writes[size_t(a)] = displayNewByte(a);
             return e;
         }, nullptr},
        {"display_test", Kind::Display, [](const QDir& d) {
             return std::vector<std::string>{"display", "test", put(d, "in.sav.hxf", displaySavFile())};
         },
         "", [] {
             Effect e;
             for (int a = 0; a <= 0xFB; ++a)
                 e.writes[size_t(a)] = displayNewByte(a);
             return e;
         }, nullptr, 1, nullptr, true},
        // The frames start with s03e1 (register 3); the recording is a new
        // file, never over another.
        {"record", Kind::Controller, [](const QDir& d) {
             return std::vector<std::string>{"record", "--seconds", "2", d.filePath(QStringLiteral("r.sdrec")).toStdString()};
         },
         "", [] {
             Effect e;
             e.writes[kRegisterBase + 3] = 0xE1;
             return e;
         }, nullptr},
        // 9.77 x 512 = 5002 = $138A in $24/$25; nothing else.
        {"display_settings", Kind::Display, [](const QDir&) {
             return std::vector<std::string>{"display-settings", "--afr", "9.77"};
         },
         "", [] {
             Effect e;
             e.writes[0x24] = 0x8A;
             e.writes[0x25] = 0x13;
             return e;
         }, nullptr},
    };
}

struct Fault {
    std::string name;
    sim::LineFaults line;
    bool dense = false;  // too many time-outs for the large procedures
};

std::vector<Fault> faults()
{
    std::vector<Fault> out;
    out.push_back({"clean", {}});
    // Masks that keep most spoilt digits hexadecimal ("3" -> "2", "3" -> "7").
    for (const auto& [n, mask, dense] : {std::tuple{31u, 0x01, true}, std::tuple{211u, 0x04, false},
                                         std::tuple{503u, 0x01, false}}) {
        sim::LineFaults f;
        f.corruptEvery = n;
        f.corruptMask = uint8_t(mask);
        out.push_back({"corrupt every " + std::to_string(n), f, dense});
    }
    {
        sim::LineFaults f;
        f.dropEvery = 307;
        out.push_back({"drop every 307", f});
    }
    {
        sim::LineFaults f;
        f.replyDelay = 2500ms;
        out.push_back({"delay past the time-out", f});
    }
    {
        sim::LineFaults f;
        f.unplugAfterSent = 400;
        out.push_back({"unplug", f});
    }
    {
        sim::LineFaults f;
        f.silent = true;
        out.push_back({"silent", f});
    }
    return out;
}

// --- the runner ------------------------------------------------------------------------------------

class FaultMatrix : public ::testing::TestWithParam<Procedure> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char* name : {"WBdata.ini", "dConf.ini"})
            ASSERT_TRUE(QFile::copy(test::dataDir() + QLatin1Char('/') + QLatin1String(name),
                                    dir.filePath(QLatin1String(name))));
    }

    // A fresh unit of `kind` with known memory, on a line with `faults`.
    void startUnit(Kind kind, const sim::LineFaults& faults)
    {
        if (line)
            line->stop();
        line.reset();
        sim::Unit* unit = nullptr;
        if (kind == Kind::Controller) {
            sim::ControllerOptions o;
            o.version = 0x30;  // flashes the normal way
            controller = std::make_unique<sim::Controller>(o);
            for (std::size_t a = 0; a < kControllerEe; ++a)
                controller->ee()[a] = uint8_t((a * 7 + 3) & 0xFF);
            for (int i = 0; i < 65; ++i) {
                controller->ee()[size_t(kTableAddress + 2 * i)] = uint8_t((i * 50) & 0xFF);
                controller->ee()[size_t(kTableAddress + 2 * i + 1)] = uint8_t((i * 50) >> 8);
            }
            unit = controller.get();
        } else {
            display = std::make_unique<sim::DisplayUnit>();
            display->ee() = sim::defaultDisplayEe();
            unit = display.get();
        }
        sim::TransportOptions options;
        options.faults = faults;
        test::startUnitLine(line, *unit, options);
        kind_ = kind;
    }

    Memory memory()
    {
        return line->withUnit([&] {
            Memory m;
            if (kind_ == Kind::Controller) {
                const auto ee = controller->ee();
                m.assign(ee.begin(), ee.end());
                m.insert(m.end(), controller->registers().begin(), controller->registers().end());
                const auto& flash = controller->bootloader().flash();
                m.insert(m.end(), flash.begin(), flash.end());
            } else {
                m.assign(display->ee().begin(), display->ee().end());
                const auto& flash = display->bootloader().flash();
                m.insert(m.end(), flash.begin(), flash.end());
            }
            return m;
        });
    }

    test::CliResult run(const Procedure& p, bool rightKind)
    {
        std::vector<std::string> args =
            !rightKind && p.wrongKindArgs ? p.wrongKindArgs(QDir(dir.path())) : p.args(QDir(dir.path()));
        args.insert(args.begin(), {"--workdir", dir.path().toStdString(), "--port", line->slavePath()});
        return test::runCli(args, kEnds);
    }

    // One run of `p` with `faults` on a unit of `kind`, judged.
    void check(const Procedure& p, const char* faultName, const sim::LineFaults& faults, Kind kind)
    {
        SCOPED_TRACE(std::string(p.name) + " / " + faultName);
        startUnit(kind, faults);
        const QString output = *p.output ? dir.filePath(QLatin1String(p.output)) : QString();
        if (!output.isEmpty()) {
            QFile f(output);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(kOldOutput);
        }
        const bool rightKind = kind == p.kind;
        const Memory before = memory();
        const test::CliResult r = run(p, rightKind);
        const Memory after = memory();
        ++runs;

        // A wrong kind of unit is always refused; a clean line always works.
        const Effect effect = rightKind ? p.effect() : Effect{};
        ASSERT_NE(r.status, -1) << "did not end; stderr: " << r.err;
        if (!rightKind && p.wrongKindExit == kAnyFailure) {
            EXPECT_NE(r.status, 0) << r.err;
        } else if (!rightKind) {
            EXPECT_EQ(r.status, p.wrongKindExit) << r.err;
            EXPECT_NE(r.err.find("othing was"), std::string::npos) << r.err;
        }
        if (rightKind && faults.corruptEvery == 0 && faults.dropEvery == 0 && !faults.silent &&
            faults.replyDelay.count() == 0 && !faults.unplugAfterSent) {
            EXPECT_EQ(r.status, 0) << r.err;
        }
        if (r.status == 0) {
            ++succeeded;
            Memory expected = before;
            for (const auto& [at, value] : effect.writes)
                expected[at] = value;
            for (std::size_t at : effect.free)
                expected[at] = after[at];
            for (std::size_t at = 0; at < after.size(); ++at)
                ASSERT_EQ(int(after[at]), int(expected[at])) << "byte " << at << " after a run that said it was done\n"
                                                             << r.err;
            if (p.checkOutput)
                p.checkOutput(output, after);
        } else {
            EXPECT_FALSE(r.err.empty()) << "a failure must be said";
            for (std::size_t at = 0; at < after.size(); ++at) {
                if (after[at] == before[at] || std::count(effect.free.begin(), effect.free.end(), at))
                    continue;
                const auto asked = effect.writes.find(at);
                const auto reported = effect.reportedOnFailure.find(at);
                const bool allowed = (asked != effect.writes.end() && asked->second == after[at]) ||
                                     (reported != effect.reportedOnFailure.end() && reported->second == after[at] &&
                                      r.err.find("could not be restored") != std::string::npos);
                ASSERT_TRUE(allowed) << "byte " << at << " changed to " << int(after[at]) << " (was "
                                     << int(before[at]) << ") by a failed run\n"
                                     << r.err;
            }
            if (!output.isEmpty()) {
                QFile f(output);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_EQ(f.readAll(), kOldOutput) << "the output file was replaced by a failed run";
            }
        }
        // A backup taken by a flash holds the EE the unit had before.
        for (const QString& backup : QDir(dir.path()).entryList({QStringLiteral("EE-backup-*.hxf")})) {
            hxfEeMirrors(dir.filePath(backup), before, kControllerEe);
            QFile::remove(dir.filePath(backup));
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<sim::Controller> controller;
    std::unique_ptr<sim::DisplayUnit> display;
    std::unique_ptr<sim::PtyTransport> line;
    Kind kind_ = Kind::Controller;
    int runs = 0;
    int succeeded = 0;
};

TEST_P(FaultMatrix, EveryRunIsExactOrFailsSayingSoAndTouchesNothingElse)
{
    const Procedure& p = GetParam();
    for (const Fault& f : faults()) {
        if (p.large && f.dense)
            continue;
        const auto start = std::chrono::steady_clock::now();
        check(p, f.name.c_str(), f.line, p.kind);
        std::printf("  %s / %s: %.1f s\n", p.name, f.name.c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The other kind of unit, on a clean line.
    if (p.wrongKindExit != 0)
        check(p, "wrong kind of unit", {}, p.kind == Kind::Controller ? Kind::Display : Kind::Controller);
    // On a clean line every procedure does its work.
    EXPECT_GE(succeeded, 1);
    std::printf("%s: %d runs, %d done, %d refused or failed cleanly\n", p.name, runs, succeeded, runs - succeeded);
}

INSTANTIATE_TEST_SUITE_P(Procedures, FaultMatrix, ::testing::ValuesIn(procedures()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
