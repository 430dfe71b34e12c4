// Recordings: how well a replay keeps the recorded spacing on a pty, and how
// fast a recording is exported to a log.
//
//   recording_bench [--seconds N] [--export-minutes M]
//
// Replay: N seconds (default 20) of frames recorded every 15 ms with a few
// ms of jitter, as a controller sends them, played by the same sender as
// `sondeck-cli replay` into a pseudo-terminal whose other side notes when
// each frame's first byte arrives. The spacing of consecutive frames is
// compared with the recorded spacing: median and worst error (goal: median
// at most 2 ms).
//
// Export: M minutes (default 60) of frames at 68 a second, logged at 100
// rows a second with four items through the same playback as `sondeck-cli
// log --from`, into a file (goal: at least 100,000 rows a second).
#include <QCoreApplication>
#include <QTemporaryDir>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frames/live_data_session.h"
#include "frames/recording.h"
#include "frames/recording_playback.h"
#include "frames/recording_sender.h"
#include "link/data_frame.h"
#include "link/serial_port.h"

using namespace sondeck;
using Clock = std::chrono::steady_clock;

namespace {

QByteArray frameBytes(int i)
{
    DataFrame f;
    f.count = uint8_t(i);
    f.words[kWordLambda16 - 1] = uint16_t(3000 + (i * 37) % 4000);
    f.words[kWordIpx - 1] = uint16_t(2000 + (i * 11) % 3000);
    f.words[kFrameWordCount - 2] = uint16_t(4000 + i % 100);
    f.words[kFrameWordCount - 1] = 0x0300;
    const FrameBytes b = encodeFrame(f);
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// Frames every `spacing` µs plus up to `jitter` µs either way, one record each.
Recording makeRecording(double seconds, int spacingMicros, int jitterMicros)
{
    QByteArray file;
    RecordingWriter w;
    const Clock::time_point start{};
    w.openBuffer(&file, newRecordingHeader(QStringLiteral("COM9"), 19200, {}, {}), start);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitter(-jitterMicros, jitterMicros);
    const int frames = int(seconds * 1e6 / spacingMicros);
    for (int i = 0; i < frames; ++i) {
        const auto at = start + std::chrono::microseconds(std::int64_t(i) * spacingMicros + jitterMicros +
                                                          (jitterMicros ? jitter(random) : 0));
        const QByteArray bytes = frameBytes(i);
        w.addBytes(at, bytes.constData(), std::size_t(bytes.size()), start);
    }
    w.close();
    QString error;
    std::optional<Recording> r = parseRecording(file, &error);
    if (!r) {
        std::fprintf(stderr, "recording: %s\n", qPrintable(error));
        std::exit(1);
    }
    return std::move(*r);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool replayTiming(double seconds)
{
    const Recording recording = makeRecording(seconds, 15000, 3000);
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return false;
    }
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    const std::string path = ::ttyname(slave);

    // The device side: when each frame's first byte came.
    std::vector<Clock::time_point> arrivals;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        char buf[4096];
        long long got = 0;
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const Clock::time_point now = Clock::now();
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i, ++got) {
                if (got % kFrameSize == 0)
                    arrivals.push_back(now);
            }
        }
    });

    SerialPort port;
    if (!port.openDevice(QString::fromStdString(path), QStringLiteral("COM9"), false)) {
        std::fprintf(stderr, "could not open %s\n", path.c_str());
        return false;
    }
    RecordingSender sender(recording, port);
    std::vector<Clock::time_point> sent;
    sender.sendTimes = &sent;
    const RecordingSender::Outcome outcome = sender.run({});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    reader.join();
    port.closeLinkPort();
    ::close(slave);
    ::close(master);
    if (outcome != RecordingSender::Outcome::Done || arrivals.size() != recording.records.size()) {
        std::printf("replay: %zu of %zu frames arrived\n", arrivals.size(), recording.records.size());
        return false;
    }

    std::vector<double> errors;
    std::vector<double> sendErrors;
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        const double recorded = double(recording.records[i].micros - recording.records[i - 1].micros) / 1000.0;
        const double got = std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count();
        const double handed = std::chrono::duration<double, std::milli>(sent[i] - sent[i - 1]).count();
        errors.push_back(std::abs(got - recorded));
        sendErrors.push_back(std::abs(handed - recorded));
    }
    const double med = median(errors);
    const double worst = *std::max_element(errors.begin(), errors.end());
    std::printf("Replay of %.0f s, %zu frames 15 ms +- 3 ms apart, into a pty:\n", seconds, arrivals.size());
    std::printf("  spacing error at the device: median %.3f ms, worst %.3f ms  (goal: median <= 2 ms) %s\n", med, worst,
                med <= 2.0 ? "MET" : "MISSED");
    std::printf("  spacing error as handed to the port: median %.3f ms, worst %.3f ms\n", median(sendErrors),
                *std::max_element(sendErrors.begin(), sendErrors.end()));
    return med <= 2.0;
}

bool exportSpeed(double minutes)
{
    const Recording recording = makeRecording(minutes * 60, 1000000 / 68, 0);
    QTemporaryDir dir;
    LogPlan plan;
    plan.mode = LogMode::PerSecond;
    plan.logsPerSec = 100;
    plan.path = dir.filePath(QStringLiteral("export.csv"));
    for (int item : {int(kWordLambda16), int(kWordIpx), int(kFrameWordCount) - 1, int(kFrameWordCount)}) {
        plan.items[std::size_t(item)].logged = true;
        plan.items[std::size_t(item)].format = item == kWordLambda16 ? int(DisplayFormat::Lambda16) : 0;
    }
    plan.items[kWordLambda16].filter = 0.3;

    const auto t0 = Clock::now();
    LiveDataSession live;
    const Clock::time_point start{};
    if (!live.logger().start(plan, start)) {
        std::printf("export: %s\n", qPrintable(live.logger().error()));
        return false;
    }
    RecordingPlayback playback(recording, live, start);
    const bool ok = playback.playAll() && live.logger().stop();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    const double rate = double(live.logger().rows()) / secs;
    std::printf("Export of %.0f min at 68 frames/s (%lld bytes, %llu frames) to a CSV log at 100 rows/s, 4 items:\n",
                minutes, recording.bytes, static_cast<unsigned long long>(live.counters().good));
    std::printf("  %lld rows in %.3f s: %.0f rows/s  (goal: >= 100000) %s\n", live.logger().rows(), secs, rate,
                ok && rate >= 100000 ? "MET" : "MISSED");
    return ok && rate >= 100000;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double seconds = 20;
    double minutes = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (std::string(argv[i]) == "--export-minutes")
            minutes = std::atof(argv[i + 1]);
    }
    const bool replayMet = replayTiming(seconds);
    const bool exportMet = exportSpeed(minutes);
    return replayMet && exportMet ? 0 : 1;
}
