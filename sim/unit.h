#pragma once
// A virtual unit is a state machine that takes the bytes the program sends
// and answers through an Outbox. The transport (pty, pacing, faults,
// transcript) is separate and works the same for every kind of unit.
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace sondeck::sim {

using Clock = std::chrono::steady_clock;

// Bytes a unit wants to send, each with the earliest time it may go out.
// Bytes queued for the same or an earlier time keep their order.
class Outbox {
public:
    struct Item {
        Clock::time_point notBefore;
        std::string bytes;
    };

    void send(std::string_view bytes, Clock::time_point now) { sendAt(now, bytes); }
    void sendAt(Clock::time_point when, std::string_view bytes)
    {
        if (bytes.empty())
            return;
        // Never let a later-queued reply overtake an earlier delayed one.
        if (!items_.empty() && items_.back().notBefore > when)
            when = items_.back().notBefore;
        items_.push_back({when, std::string(bytes)});
    }
    bool empty() const { return items_.empty(); }
    // Time the next item becomes due; max() when empty.
    Clock::time_point nextDue() const { return items_.empty() ? Clock::time_point::max() : items_.front().notBefore; }
    // Takes every byte due by `now`, in order.
    std::string takeDue(Clock::time_point now)
    {
        std::string out;
        while (!items_.empty() && items_.front().notBefore <= now) {
            out += items_.front().bytes;
            items_.pop_front();
        }
        return out;
    }
    void clear() { items_.clear(); }

private:
    std::deque<Item> items_;
};

class Unit {
public:
    virtual ~Unit() = default;
    // One byte from the program.
    virtual void receive(uint8_t byte, Clock::time_point now, Outbox& out) = 0;
    // Called when `nextWake()` is due (and may be called more often): the
    // place for streamed data frames and other unprompted output.
    virtual void poll(Clock::time_point /*now*/, Outbox& /*out*/) {}
    // When the unit next wants `poll`; max() for never.
    virtual Clock::time_point nextWake() const { return Clock::time_point::max(); }
    // Whether the bytes it receives now may form command lines; false while
    // it takes raw bytes (a bootloader's pages, a meter's request codes), so
    // the transcript does not read commands into them.
    virtual bool takesCommandLines() const { return true; }
};

}  // namespace sondeck::sim
