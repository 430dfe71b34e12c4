#pragma once
// Builds the data frames the program sends as a controller would (the
// emulator) and the frame that asks a unit to enter CONFIG mode. The builder
// only produces the 28 bytes; the caller puts them on the line.
//
// State, kept for the whole run and never reset:
//  - the frame counter: starts at 0, its low 8 bits are the count byte, one
//    more per frame built;
//  - the frame time: 10 ms units of the monotonic clock since the builder
//    was made (the start of the run), read whenever a frame is built, so it
//    is right in every frame (a CONFIG request included) with no timer
//    running; its low 16 bits are word 1;
//  - the marker flag: set when the emulator stops and when CONFIG mode is
//    entered, cleared only by the emulator's START. While it is set every
//    frame built is a CONFIG request: words 7, 8 and 9 are 0xAAAA.
//
// The GUI thread builds the emulator's frames while a worker entering CONFIG
// mode may build one too: every member may be called from any thread. Each
// frame built gets a count of its own.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "link/data_frame.h"

namespace sondeck {

// Words 2 to 12 of a frame (index 0 = word 2), as the emulator holds them.
using FrameWordValues = std::array<uint16_t, kFrameWordCount - 1>;

struct BuiltFrame {
    FrameBytes bytes{};   // the 28 bytes to send
    DataFrame frame;      // the same frame as words (checksumOk false when forced bad)
    bool configRequest = false;  // words 7-9 were replaced: the sender stops after it
};

// Where the frame time comes from: 10 ms units since some start.
using FrameClock = std::function<uint32_t()>;
// 10 ms units of the monotonic clock since this call.
FrameClock monotonicFrameClock();

class FrameBuilder {
public:
    explicit FrameBuilder(FrameClock clock = monotonicFrameClock());

    // Builds the next frame from words 2 to 12. While the marker flag is set
    // words 7, 8 and 9 are 0xAAAA and `configRequest` is true: the caller
    // then clears the emulator's running flag. With `forceCrcError` the
    // checksum is wrong by one, so receivers drop the frame.
    BuiltFrame build(const FrameWordValues& words, bool forceCrcError = false);

    // Sets the marker flag: the emulator's stop, CONFIG-mode entry.
    void requestConfigMode() { marker_.store(true); }
    // Clears the marker flag: the emulator's START only.
    void clearConfigRequest() { marker_.store(false); }
    bool configRequestPending() const { return marker_.load(); }

    // The next frame's count (all of it, not only the byte sent), and the
    // frame time now.
    uint32_t frameCounter() const { return frames_.load(); }
    uint32_t frameTime() const { return clock_(); }

private:
    const FrameClock clock_;
    std::atomic<uint32_t> frames_{0};
    std::atomic<bool> marker_{false};
};

}  // namespace sondeck
