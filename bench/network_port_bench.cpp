// A table write with read-back (65 entries, 130 bytes) against the virtual
// controller on a line paced at 19200 baud (10 bits a byte): straight on the
// pseudo-terminal, and through Debian's ser2net on 127.0.0.1 in raw and in
// RFC 2217 mode, configured as the user guide recommends ("chardelay:
// false"). Goal: through the server at most 1.05 x the direct write. The
// same write through ser2net left at its defaults (bytes held back for a
// quiet line before they are sent on) is shown for comparison, without a goal.
// The three are taken in turn, run after run, so that a busy machine slows
// them alike.
//
//   network_port_bench [--runs N] [--baud 19200]
#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/silent_report.h"
#include "link/frame_builder.h"
#include "link/controller_link.h"
#include "link/procedure_report.h"
#include "link/serial_port.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"
#include "sim/ser2net_bridge.h"
#include "tables/table_transfer.h"

using namespace sondeck;
using namespace sondeck::bench;

namespace {

struct Way {
    const char* name;
    QString path;
    std::vector<double> times;
    bool hasGoal;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto [runs, baud] = runsAndBaud(argc, argv);

    sim::Controller controller;
    sim::TransportOptions options;
    options.faults.baud = baud;
    sim::PtyTransport line(controller, options);
    std::string error;
    if (!line.start(&error)) {
        std::fprintf(stderr, "no pty: %s\n", error.c_str());
        return 1;
    }
    QTemporaryDir rawDir;
    QTemporaryDir telnetDir;
    QTemporaryDir defaultsDir;
    sim::Ser2NetBridge raw(line.slavePath(), sim::Ser2NetBridge::Mode::Raw, rawDir.path().toStdString());
    sim::Ser2NetBridge telnet(line.slavePath(), sim::Ser2NetBridge::Mode::Rfc2217, telnetDir.path().toStdString());
    sim::Ser2NetBridge defaults(line.slavePath(), sim::Ser2NetBridge::Mode::Rfc2217, defaultsDir.path().toStdString());
    defaults.setCharDelay(true);
    for (sim::Ser2NetBridge* server : {&raw, &telnet, &defaults}) {
        if (!server->start()) {
            std::fprintf(stderr, "ser2net: %s\n", server->error().c_str());
            return 1;
        }
    }
    std::vector<Way> ways = {{"direct pty", QString::fromStdString(line.slavePath()), {}, false},
                             {"ser2net raw", QString::fromStdString(raw.url()), {}, true},
                             {"ser2net rfc2217", QString::fromStdString(telnet.url()), {}, true},
                             {"rfc2217 defaults", QString::fromStdString(defaults.url()), {}, false}};

    SerialPort port;
    FrameBuilder frames;
    ControllerLink link(port, frames);
    SilentReport report;
    std::atomic<bool> abort{false};
    std::printf("table write + verify, 65 entries, through each way at %u baud, %d runs\n", baud, runs);
    for (int r = 0; r < runs; ++r) {
        for (Way& way : ways) {
            // Opened before the clock starts, as a user opens the port once.
            if (!port.openDevice(way.path, QStringLiteral("COM12"), false)) {
                std::fprintf(stderr, "cannot open %s\n", qPrintable(way.path));
                return 1;
            }
            TableTransferRequest request;
            request.direction = TransferDirection::Write;
            request.tableAddress = 0x007A;
            for (int i = 0; i < kGridPoints; ++i)
                request.counts[size_t(i)] = (i * 63 + r * 7 + int(&way - ways.data()) * 11) % 4096;
            const double start = nowMs();
            const TableTransferResult result = runTableTransfer(link, report, abort, request);
            way.times.push_back(nowMs() - start);
            port.closeLinkPort();
            if (!result.done()) {
                std::fprintf(stderr, "%s: transfer failed: %s\n", way.name, qPrintable(result.message));
                return 1;
            }
        }
    }
    const double direct = summarize(ways[0].times).median;
    bool met = true;
    for (const Way& way : ways) {
        const Summary s = summarize(way.times);
        const double ratio = s.median / direct;
        const bool goal = !way.hasGoal || ratio <= 1.05;
        met = met && goal;
        std::printf("%-16s median %8.1f ms  max %8.1f ms  ratio to direct %.3f%s\n", way.name, s.median, s.max,
                    ratio, !way.hasGoal ? "" : goal ? "  (goal <= 1.05: met)" : "  (goal <= 1.05: MISSED)");
    }
    return met ? 0 : 2;
}
