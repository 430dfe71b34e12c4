#pragma once
// The virtual controller in a child process, forked before Qt starts so that
// the CPU and memory figures of the measuring process are Sondeck's own; and
// those figures: CPU time and resident memory of this process.
#include <QString>
#include <QStringList>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "bench/cpu_time.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"

namespace sondeck::bench {

// The child writes its pty path on one pipe, then reads control bytes from
// the other: N > 0 sets the frame interval to N ms; 0 answers with the number
// of frames sent so far (a line). It ends when the control pipe closes.
class ControllerProcess {
public:
    ControllerProcess() = default;
    ControllerProcess(const ControllerProcess&) = delete;
    ControllerProcess& operator=(const ControllerProcess&) = delete;
    ~ControllerProcess() { stop(); }

    // Forks the unit on a line paced at `baud` (0: unpaced). False with a
    // message on stderr when it did not come up.
    bool start(unsigned baud)
    {
        int outPipe[2], controlPipe[2];
        if (pipe(outPipe) != 0 || pipe(controlPipe) != 0)
            return false;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            close(outPipe[0]);
            close(controlPipe[1]);
            runUnit(baud, outPipe[1], controlPipe[0]);
        }
        close(outPipe[1]);
        close(controlPipe[0]);
        out_ = outPipe[0];
        control_ = controlPipe[1];
        path_ = readLine(out_, 5000);
        if (path_.empty() || path_[0] == '!') {
            std::fprintf(stderr, "no virtual controller %s\n", path_.c_str());
            return false;
        }
        return true;
    }

    const std::string& path() const { return path_; }
    bool setIntervalMs(unsigned char ms) { return ms > 0 && send(ms); }
    // Frames the unit has sent since it started; -1 when it does not answer.
    long long framesSent()
    {
        if (!send(0))
            return -1;
        const std::string line = readLine(out_, 5000);
        return line.empty() ? -1 : std::atoll(line.c_str());
    }

    void stop()
    {
        if (control_ >= 0)
            close(control_);
        control_ = -1;
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
        pid_ = -1;
        if (out_ >= 0)
            close(out_);
        out_ = -1;
    }

private:
    bool send(unsigned char c) { return control_ >= 0 && write(control_, &c, 1) == 1; }

    [[noreturn]] static void runUnit(unsigned baud, int out, int control)
    {
        sim::Controller unit;
        sim::TransportOptions lineOptions;
        lineOptions.faults.baud = baud;
        lineOptions.transcriptLimit = 4096;
        sim::PtyTransport line(unit, lineOptions);
        std::string error;
        const std::string message = line.start(&error) ? line.slavePath() + "\n" : "!" + error + "\n";
        if (write(out, message.data(), message.size()) < 0)
            _exit(1);
        unsigned char c;
        for (;;) {
            const ssize_t n = read(control, &c, 1);
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
            if (n != 1)
                continue;
            if (c > 0) {
                line.withUnit([&] { unit.frameStream().options().interval = std::chrono::milliseconds(c); });
            } else {
                const std::string sent =
                    std::to_string(line.withUnit([&] { return unit.frameStream().framesSent(); })) + "\n";
                if (write(out, sent.data(), sent.size()) < 0)
                    break;
            }
        }
        line.stop();
        _exit(0);
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int control_ = -1;
    std::string path_;
};

// Sondeck.ini lines for live data: COM9 on the unit's pty, opened at start,
// Advanced mode, and a log of Lambda-16 (as lambda), Ipx and Status at 10
// rows a second ("Logs/Sec") into `logPath`.
inline QStringList liveDataSettings(const QString& logPath, const std::string& portPath)
{
    return {QStringLiteral("[Main]"),
            QStringLiteral("AutoOpen_Port = 1"),
            QStringLiteral("COM_Port = COM9"),
            QStringLiteral("Main_Panel = 1"),
            QStringLiteral("Advanced_Mode = 1"),
            QStringLiteral("[Data]"),
            QStringLiteral("Cbo_Log_Mode = 1"),
            QStringLiteral("Logs_Per_Sec = 10"),
            QStringLiteral("Logging_Flags = 0|0|1|1|0|0|0|0|0|0|0|0|1|"),
            QStringLiteral("Display_Format = 0|0|3|"),
            QStringLiteral("Log_Filename = ") + logPath,
            QStringLiteral("[Ports]"),
            QStringLiteral("COM9 = ") + QString::fromStdString(portPath)};
}

// Resident memory of this process, in KiB.
inline long residentKib()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace sondeck::bench
