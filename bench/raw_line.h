#pragma once
// The yardstick for the link's exchanges: the same commands on a bare file
// descriptor of the serial line, with nothing between the program and the
// kernel (no I/O thread, no queue). A command goes out as text + CR, and the
// loop reads until the reply's line feed (echo line, then reply line), as
// an exchange waits for it.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/cpu_time.h"

namespace sondeck::bench {

struct RawLineRun {
    double ms = -1;                 // the whole run; -1 when the line did not open
    int timeouts = 0;               // replies not complete within 400 ms
    long voluntarySwitches = 0;     // the process's, during the run
    double cpuMs = 0;               // the loop's own thread, during the run
};


// Sends each command and waits for its reply's second line feed.
inline RawLineRun rawLineExchanges(const std::string& path, const std::vector<std::string>& commands)
{
    RawLineRun run;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return run;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIOFLUSH);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMs();
    char buf[256];
    for (const std::string& command : commands) {
        const std::string line = command + "\r";
        if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) {
            ++run.timeouts;
            continue;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        int feeds = 0;
        while (feeds < 2) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) {
                ++run.timeouts;
                break;
            }
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                ++run.timeouts;
                break;
            }
            for (ssize_t i = 0; i < n; ++i)
                feeds += buf[i] == '\n';
        }
    }
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.cpuMs = threadCpuMs() - cpuStart;
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    run.voluntarySwitches = after.ru_nvcsw - before.ru_nvcsw;
    ::close(fd);
    return run;
}

}  // namespace sondeck::bench
