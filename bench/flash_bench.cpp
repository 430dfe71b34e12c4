// Re-flash and calibration against the virtual controller on a
// pseudo-terminal:
//  - a full flash of the controller's application pages (code only) over a
//    line paced at 19200 baud with the bootloader's page-write time set: the
//    time of the pages against the wire time of their bytes plus the unit's
//    page times (goal: ratio at most 1.05), and the whole run's time;
//  - a flash of code and the whole EE, and a second flash of the same image
//    that writes only the EE bytes that differ (goals: the first within
//    1.05 of the wire time of the bytes that moved, the second within 1.05
//    of a code-only flash plus two confirmed EE reads and under 0.8 of the
//    first);
//  - how long ABORT takes to end a run waiting for the bootloader
//    (goal: under 100 ms);
//  - calibration passes per second (5 "t0" samples each), unpaced and at
//    19200 baud.
//
//   flash_bench [--page-ms N] [--runs N]
#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/silent_report.h"
#include "flash/flash_worker.h"
#include "link/frame_builder.h"
#include "link/calibration.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "settings/ini_document.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"

using namespace sondeck;
using namespace sondeck::bench;

namespace {

constexpr unsigned kBaud = 19200;

// Records when pages were acknowledged and when the run ended.
class TimingReport : public SilentReport {
public:
    void progress(int done, int) override
    {
        std::lock_guard lock(mutex_);
        if (done == 1)
            firstPage_ = nowMs();
        lastPage_ = nowMs();
        pages_ = done;
    }
    void running(bool on) override
    {
        std::lock_guard lock(mutex_);
        if (!on) {
            ended_ = nowMs();
            done_ = true;
            cv_.notify_all();
        }
    }
    bool question(const QString&, const QString&) override { return true; }

    void waitEnd()
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return done_; });
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    double firstPage_ = 0;
    double lastPage_ = 0;
    double ended_ = 0;
    int pages_ = 0;
    bool done_ = false;
};

FlashCatalog catalog()
{
    FlashCatalog c;
    c.dataFile.readFile(QStringLiteral(SONDECK_DATA_DIR) + QStringLiteral("/WBdata.ini"));
    c.dataFileName = QStringLiteral("WBdata.ini");
    c.controllerList = c.dataFile.value(QStringLiteral("General"), QStringLiteral("Controller_List"));
    c.displayList = c.dataFile.value(QStringLiteral("General"), QStringLiteral("Display_List"));
    return c;
}

struct Line {
    explicit Line(sim::Unit& unit, unsigned baud) : transport(unit, options(baud))
    {
        std::string error;
        ok = transport.start(&error) &&
             port.openDevice(QString::fromStdString(transport.slavePath()), QStringLiteral("COM1"), false);
        if (!ok)
            std::fprintf(stderr, "the line did not open: %s\n", error.c_str());
    }
    static sim::TransportOptions options(unsigned baud)
    {
        sim::TransportOptions o;
        o.faults.baud = baud;
        return o;
    }
    sim::PtyTransport transport;
    SerialPort port;
    FrameBuilder frames;
    ControllerLink link{port, frames};
    bool ok = false;
};

sim::ControllerOptions recent()
{
    sim::ControllerOptions o;
    o.version = 0x30;
    return o;
}

// An image filling the controller's application pages.
HxfImage codeImage(const sim::FlashDevice& device)
{
    HxfImage image;
    for (int i = 0; i < int(device.applicationBytes()); ++i)
        image.flash[size_t(i)] = uint8_t(i * 7 + 3);
    image.flashByteCount = device.applicationBytes();
    image.flashEnd = int(device.applicationBytes());
    return image;
}

void fullFlash(int pageMs, int runs)
{
    const sim::FlashDevice device = sim::controllerFlashDevice();
    const HxfImage image = codeImage(device);
    const double byteMs = 10.0 * 1000.0 / kBaud;
    // Per page: 00, page, data, sum out; "!" back; then the page time.
    const double pageIdeal = (device.pageSize + 3 + 1) * byteMs + pageMs;

    std::vector<double> ratios;
    std::vector<double> totals;
    for (int r = 0; r < runs; ++r) {
        sim::Controller controller(recent());
        controller.bootloader().setPageWriteTime(std::chrono::milliseconds(pageMs));
        Line line(controller, kBaud);
        if (!line.ok)
            return;
        TimingReport report;
        FlashWorker worker(line.link, report);
        FlashOptions options;
        options.codeOnly = true;
        const double started = nowMs();
        worker.startFlash(catalog(), image, options);
        report.waitEnd();
        worker.wait();
        if (report.pages_ != int(device.applicationPages)) {
            std::fprintf(stderr, "run %d: only %d pages\n", r, report.pages_);
            return;
        }
        // Pages 2..N: from the first acknowledgement to the last.
        const double pagesMs = report.lastPage_ - report.firstPage_;
        ratios.push_back(pagesMs / (pageIdeal * (device.applicationPages - 1)));
        totals.push_back(report.ended_ - started);
        line.port.closeLinkPort();
        line.transport.stop();
    }
    std::printf("full flash, %u pages of %u bytes, %u baud, page time %d ms:\n", device.applicationPages,
                device.pageSize, kBaud, pageMs);
    const Summary ratio = summarize(ratios);
    std::printf("  pages / (wire time + page times): median %.3f, max %.3f (goal <= 1.05)\n", ratio.median,
                ratio.max);
    std::printf("  whole run (version, settle 500 ms, prompt, pages, reboot): median %.0f ms; ideal pages %.0f ms\n",
                summarize(totals).median, pageIdeal * device.applicationPages);
}

// One procedure on `line` with a fresh report: how long it took and how many
// bytes crossed the line (both ways, counted on the unit's side).
struct Timed {
    double ms = 0;
    std::size_t bytes = 0;
    int pages = 0;
};

// Bytes that crossed the line so far, both ways, counted on the unit's side.
std::size_t lineBytes(const Line& line)
{
    return line.transport.transcript().receivedCount() + line.transport.transcript().sentCount();
}

Timed timedFlash(Line& line, const HxfImage& image, bool codeOnly, const QString& backups)
{
    const std::size_t before = lineBytes(line);
    TimingReport report;
    FlashWorker worker(line.link, report);
    FlashOptions options;
    options.codeOnly = codeOnly;
    options.noPrompt = true;
    options.backupFolder = backups;
    const double started = nowMs();
    worker.startFlash(catalog(), image, options);
    report.waitEnd();
    worker.wait();
    return {report.ended_ - started, lineBytes(line) - before, report.pages_};
}

Timed timedGetEe(Line& line, const QString& path)
{
    const std::size_t before = lineBytes(line);
    TimingReport report;
    FlashWorker worker(line.link, report);
    const double started = nowMs();
    worker.startGetEe(catalog(), path, 0);
    report.waitEnd();
    worker.wait();
    return {report.ended_ - started, lineBytes(line) - before, 0};
}

// A flash of code and the whole EE, then the same image again: the second
// writes only the EE bytes that differ (none), so it costs about a code-only
// flash and the EE backup's confirmed read.
void secondFlashOfTheSameImage(int pageMs)
{
    const sim::FlashDevice device = sim::controllerFlashDevice();
    HxfImage image = codeImage(device);
    for (int a = 0; a < int(device.eeSize); ++a) {
        image.ee[size_t(a)] = uint8_t(a * 13 + 5);
        image.eeCovered.set(size_t(a));
    }
    image.eeByteCount = int(device.eeSize);
    image.eeEnd = int(device.eeSize);

    sim::Controller controller(recent());
    controller.bootloader().setPageWriteTime(std::chrono::milliseconds(pageMs));
    Line line(controller, kBaud);
    if (!line.ok)
        return;
    QTemporaryDir backups;
    const Timed first = timedFlash(line, image, false, backups.path());
    const Timed second = timedFlash(line, image, false, backups.path());
    const Timed codeOnly = timedFlash(line, image, true, backups.path());
    const Timed read = timedGetEe(line, backups.filePath(QStringLiteral("read.hxf")));
    line.port.closeLinkPort();
    line.transport.stop();

    const double byteMs = 10.0 * 1000.0 / kBaud;
    // The wire time of what had to move, the unit's page times and the
    // fixed 500 ms settle before the bootloader.
    const double firstIdeal = double(first.bytes) * byteMs + first.pages * pageMs + 500.0;
    const double secondBound = codeOnly.ms + 2 * read.ms;  // code-only + backup + one confirmed read
    std::printf("flash of code and %u EE bytes, %u baud, page time %d ms:\n", device.eeSize, kBaud, pageMs);
    std::printf("  first flash: %.0f ms, %zu line bytes; against their wire time + page times + settle %.0f ms: "
                "%.3f (goal <= 1.05)\n",
                first.ms, first.bytes, firstIdeal, first.ms / firstIdeal);
    std::printf("  second flash of the same image: %.0f ms, %zu line bytes\n", second.ms, second.bytes);
    std::printf("    against code-only %.0f ms + backup + one confirmed EE read (2 x %.0f ms) = %.0f ms: %.3f "
                "(goal <= 1.05)\n",
                codeOnly.ms, read.ms, secondBound, second.ms / secondBound);
    std::printf("    against the first flash: %.3f (goal < 0.8)\n", second.ms / first.ms);
}

void abortLatency(int runs)
{
    std::vector<double> latencies;
    for (int r = 0; r < runs; ++r) {
        sim::Controller controller(recent());
        Line line(controller, 0);
        if (!line.ok)
            return;
        TimingReport report;
        FlashWorker worker(line.link, report);
        FlashOptions options;
        options.rescue = true;  // waits for a unit nobody switches on
        options.rescueModels = {QStringLiteral("T6B")};
        HxfImage image;
        image.flashByteCount = 1;
        image.flashEnd = 1;
        worker.startFlash(catalog(), image, options);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double asked = nowMs();
        worker.requestAbort();
        report.waitEnd();
        latencies.push_back(report.ended_ - asked);
        worker.wait();
    }
    const Summary latency = summarize(latencies);
    std::printf("ABORT while waiting for the bootloader: median %.2f ms, max %.2f ms (goal < 100)\n",
                latency.median, latency.max);
}

void calibrationPasses(unsigned baud)
{
    sim::Controller controller(recent());
    Line line(controller, baud);
    if (!line.ok)
        return;
    TimingReport report;
    Calibration cal(line.link, report);
    cal.manualAdjust = true;
    cal.setTimeLimit(std::chrono::seconds(3));
    int passes = 0;
    double first = 0;
    double last = 0;
    cal.setPassHandler([&](const CalibrationPass& p) {
        if (p.pass == 1)
            first = nowMs();
        last = nowMs();
        passes = p.pass;
    });
    cal.start();
    cal.wait();
    const double seconds = (last - first) / 1000.0;
    std::printf("calibration, %s: %.1f passes per second (%d passes)\n",
                baud ? "19200 baud" : "unpaced pty", seconds > 0 ? (passes - 1) / seconds : 0.0, passes);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int pageMs = 10;
    int runs = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--page-ms"))
            pageMs = args.at(i + 1).toInt();
        if (args.at(i) == QLatin1String("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
    }
    fullFlash(pageMs, runs);
    secondFlashOfTheSameImage(pageMs);
    abortLatency(5);
    calibrationPasses(0);
    calibrationPasses(kBaud);
    return 0;
}
