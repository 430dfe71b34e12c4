#pragma once
// Faults and timing of the line between the program and a virtual unit: how
// fast bytes travel, and what happens to the bytes the unit sends. Faults
// that need protocol knowledge (a short reply, a failing page) live in the
// units themselves.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/unit.h"

namespace sondeck::sim {

struct LineFaults {
    // Pace both directions as a real line at this speed (10 bits a byte);
    // 0 moves bytes as fast as the pseudo-terminal does.
    unsigned baud = 0;
    // The unit still receives (and the transcript records) everything but
    // nothing it sends reaches the line.
    bool silent = false;
    // Every byte the unit sends leaves this much later than the unit meant.
    std::chrono::milliseconds replyDelay{0};
    // Bytes the unit sends, counted from 1 since the line was opened: every
    // Nth (N, 2N, ...) and each listed position are dropped or corrupted.
    std::size_t dropEvery = 0;
    std::vector<std::size_t> dropAt;
    std::size_t corruptEvery = 0;
    std::vector<std::size_t> corruptAt;
    // A corrupted byte is the sent byte XOR this mask (never 0).
    uint8_t corruptMask = 0x01;
    // Close the line (the cable is pulled) once the unit has sent or
    // received this many bytes.
    std::optional<std::size_t> unplugAfterSent;
    std::optional<std::size_t> unplugAfterReceived;
};

// The speeds a line can be paced at.
bool isSupportedBaud(unsigned baud);
// Time one byte takes on a line at `baud` (10 bits); zero when not pacing.
Clock::duration byteTime(unsigned baud);

// Applies the drop and corrupt faults to the bytes a unit sends, in order.
class FaultInjector {
public:
    explicit FaultInjector(LineFaults faults = {}) : faults_(std::move(faults)) {}

    void setFaults(LineFaults faults) { faults_ = std::move(faults); }
    const LineFaults& faults() const { return faults_; }

    // The byte as it goes on the line, or nullopt when it is dropped.
    std::optional<uint8_t> apply(uint8_t byte);
    // The bytes as they go on the line.
    std::string apply(const std::string& bytes);
    // Bytes offered so far (dropped ones included).
    std::size_t offered() const { return offered_; }

private:
    LineFaults faults_;
    std::size_t offered_ = 0;
};

}  // namespace sondeck::sim
