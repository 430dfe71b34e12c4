/*
 * Starts the controller's frames, then loops: sleep until data or the next deadline, hand the
 * bytes to the verb, print progress.
 */
#include "cli/frame_stream.h"

#include <algorithm>

#include "cli/cli_session.h"
#include "cli/cli_verb.h"

namespace sondeck::cli {

using namespace std::chrono_literals;

bool parseSeconds(const QString& text, int* seconds)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    // "0", "-5" and "5s" all fail and leave *seconds untouched.
    if (!ok || n <= 0)
        return false;
    *seconds = n;
    return true;
}

int FrameStream::run(CliSession& session)
{
    SerialPort& port = session.port();
    // Wakes a blocked wait on Ctrl+C, so the loop condition is tested promptly.
    session.onInterrupt([&port] { port.requestAbort(); });
    session.link().sendCommand(QStringLiteral("s03e1"));
    session.link().sendCommand(QStringLiteral("t1"));

    Clock::time_point nextProgress = start + 1s;
    while (!session.interrupted()) {
        Clock::time_point now = Clock::now();
        if (now >= end)
            break;
        Clock::time_point wake = std::min(end, nextProgress);
        if (nextWake)
            wake = std::min(wake, nextWake());
        // Rounded up: 0.4 ms left waits 1 ms, where rounding down would spin on zero waits.
        if (wake > now)
            port.waitForData(Deadline::after(std::chrono::ceil<std::chrono::milliseconds>(wake - now)));
        const QByteArray bytes = port.takeWaiting(4096);
        // Clamped so that the verb is not given a time past the end.
        now = std::min(Clock::now(), end);
        if (!onBytes(bytes, now))
            return kBadInput;  // the file could not be written (said so already)
        if (now >= nextProgress) {
            const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
            session.out(QStringLiteral("%1 s: %2").arg(secs).arg(progress ? progress() : QString()));
            // Steps from the previous mark, not from now, so small delays do not add up.
            nextProgress += 1s;
        }
        // Tested after onBytes, so bytes taken before the loss still reach the verb.
        if (!port.isOpen())
            return kUnitFailed;  // the port went away (said so already)
    }
    return kDone;
}

}  // namespace sondeck::cli
