#pragma once
// The internal loopback ("Loopback internally: Emulate -> Data"): bytes put
// on the link come straight back to its readers without leaving the computer.
//
// A ring of 64 slots that holds at most 63 bytes. It is a plain value type;
// `SerialPort` guards it with its own lock.
#include <array>
#include <cstdint>
#include <optional>

namespace sondeck {

class LoopbackRing {
public:
    static constexpr int kSlots = 64;
    static constexpr int kCapacity = kSlots - 1;

    // Stores the byte; false (and nothing stored) when the ring is full.
    bool put(uint8_t byte);
    // The oldest byte; nothing when the ring is empty.
    std::optional<uint8_t> take();
    int count() const { return count_; }
    bool isFull() const { return count_ >= kCapacity; }
    bool isEmpty() const { return count_ == 0; }

private:
    std::array<uint8_t, kSlots> slots_{};
    int writeIndex_ = 0;
    int readIndex_ = 0;
    int count_ = 0;
};

}  // namespace sondeck
