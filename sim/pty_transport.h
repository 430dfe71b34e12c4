#pragma once
// Plays a virtual unit on a pseudo-terminal. The program (or a test) opens
// the slave side like a serial port; one thread reads the master side,
// feeds the bytes to the unit, and writes the unit's answers back with the
// line's timing and faults applied. Every byte is recorded in a transcript.
//
// The unit is driven only from the transport's thread while it runs; to look
// at or change its state from elsewhere, use withUnit().
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "sim/faults.h"
#include "sim/transcript.h"
#include "sim/unit.h"

namespace sondeck::sim {

struct TransportOptions {
    LineFaults faults;
    // When not empty, a symbolic link to the slave's path is made here
    // (replacing an old link) and removed again on stop.
    std::string linkPath;
    // Cap of each transcript list; 0 keeps everything (tests), a long-running
    // tool sets a cap.
    std::size_t transcriptLimit = 0;
};

class PtyTransport {
public:
    // `unit` must outlive the transport (or at least its stop()).
    explicit PtyTransport(Unit& unit, TransportOptions options = {});
    ~PtyTransport();
    PtyTransport(const PtyTransport&) = delete;
    PtyTransport& operator=(const PtyTransport&) = delete;

    // Opens the pseudo-terminal and starts the thread. False, with a
    // message, when the pty or the link cannot be made.
    bool start(std::string* error = nullptr);
    // Stops the thread (joined) and closes the line. Safe to call twice.
    void stop();
    bool running() const { return thread_.joinable(); }

    // The path to open, e.g. /dev/pts/5; the link path when one was made.
    const std::string& slavePath() const { return slavePath_; }
    const std::string& linkPath() const { return linkMade_ ? options_.linkPath : slavePath_; }

    Transcript& transcript() { return transcript_; }
    const Transcript& transcript() const { return transcript_; }

    // Faults can change while the line runs; byte counts for the "every
    // Nth" and position faults go on counting.
    void setFaults(const LineFaults& faults);
    LineFaults faults() const;

    // Runs `f` while the transport's thread is kept off the unit, then lets
    // the thread look at the unit again (its next wake may have changed).
    template <typename F>
    decltype(auto) withUnit(F&& f)
    {
        struct Waker {
            PtyTransport* self;
            ~Waker() { self->wake(); }
        } waker{this};
        std::lock_guard lock(unitMutex_);
        return f();
    }

    // True once an unplug fault has closed the line.
    bool unplugged() const { return unplugged_.load(); }

private:
    void run();
    void wake();
    void deliverInput(Clock::time_point now);
    void collectOutput(Clock::time_point now);
    bool writeOutput(Clock::time_point now);
    void readInput(Clock::time_point now);
    bool lineFree(Clock::time_point now) const;
    Clock::time_point nextDeadline(bool includeOutput) const;
    void beginUnplug(Clock::time_point now);
    bool lineDrained(Clock::time_point now);
    void unplug();
    void closeAll();

    struct Timed {
        Clock::time_point at;
        uint8_t byte;
    };

    Unit& unit_;
    TransportOptions options_;
    Transcript transcript_;

    int master_ = -1;
    int slaveKeeper_ = -1;  // keeps the slave open so the master never sees a hang-up
    int wakeFd_ = -1;
    std::string slavePath_;
    bool linkMade_ = false;

    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> unplugged_{false};

    mutable std::mutex unitMutex_;  // the unit, its outbox and the line state below
    Outbox outbox_;
    FaultInjector injector_;
    std::deque<Timed> input_;   // received, waiting for their paced delivery time
    std::deque<Timed> output_;  // on the line, waiting for their paced arrival time
    Clock::time_point lastInput_{};
    Clock::time_point lastOutput_{};
    bool unplugging_ = false;  // the unplug fault fired; closing once the client has read
    Clock::time_point unplugStarted_{};
    bool unplugSeenQueued_ = false;
    std::size_t receivedTotal_ = 0;
    std::size_t sentTotal_ = 0;
};

}  // namespace sondeck::sim
