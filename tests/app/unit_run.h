#pragma once
// Sondeck started in a working folder with the shipped data files, its link
// port open on a virtual unit's pseudo-terminal (no port is opened from the
// settings), boxes answered and recorded.
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "sim/pty_transport.h"
#include "tests/app/app_fixture.h"

namespace sondeck::test {

class SondeckOnUnit {
public:
    // `settings` are the lines of "Sondeck.ini" after "[Main]" and
    // "AutoOpen_Port = 0".
    explicit SondeckOnUnit(sim::Unit& unit, const QStringList& settings = {}, sim::LineFaults faults = {})
        : line(unit, options(faults)), app(&boxes)
    {
        folder.writeSettings(QStringList{QStringLiteral("[Main]"), QStringLiteral("AutoOpen_Port = 0")} + settings);
        std::string error;
        if (!line.start(&error)) {
            failure = QString::fromStdString(error);
            return;
        }
        if (!app.start(folder.dir())) {
            failure = QStringLiteral("start-up failed");
            return;
        }
        if (!app.link().openDevice(QString::fromStdString(line.slavePath()), QStringLiteral("COM1"), false))
            failure = QStringLiteral("the line did not open");
    }
    ~SondeckOnUnit()
    {
        app.shutdown();
        line.stop();
    }
    static sim::TransportOptions options(sim::LineFaults faults)
    {
        sim::TransportOptions o;
        o.faults = faults;
        return o;
    }
    // The commands the unit received that begin with `first`.
    std::vector<std::string> commands(char first) const
    {
        std::vector<std::string> out;
        for (const std::string& c : line.transcript().commandTexts())
            if (!c.empty() && c[0] == first)
                out.push_back(c);
        return out;
    }

    WorkFolder folder;
    sim::PtyTransport line;
    RecordingBoxes boxes;
    AppController app;
    QString failure;
};

}  // namespace sondeck::test
