/*
 * Starts a virtual unit's line, then the program on top of it, and ends them in reverse order. The
 * order matters: the settings are written before the program starts in the folder, and the line
 * must run before its slave path is opened as the port. Trouble is left in `failure`, which stays
 * empty when all went well, so a test checks it first. Afterwards commands() reads the line's
 * transcript, and settle() keeps the event loop turning until work is done.
 */
#include "tests/support/sondeck_on_unit.h"

#include <QFile>
#include <QtTest>

#include "gui/ui_feedback.h"

namespace sondeck::test {

namespace {

sim::TransportOptions lineOptions(sim::LineFaults faults)
{
    sim::TransportOptions o;
    o.faults = faults;
    return o;
}

}  // namespace

// Members are initialised in the order of their declaration: `folder` may refer to *ownFolder_,
// and `app` takes the address of `boxes`. A folder passed in is only referred to, so it must
// outlive this object.
SondeckOnUnit::SondeckOnUnit(sim::Unit& unit, UnitRunOptions options)
    : ownFolder_(options.folder ? nullptr : std::make_unique<WorkFolder>()),
      folder(options.folder ? *options.folder : *ownFolder_),
      line(unit, lineOptions(options.faults)),
      app(&boxes)
{
    // A prepared folder keeps its own settings file, and options.settings is then not used.
    if (ownFolder_)
        folder.writeSettings(QStringList{QStringLiteral("[Main]"), QStringLiteral("AutoOpen_Port = 0")} +
                             options.settings);
    std::string error;
    if (!line.start(&error)) {
        failure = QString::fromStdString(error);
        return;
    }
    if (!app.start(folder.dir())) {
        failure = QStringLiteral("start-up failed");
        return;
    }
    // Unlike the failures above, this one does not return, so the window options still apply.
    if (!app.link().openDevice(QString::fromStdString(line.slavePath()), QStringLiteral("COM1"), false))
        failure = QStringLiteral("the line did not open");
    if (options.windowSize.isValid())
        app.window()->resize(options.windowSize);
    if (options.tab)
        app.window()->selectTab(int(*options.tab));
    if (options.show)
        app.window()->show();
}

SondeckOnUnit::SondeckOnUnit(sim::Unit& unit, const QStringList& settings, sim::LineFaults faults)
    : SondeckOnUnit(unit, UnitRunOptions{settings, faults})
{
}

SondeckOnUnit::~SondeckOnUnit()
{
    // The program goes first, so its line is still running while it shuts down.
    app.shutdown();
    line.stop();
}

QString SondeckOnUnit::file(const QString& name, const QByteArray& content) const
{
    QFile f(folder.path(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qWarning("could not write %s", qPrintable(f.fileName()));
    return f.fileName();
}

std::vector<std::string> SondeckOnUnit::commands() const { return line.transcript().commandTexts(); }

std::vector<std::string> SondeckOnUnit::commands(char first) const
{
    std::vector<std::string> out;
    for (const std::string& c : commands())
        if (!c.empty() && c[0] == first)
            out.push_back(c);
    return out;
}

bool SondeckOnUnit::settle(const std::function<bool()>& busy, int timeoutMs)
{
    // Lets work that was just asked for begin; otherwise `busy` could be false because nothing has
    // started yet.
    QTest::qWait(20);
    const bool ended = QTest::qWaitFor([&] { return !busy(); }, timeoutMs);
    // The status bar takes a worker's last texts in its next batch.
    QTest::qWait(2 * UiFeedback::kWorkerWriteSpacingMs + 40);
    return ended;
}

}  // namespace sondeck::test
