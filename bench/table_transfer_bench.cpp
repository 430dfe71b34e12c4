// Writing a 65-entry table with every byte read back, against the virtual
// controller on a line paced at 19200 baud (10 bits a byte), compared with
// the time the bytes of its commands, echoes and replies take on the wire.
// Goal: write time / wire time at most 1.2. A read confirms every byte with
// a second read: its goal is at most 2.1 x the wire time of single reads.
// "Get EE" (512 bytes, each confirmed, into a file) is measured alike.
//
//   table_transfer_bench [--runs N] [--baud 19200]
#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "bench/silent_report.h"
#include "link/frame_builder.h"
#include "link/controller_link.h"
#include "link/procedure_report.h"
#include "link/serial_port.h"
#include "link/unit_bytes.h"
#include "flash/flash_programmer.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"
#include "tables/table_transfer.h"

using namespace sondeck;
using namespace sondeck::bench;

namespace {

constexpr uint16_t kTable = 0x007A;

// Bytes on the wire for one exchange: the command and its CR, the echo with
// CR LF, the reply "> AAVV" with CR LF.
int exchangeBytes(const QString& command)
{
    return int(command.size()) + 1 + int(command.size()) + 2 + 8;
}

int wireBytes(TransferDirection direction)
{
    int bytes = 0;
    for (int b = 0; b < kTableBytes; ++b) {
        const auto address = uint16_t(kTable + b);
        if (direction == TransferDirection::Write)
            bytes += exchangeBytes(eeWriteCommand(address, 0));
        bytes += exchangeBytes(eeReadCommand(address));
    }
    return bytes;
}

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
    SerialPort port;
    FrameBuilder frames;
    ControllerLink link(port, frames);
    if (!port.openDevice(QString::fromStdString(line.slavePath()), QStringLiteral("COM9"), false)) {
        std::fprintf(stderr, "cannot open the line\n");
        return 1;
    }
    SilentReport report;
    std::atomic<bool> abort{false};

    const double byteMs = baud ? 10.0 * 1000.0 / baud : 0.0;
    std::printf("table transfer, 65 entries (130 bytes) at %u baud, %d runs\n", baud, runs);
    for (TransferDirection direction : {TransferDirection::Write, TransferDirection::Read}) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            TableTransferRequest request;
            request.direction = direction;
            request.tableAddress = kTable;
            for (int i = 0; i < kGridPoints; ++i)
                request.counts[size_t(i)] = (i * 63 + r * 7) % 4096;  // each run writes new bytes
            const double start = nowMs();
            const TableTransferResult result = runTableTransfer(link, report, abort, request);
            times.push_back(nowMs() - start);
            if (!result.done()) {
                std::fprintf(stderr, "transfer failed: %s\n", qPrintable(result.message));
                return 1;
            }
        }
        const Summary s = summarize(times);
        const double wireMs = wireBytes(direction) * byteMs;
        std::printf("%-5s median %8.1f ms  max %8.1f ms  wire %8.1f ms (%d bytes%s)  ratio %.3f (goal <= %s)\n",
                    direction == TransferDirection::Write ? "write" : "read", s.median, s.max, wireMs,
                    wireBytes(direction), direction == TransferDirection::Write ? "" : " of single reads",
                    wireMs > 0 ? s.median / wireMs : 0.0, direction == TransferDirection::Write ? "1.2" : "2.1");
    }

    // Get EE: the version, then 512 confirmed reads, written to a file.
    QTemporaryDir dir;
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        FlashProgrammer programmer(link, report, abort, FlashCatalog{});
        const double start = nowMs();
        const SaveEeOutcome saved = programmer.saveUnitEe(dir.filePath(QStringLiteral("ee.hxf")), 0);
        times.push_back(nowMs() - start);
        if (!saved.ok) {
            std::fprintf(stderr, "Get EE failed: %s\n", qPrintable(saved.error));
            return 1;
        }
    }
    int eeWire = exchangeBytes(QStringLiteral("v")) - 2;  // "> 3C12" has no address digits
    for (int a = 0; a < 512; ++a)
        eeWire += exchangeBytes(eeReadCommand(uint16_t(a)));
    const Summary g = summarize(times);
    std::printf("Get EE (512 bytes) median %8.1f ms  wire %8.1f ms of single reads  ratio %.3f (goal <= 2.1)\n", g.median,
                eeWire * byteMs, eeWire * byteMs > 0 ? g.median / (eeWire * byteMs) : 0.0);
    port.closeLinkPort();
    line.stop();
    return 0;
}
