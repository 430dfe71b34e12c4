#pragma once
// Sondeck on a virtual unit: the program started in a working folder with the
// shipped data files, its link port open on the unit's pseudo-terminal (no
// port is opened from the settings), boxes answered and recorded. Options
// say what differs from test to test: settings, line faults, the tab shown
// and the window's size, or a working folder the test prepared itself.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/feature_host.h"
#include "sim/pty_transport.h"
#include "tests/support/app_fixture.h"

namespace sondeck::test {

struct UnitRunOptions {
    // Lines of "Sondeck.ini" after "[Main]" and "AutoOpen_Port = 0".
    QStringList settings{};
    sim::LineFaults faults{};
    // A working folder the test prepared (its settings file as it is, so a
    // second run can start where the first one ended); a new one if null.
    const WorkFolder* folder = nullptr;
    // The tab selected, and the window's size and whether it is shown.
    std::optional<MainTab> tab{};
    QSize windowSize{};
    bool show = false;
};

class SondeckOnUnit {
public:
    explicit SondeckOnUnit(sim::Unit& unit, UnitRunOptions options = {});
    // The usual run: `settings` after "[Main]" and "AutoOpen_Port = 0".
    SondeckOnUnit(sim::Unit& unit, const QStringList& settings, sim::LineFaults faults = {});
    ~SondeckOnUnit();

    // Writes `content` into the working folder as `name`; its full path.
    QString file(const QString& name, const QByteArray& content) const;
    // The commands the unit received, all or those that begin with `first`.
    std::vector<std::string> commands() const;
    std::vector<std::string> commands(char first) const;
    // Waits until `busy` is false, then until the status bar has taken the
    // worker's last texts; false when it stayed busy for `timeoutMs`.
    bool settle(const std::function<bool()>& busy, int timeoutMs = 10000);

private:
    std::unique_ptr<WorkFolder> ownFolder_;

public:
    const WorkFolder& folder;
    sim::PtyTransport line;
    RecordingBoxes boxes;
    AppController app;
    QString failure;
};

// The virtual unit itself, made before the Sondeck that talks to it (a base
// class before SondeckOnUnit), with the arguments of its constructor.
template <typename Unit>
struct UnitFirst {
    template <typename... Args>
    explicit UnitFirst(Args&&... args) : unit(std::forward<Args>(args)...)
    {
    }
    Unit unit;
};

}  // namespace sondeck::test
