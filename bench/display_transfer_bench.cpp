// Display EE transfers from the "Display Config" tab of a running Sondeck
// (offscreen) against the virtual display unit on a pseudo-terminal paced
// like a real line: Read from the display (all 512 bytes), then Write EE
// (bytes 00-FB) and Write Table for both tables (bytes FC-1FF), without
// "Check First?", so every byte is written and read back.
//
// For each, end to end (the click to the end of the transfer) against the
// wire time of every byte that crossed the line meanwhile (both ways, counted
// on the unit's side, 10 bits a byte) plus CONFIG-mode entry's fixed waits,
// shown as their own figure; and the byte commands alone: from the first
// one's arrival at the unit to the last one's, against the wire time of the
// same span (the replies, echo and "> AAVV", of every command but the last
// and every command but the first). Meanwhile a 5 ms timer records the
// longest stall of the event loop.
// Goal: both ratios at most 1.2; every stall under 50 ms.
//
//   display_transfer_bench [--baud 19200]
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "link/controller_link.h"
#include "bench/bench_support.h"
#include "display/display_config_tab.h"
#include "display/display_config_wiring.h"
#include "display/display_ee_panel.h"
#include "display/display_sources_panel.h"
#include "display/display_tables_panel.h"
#include "sim/display_unit.h"
#include "sim/pty_transport.h"

using namespace sondeck;
using namespace sondeck::bench;

namespace {

bool isByteCommand(const std::string& c)
{
    return !c.empty() && std::strchr("gsae", c[0]) != nullptr;
}

struct Measure {
    int commands = 0;
    double spanMs = 0;
    double wireMs = 0;
    double longestStall = 0;
    double endToEndMs = 0;
    double lineWireMs = 0;  // every byte of the run, both ways
};

// CONFIG-mode entry's fixed waits, once per transfer (no frames streaming).
constexpr double kFixedWaitsMs = 2.0 * double(ControllerLink::kConfigSettle.count());

// The byte commands the unit received from index `from` on, and their span.
Measure measure(const sim::PtyTransport& line, std::size_t from, unsigned baud)
{
    Measure m;
    std::vector<sim::Transcript::Command> commands;
    for (const auto& c : line.transcript().commands())
        if (c.index >= from && isByteCommand(c.text))
            commands.push_back(c);
    m.commands = int(commands.size());
    if (commands.size() < 2)
        return m;
    const double byteMs = 10.0 * 1000.0 / baud;
    for (std::size_t k = 0; k + 1 < commands.size(); ++k) {
        const std::size_t replyBytes = commands[k].text.size() + 2 + 8;  // echo CR LF, "> AAVV" CR LF
        const std::size_t nextCommand = commands[k + 1].text.size() + 1;  // text CR
        m.wireMs += double(replyBytes + nextCommand) * byteMs;
    }
    m.spanMs = std::chrono::duration<double, std::milli>(commands.back().at - commands.front().at).count();
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    unsigned baud = 19200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--baud") == 0)
            baud = unsigned(std::atoi(argv[i + 1]));

    sim::DisplayUnit display;
    display.ee() = sim::defaultDisplayEe();
    sim::TransportOptions options;
    options.faults.baud = baud;
    sim::PtyTransport line(display, options);
    std::string error;
    if (!line.start(&error)) {
        std::fprintf(stderr, "no line: %s\n", error.c_str());
        return 1;
    }
    QTemporaryDir dir;
    if (!makeWorkFolder(dir, {QStringLiteral("[Main]"), QStringLiteral("AutoOpen_Port = 0")}))
        return 1;
    PrintingBoxes boxes;
    AppController app(&boxes);
    if (!app.start(QDir(dir.path())) ||
        !app.link().openDevice(QString::fromStdString(line.slavePath()), QStringLiteral("COM9"), false))
        return 1;
    app.window()->selectTab(MainWindow::kDisplayConfig);
    app.window()->show();
    DisplayConfigWiring& wiring = app.displayConfig();
    DisplayConfigTab* tab = wiring.tab();

    double lastBeat = nowMs();
    double longest = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double now = nowMs();
        longest = std::max(longest, now - lastBeat);
        lastBeat = now;
    });

    // Runs one action of the tab to its end; its measure.
    auto run = [&](const char* name, const std::function<void()>& start) {
        const std::size_t from = line.transcript().commands().size();
        const std::size_t bytesBefore = line.transcript().receivedCount() + line.transcript().sentCount();
        QEventLoop loop;
        QTimer poll;
        poll.setTimerType(Qt::PreciseTimer);
        poll.setInterval(2);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!wiring.worker().running() && !tab->transferRunning())
                loop.quit();
        });
        longest = 0;
        lastBeat = nowMs();
        beat.start();
        const double started = nowMs();
        start();
        poll.start();
        loop.exec();
        const double ended = nowMs();
        beat.stop();
        Measure m = measure(line, from, baud);
        m.longestStall = longest;
        m.endToEndMs = ended - started;
        const std::size_t bytes = line.transcript().receivedCount() + line.transcript().sentCount() - bytesBefore;
        m.lineWireMs = double(bytes) * 10.0 * 1000.0 / baud;
        std::printf("%-22s end to end %6.0f ms: %6zu line bytes, wire %6.0f ms + fixed waits %.0f ms, ratio %.3f\n",
                    name, m.endToEndMs, bytes, m.lineWireMs, kFixedWaitsMs,
                    m.endToEndMs / (m.lineWireMs + kFixedWaitsMs));
        std::printf("%-22s %4d byte commands  %8.0f ms  wire %8.0f ms  ratio %.3f  longest stall %5.1f ms\n", "",
                    m.commands, m.spanMs, m.wireMs, m.wireMs > 0 ? m.spanMs / m.wireMs : 0.0, m.longestStall);
        return m;
    };

    std::printf("display EE transfers at %u baud, from the Display Config tab\n", baud);
    DisplaySourcesPanel* sources = tab->sources();
    sources->setDataSource(int(DisplayDataSource::Device));
    const Measure read = run("Read (512 bytes)", [&] { sources->readButton()->click(); });
    // A different image goes back, every byte written.
    for (int a = 0; a < eemap::kSize; ++a)
        wiring.model().image().setByte(a, 0xFF - (a & 0xFF));
    tab->ee()->checkFirstBox()->setChecked(false);
    tab->tables()->checkFirstBox()->setChecked(false);
    const Measure writeEe = run("Write EE (252 bytes)", [&] { tab->ee()->writeButton()->click(); });
    tab->tables()->setTable(0);
    const Measure table0 = run("Write Table 0 (130)", [&] { tab->tables()->writeButton()->click(); });
    tab->tables()->setTable(1);
    const Measure table1 = run("Write Table 1 (130)", [&] { tab->tables()->writeButton()->click(); });

    const double writeSpan = writeEe.spanMs + table0.spanMs + table1.spanMs;
    const double writeWire = writeEe.wireMs + table0.wireMs + table1.wireMs;
    // Every byte is read twice (the second read confirms the first): the
    // read is also judged against the wire time of single reads.
    std::printf("whole EE: read %.3f x the wire time of single reads (goal <= 2.1)\n",
                read.spanMs / (read.wireMs / 2));
    std::printf("whole EE: read ratio %.3f, write ratio %.3f (goal <= 1.2); longest stall %.1f ms (goal < 50)\n",
                read.spanMs / read.wireMs, writeSpan / writeWire,
                std::max({read.longestStall, writeEe.longestStall, table0.longestStall, table1.longestStall}));
    const double all = read.endToEndMs + writeEe.endToEndMs + table0.endToEndMs + table1.endToEndMs;
    const double wire = read.lineWireMs + writeEe.lineWireMs + table0.lineWireMs + table1.lineWireMs;
    std::printf("end to end, all four: %.0f ms against %.0f ms of wire time + %.0f ms of fixed CONFIG waits: "
                "%.3f (goal <= 1.2); without the fixed waits %.3f\n",
                all, wire, 4 * kFixedWaitsMs, all / (wire + 4 * kFixedWaitsMs), (all - 4 * kFixedWaitsMs) / wire);
    const bool same = line.withUnit([&] { return display.ee() == wiring.model().image().working(); });
    std::printf("unit EE equals the image: %s\n", same ? "yes" : "NO");
    app.shutdown();
    line.stop();
    return same ? 0 : 1;
}
