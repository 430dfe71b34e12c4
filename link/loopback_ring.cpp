/*
 * Hands bytes back in arrival order; count_, not the indexes, tells full from empty.
 */
#include "link/loopback_ring.h"

namespace sondeck {

bool LoopbackRing::put(uint8_t byte)
{
    if (count_ >= kCapacity)
        return false;
    slots_[size_t(writeIndex_)] = byte;
    // Wraps round: after slot 63 comes slot 0.
    writeIndex_ = (writeIndex_ + 1) % kSlots;
    ++count_;
    return true;
}

std::optional<uint8_t> LoopbackRing::take()
{
    if (count_ <= 0)
        return std::nullopt;
    const uint8_t byte = slots_[size_t(readIndex_)];
    readIndex_ = (readIndex_ + 1) % kSlots;
    --count_;
    return byte;
}

}  // namespace sondeck
