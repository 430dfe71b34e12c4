#pragma once
// What went over the line of a virtual unit, with times since the line was
// opened: every byte the unit received, the command lines and data frames
// made of them, and the bytes that went out. The transport writes it from
// its thread; tests read snapshots and wait for entries with deadlines.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/command_line.h"
#include "sim/unit.h"

namespace sondeck::sim {

class Transcript {
public:
    using Duration = Clock::duration;

    struct Byte {
        Duration at;
        uint8_t value;
    };
    // A text line ended by CR. Binary bytes (a data frame, control bytes)
    // end a partial line without making it a command.
    struct Command {
        std::size_t index;  // counts every command since the start
        Duration at;
        std::string text;
    };
    // 28 bytes that began with the frame sync pair 5A A5.
    struct Frame {
        Duration at;
        std::string bytes;
    };
    // Bytes the unit put on the line in one write (after faults).
    struct Sent {
        Duration at;
        std::string bytes;
    };

    // `limit` caps each list (oldest entries go first); 0 keeps everything.
    explicit Transcript(std::size_t limit = 0) : limit_(limit) {}

    // Times are counted from `origin`; clears everything.
    void restart(Clock::time_point origin);
    // `commandByte` false: a raw byte (bootloader page, meter request) that
    // is recorded but never read as part of a command line or frame.
    void recordReceived(uint8_t byte, Clock::time_point when, bool commandByte = true);
    void recordSent(std::string_view bytes, Clock::time_point when);

    // Snapshots.
    std::vector<Byte> received() const;
    std::string receivedBytes() const;
    std::vector<Command> commands() const;
    std::vector<std::string> commandTexts() const;
    std::vector<Frame> frames() const;
    std::vector<Sent> sent() const;
    std::string sentBytes() const;
    std::size_t receivedCount() const;
    std::size_t sentCount() const;

    // Waits until a command equal to `text` with an index of at least
    // `from` has arrived; returns it, or nullopt when `timeout` passes.
    std::optional<Command> waitForCommand(std::string_view text, Duration timeout, std::size_t from = 0) const;
    // Waits until at least `count` commands have arrived in all.
    bool waitForCommandCount(std::size_t count, Duration timeout) const;
    // Waits until at least `count` bytes have been received / sent in all.
    bool waitForReceived(std::size_t count, Duration timeout) const;
    bool waitForSent(std::size_t count, Duration timeout) const;
    // Waits until at least `count` frames have been received in all.
    bool waitForFrames(std::size_t count, Duration timeout) const;

private:
    template <typename T>
    void push(std::deque<T>& list, T item);
    void takeLineByte(uint8_t byte, Duration at);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::size_t limit_;
    Clock::time_point origin_ = Clock::now();

    std::deque<Byte> received_;
    std::deque<Command> commands_;
    std::deque<Frame> frames_;
    std::deque<Sent> sent_;
    std::size_t receivedTotal_ = 0;
    std::size_t sentTotal_ = 0;
    std::size_t commandTotal_ = 0;
    std::size_t frameTotal_ = 0;

    // Splitting received bytes into lines and frames.
    LineAssembler line_{256};
    bool lastWasSync1_ = false;
    std::string frame_;
    Duration frameStart_{};
};

}  // namespace sondeck::sim
