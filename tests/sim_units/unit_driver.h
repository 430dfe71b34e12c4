#pragma once
// Drives a virtual unit as a state machine: bytes in at a given time, the
// bytes it has sent by then out.
#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

#include "sim/unit.h"

namespace sondeck::sim::test {

using namespace std::chrono_literals;

class UnitDriver {
public:
    explicit UnitDriver(Unit& unit, Clock::time_point start = Clock::time_point{} + 1h) : unit_(unit), now_(start) {}

    Clock::time_point now() const { return now_; }
    Outbox& outbox() { return out_; }

    // Moves the clock on, polling the unit at each wake it asks for.
    void advance(Clock::duration d)
    {
        const auto end = now_ + d;
        for (int guard = 0; guard < 100000 && unit_.nextWake() <= end; ++guard) {
            now_ = std::max(now_, unit_.nextWake());
            unit_.poll(now_, out_);
        }
        now_ = end;
        unit_.poll(now_, out_);
    }

    // Feeds bytes at the current time.
    void send(std::string_view bytes)
    {
        for (char c : bytes)
            unit_.receive(static_cast<uint8_t>(c), now_, out_);
    }
    void send(std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            unit_.receive(static_cast<uint8_t>(b), now_, out_);
    }

    // Everything the unit has sent by now.
    std::string take() { return out_.takeDue(now_); }
    // Sends a command line (with CR) and returns what came back at once.
    std::string command(std::string_view line)
    {
        send(line);
        send("\r");
        return take();
    }

private:
    Unit& unit_;
    Clock::time_point now_;
    Outbox out_;
};

}  // namespace sondeck::sim::test
