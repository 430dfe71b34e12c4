#pragma once
// Time-outs of the device procedures are counted in ticks of 10 ms. The
// counting is done against the monotonic clock: every wait has a deadline of
// its own, so one wait can never reset another's time-out.
#include <chrono>

namespace sondeck {

using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTick{10};
constexpr int kExchangeTicks = 40;       // 400 ms: an ordinary command exchange
constexpr int kLongExchangeTicks = 200;  // 2 s: a long exchange (permanent write)

constexpr std::chrono::milliseconds ticksToDuration(int ticks) { return ticks * kTick; }

// A point in time by which a wait gives up. `never()` waits without limit
// (until data or an abort request).
class Deadline {
public:
    static Deadline afterTicks(int ticks) { return Deadline(SteadyClock::now() + ticksToDuration(ticks)); }
    static Deadline after(std::chrono::milliseconds ms) { return Deadline(SteadyClock::now() + ms); }
    static Deadline never() { return Deadline(SteadyClock::time_point::max()); }

    bool isNever() const { return at_ == SteadyClock::time_point::max(); }
    bool expired() const { return !isNever() && SteadyClock::now() >= at_; }
    SteadyClock::time_point at() const { return at_; }

private:
    explicit Deadline(SteadyClock::time_point at) : at_(at) {}
    SteadyClock::time_point at_;
};

// Ticks elapsed since a start point: what the program's 10 ms tick counter
// would read had it been reset to 0 at `start`.
class TickCounter {
public:
    TickCounter() : start_(SteadyClock::now()) {}
    void reset() { start_ = SteadyClock::now(); }
    int ticks() const
    {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start_) / kTick);
    }

private:
    SteadyClock::time_point start_;
};

}  // namespace sondeck
