// Every file Sondeck writes, on a full disk and with a write that fails
// midway. A file-size limit (RLIMIT_FSIZE) makes the system refuse a write
// past it as a full disk does. Each writer runs as a user runs it: the CLI
// verb against a virtual unit, the window's own action, the first start.
// It runs first with room, which gives the size of its file, then with no
// room and with room for half of that file. A write that fails must:
// - be reported as a failure, in a message that names the file and says
//   what was done and what was not;
// - leave every file that was there before as it was (an older file of the
//   same name above all);
// - leave no new file that could pass for the output: no temporary file, no
//   half file. A log or a recording is a new file beside older ones, cut
//   back to its last whole row or record, and its message says it stopped;
// - change nothing on the unit (EE and code) it was not asked to.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "app/general_tab.h"
#include "frames/recording.h"
#include "settings/work_folder.h"
#include "sim/controller.h"
#include "sim/display_unit.h"
#include "sim/pty_transport.h"
#include "tests/cli/cli_run.h"
#include "tests/flash/flash_test_support.h"
#include "tests/support/app_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"

using namespace sondeck;
using namespace std::chrono_literals;

namespace {

const QByteArray kOlder = "older file of this name\r\n";

enum class Unit { None, Controller, Display };

// The folder a writer works in, with copies of the shipped data files, and
// the unit it talks to.
class Place {
public:
    explicit Place(Unit unit)
    {
        EXPECT_TRUE(dir_.isValid());
        for (const char* name : {"WBdata.ini", "dConf.ini"})
            EXPECT_TRUE(QFile::copy(test::dataDir() + QLatin1Char('/') + QLatin1String(name), path(name)));
        if (unit == Unit::Controller) {
            controller_ = std::make_unique<sim::Controller>(test::flashableController());
            for (std::size_t a = 0; a < controller_->ee().size(); ++a)
                controller_->ee()[a] = uint8_t((a * 7 + 3) & 0xFF);
            test::startUnitLine(line_, *controller_);
        } else if (unit == Unit::Display) {
            display_ = std::make_unique<sim::DisplayUnit>();
            display_->ee() = sim::defaultDisplayEe();
            test::startUnitLine(line_, *display_);
        }
    }

    QString folder() const { return dir_.path(); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString path(const char* name) const { return path(QString::fromLatin1(name)); }
    std::string port() const { return line_ ? line_->slavePath() : std::string(); }

    void put(const QString& name, const QByteArray& content) const
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }

    // Every file under the folder, by its path relative to it.
    std::map<QString, QByteArray> files() const
    {
        std::map<QString, QByteArray> all;
        QDirIterator it(folder(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QFile f(file);
            all[QDir(folder()).relativeFilePath(file)] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?");
        }
        return all;
    }

    // The unit's EE and code, as one block.
    QByteArray memory() const
    {
        if (!line_)
            return {};
        return line_->withUnit([&] {
            QByteArray m;
            if (controller_) {
                const auto ee = controller_->ee();
                m.append(reinterpret_cast<const char*>(ee.data()), qsizetype(ee.size()));
                const auto& code = controller_->bootloader().flash();
                m.append(reinterpret_cast<const char*>(code.data()), qsizetype(code.size()));
            } else {
                m.append(reinterpret_cast<const char*>(display_->ee().data()), qsizetype(display_->ee().size()));
                const auto& code = display_->bootloader().flash();
                m.append(reinterpret_cast<const char*>(code.data()), qsizetype(code.size()));
            }
            return m;
        });
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<sim::Controller> controller_;
    std::unique_ptr<sim::DisplayUnit> display_;
    std::unique_ptr<sim::PtyTransport> line_;
};

struct Outcome {
    bool ok = false;
    QString message;  // everything the writer said
};

// The port's lock file (under 150 bytes: the process, program and machine)
// must fit: the system keeps it in its own small file system (/run/lock),
// which a full disk leaves alone, while a file-size limit holds for every
// file. A "full disk" for sondeck-cli leaves room for it and no more.
constexpr rlim_t kPortLockRoom = 256;

// sondeck-cli in the place's folder on its unit's port, `limit` on its files.
Outcome cli(const Place& place, std::vector<std::string> args, std::optional<rlim_t> limit)
{
    if (limit && !place.port().empty())
        limit = std::max(*limit, kPortLockRoom);
    std::vector<std::string> all{"--workdir", place.folder().toStdString()};
    if (!place.port().empty())
        all.insert(all.end(), {"--port", place.port()});
    all.insert(all.end(), args.begin(), args.end());
    test::ChildOptions options;
    options.workingFolder = place.folder().toStdString();
    options.fileSizeLimit = limit;
    const test::CliResult r = test::runCli(all, 120s, options);
    return {r.status == 0, QString::fromStdString(r.err + r.out) + QStringLiteral(" (exit status ") +
                               QString::number(r.status) + QLatin1Char(')')};
}

// Sondeck's window in the place's folder; `act` does the user's part, the
// limit on while it runs. The outcome is what the boxes and the status bar
// said.
Outcome window(const Place& place, const std::function<void(test::Run&)>& prepare,
               const std::function<void(test::Run&)>& act, std::optional<rlim_t> limit)
{
    test::Run run;
    run.boxes.questionAnswer = true;
    if (!run.app.start(QDir(place.folder())))
        return {false, QStringLiteral("Sondeck did not start")};
    if (prepare)
        prepare(run);
    const int warningsBefore = int(run.boxes.warnings.size());
    {
        const test::FileSizeLimit l(limit);
        EXPECT_EQ(l.active(), limit.has_value());
        act(run);
    }
    Outcome o;
    const QStringList warnings = run.boxes.warnings.mid(warningsBefore);
    const bool alert = run.fb()->alertShown();
    o.ok = warnings.isEmpty() && !alert;
    o.message = warnings.join(QLatin1Char('\n')) + QLatin1Char('\n') + run.fb()->fieldText(0);
    run.app.shutdown();
    return o;
}

// --- the writers ---------------------------------------------------------------------------------

struct Writer {
    const char* name;
    Unit unit;
    // The file written, relative to the folder; a name ending in "*" is a
    // prefix (a file whose name holds the time). What an older file of that
    // name holds before each run (nothing: no older file).
    const char* file;
    QByteArray older;
    // A log or a recording: a new file beside any older one, never over it.
    bool appends = false;
    // What a failure's message must say besides the file's name.
    const char* stateSaid;
    std::function<Outcome(Place&, std::optional<rlim_t>)> run;
    // What is left of an append file after a failure must read whole.
    std::function<void(const QString& path)> readsWhole = nullptr;
    // Input files the writer needs, put in place before each run.
    std::function<void(Place&)> prepare = nullptr;
};

void PrintTo(const Writer& w, std::ostream* os)
{
    *os << w.name;
}

QString baseName(const char* file)
{
    return QFileInfo(QString::fromLatin1(file)).fileName().remove(QLatin1Char('*'));
}

// Whether `relative` is a file the writer writes: its name; for a prefix,
// any name it begins; for a log or a recording also the next free name
// ("drive-1.csv" beside "drive.csv").
bool isTheFile(const Writer& w, const QString& relative)
{
    const QString name = QString::fromLatin1(w.file);
    if (name.endsWith(QLatin1Char('*')))
        return relative.startsWith(name.chopped(1));
    if (!w.appends)
        return relative == name;
    const QFileInfo f(name);
    return relative.startsWith(f.completeBaseName()) && relative.endsWith(QLatin1Char('.') + f.suffix());
}

void logReadsWhole(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith('\n')) << "the log ends in half a row: " << bytes.right(40).toStdString();
}

void recordingReadsWhole(const QString& path)
{
    QString error;
    const std::optional<Recording> r = readRecording(path, &error);
    if (QFileInfo(path).size() == 0)
        return;  // not even the header went in
    ASSERT_TRUE(r.has_value()) << error.toStdString();
    EXPECT_TRUE(r->stoppedEarly.isEmpty()) << r->stoppedEarly.toStdString();
}

// File > Save on `tab`, the dialog answered with `file` in the folder.
std::function<Outcome(Place&, std::optional<rlim_t>)> saveOnTab(MainTab tab, const char* file)
{
    return [tab, file](Place& p, std::optional<rlim_t> limit) {
        return window(
            p,
            [&p, tab, file](test::Run& r) {
                r.boxes.fileAnswer = p.path(file);
                r.window()->selectTab(int(tab));
            },
            [](test::Run& r) { r.window()->saveAction()->trigger(); }, limit);
    };
}

std::vector<Writer> writers()
{
    const auto cliVerb = [](std::vector<std::string> args) {
        return [args](Place& p, std::optional<rlim_t> limit) { return cli(p, args, limit); };
    };
    const QByteArray oldSettings = "[Main]\r\nAutoOpen_Port = 0\r\n";
    return {
        {"log", Unit::Controller, "drive.csv", kOlder, true, "stopped",
         cliVerb({"log", "--seconds", "2", "--rate", "20", "--items", "Lambda-16,Ipx", "--format", "csv",
                  "drive.csv"}), logReadsWhole},
        {"recording", Unit::Controller, "drive.sdrec", kOlder, true, "stopped",
         cliVerb({"record", "--seconds", "2", "drive.sdrec"}), recordingReadsWhole},
        {"get_ee_default_name", Unit::Controller, "~EE.hxf", kOlder, false, "nothing was saved",
         cliVerb({"get-ee"})},
        {"flash_ee_backup", Unit::Controller, "EE-backup-*", {}, false, "The EE was not programmed",
         cliVerb({"flash", "--data-only", "--yes", "ee.hxf"}), nullptr,
         [](Place& p) {
             QByteArray ee(1024, '\0');
             for (int a = 0; a < ee.size(); ++a)
                 ee[a] = char((a * 11 + 5) & 0xFF);
             p.put(QStringLiteral("ee.hxf"), test::hxfText(QByteArray(), ee));
         }},
        {"display_read", Unit::Display, "unit.sav.hxf", kOlder, false, "nothing was saved",
         cliVerb({"display", "read", "unit.sav.hxf"})},
        {"table_read_cli", Unit::Controller, "voltrak.ipx", kOlder, false, "nothing was saved",
         cliVerb({"table", "read", "Voltrak", "voltrak.ipx"})},
        {"table_save_window", Unit::None, "saved.ipx", kOlder, false, "The table was not saved",
         saveOnTab(MainTab::Tables, "saved.ipx")},
        {"display_config_save_window", Unit::None, "saved.sav.hxf", kOlder, false, "The configuration was not saved",
         saveOnTab(MainTab::DisplayConfig, "saved.sav.hxf")},
        {"settings", Unit::None, "Sondeck.ini", oldSettings, false, "The settings file was left as it was",
         [](Place& p, std::optional<rlim_t> limit) {
             // Closing saves the settings.
             return window(p, nullptr, [](test::Run& r) { r.app.shutdown(); }, limit);
         }},
        {"fuel_added", Unit::None, "WBdata.ini", {}, false, "The fuel was not saved",
         [](Place& p, std::optional<rlim_t> limit) {
             return window(
                 p,
                 [](test::Run& r) {
                     r.boxes.inputAnswer = QStringLiteral("Test fuel");
                     QLineEdit* afr = r.window()->generalTab()->afrField();
                     afr->setText(QStringLiteral("9.77"));
                     emit afr->textEdited(afr->text());
                 },
                 [](test::Run& r) { emit r.window()->generalTab()->addFuelRequested(); }, limit);
         }},
        // The first start in a configuration folder that already holds a
        // dConf.ini: only WBdata.ini is copied.
        {"first_start_copy", Unit::None, "config/sondeck/WBdata.ini", {}, false, "did not start",
         [](Place& p, std::optional<rlim_t> limit) {
             WorkFolderPlaces places;
             places.configHome = p.path("config");
             places.shippedData = {test::dataDir()};
             const test::FileSizeLimit l(limit);
             EXPECT_EQ(l.active(), limit.has_value());
             const WorkFolder folder = prepareWorkFolder(QString(), places);
             return Outcome{folder.ok(), folder.error};
         },
         nullptr, [](Place& p) { p.put(QStringLiteral("config/sondeck/dConf.ini"), kOlder); }},
    };
}

class FullDisk : public ::testing::TestWithParam<Writer> {
protected:
    // Runs the writer in a new place, with an older file where it has one.
    struct Run {
        std::unique_ptr<Place> place;
        std::map<QString, QByteArray> before;
        QByteArray memoryBefore;
        Outcome outcome;
    };
    Run runWith(std::optional<rlim_t> limit)
    {
        const Writer& w = GetParam();
        Run r;
        r.place = std::make_unique<Place>(w.unit);
        if (!w.older.isEmpty())
            r.place->put(QString::fromLatin1(w.file), w.older);
        if (w.prepare)
            w.prepare(*r.place);
        r.before = r.place->files();
        r.memoryBefore = r.place->memory();
        r.outcome = w.run(*r.place, limit);
        return r;
    }
};

TEST_P(FullDisk, AFailedWriteSaysSoAndLeavesEveryFileAsItWas)
{
    const Writer& w = GetParam();

    // With room: the file is written; its size sets the midway limit.
    qint64 size = 0;
    {
        const Run r = runWith(std::nullopt);
        ASSERT_TRUE(r.outcome.ok) << r.outcome.message.toStdString();
        for (const auto& [name, bytes] : r.place->files()) {
            const auto old = r.before.find(name);
            if (isTheFile(w, name) && (old == r.before.end() || old->second != bytes))
                size = std::max(size, qint64(bytes.size()));
        }
        ASSERT_GT(size, 0) << "no new " << w.file << " was written";
    }

    for (const rlim_t limit : {rlim_t(0), rlim_t(size / 2)}) {
        SCOPED_TRACE(limit == 0 ? "a full disk" : "a write that fails midway");
        const Run r = runWith(limit);
        const std::string said = r.outcome.message.toStdString();
        EXPECT_FALSE(r.outcome.ok) << said;
        // A log or a recording went to the next free name: that is named.
        QString name = baseName(w.file);
        for (const auto& [file, bytes] : r.place->files())
            if (w.appends && isTheFile(w, file) && !r.before.count(file))
                name = QFileInfo(file).fileName();
        EXPECT_TRUE(r.outcome.message.contains(name)) << "the file is not named: " << said;
        EXPECT_TRUE(r.outcome.message.contains(QLatin1String(w.stateSaid))) << "not said: " << w.stateSaid << "\n" << said;
        // The system's reason (no space left, file too large), not a guess.
        EXPECT_FALSE(r.outcome.message.contains(QLatin1String("Unknown error"))) << said;

        const std::map<QString, QByteArray> after = r.place->files();
        for (const auto& [name, bytes] : r.before) {
            // A window saves its settings as it closes.
            if (name == QLatin1String("Sondeck.ini") && !isTheFile(w, name))
                continue;
            const auto now = after.find(name);
            EXPECT_TRUE(now != after.end() && now->second == bytes) << name.toStdString() << " was changed or removed";
        }
        for (const auto& [name, bytes] : after) {
            if (r.before.count(name) || (name == QLatin1String("Sondeck.ini") && !isTheFile(w, name)))
                continue;
            if (w.appends && isTheFile(w, name)) {
                SCOPED_TRACE(name.toStdString());
                w.readsWhole(r.place->path(name));
                continue;
            }
            ADD_FAILURE() << "a new file was left: " << name.toStdString() << " (" << bytes.size() << " bytes)";
        }
        EXPECT_EQ(r.place->memory(), r.memoryBefore) << "the unit was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, FullDisk, ::testing::ValuesIn(writers()),
                         [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv)
{
    // The test list is asked for without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
