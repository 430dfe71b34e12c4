/*
 * Works out the line's byte time and damages a unit's outgoing bytes by their position, counted
 * from 1 across all calls to apply().
 */
#include "sim/faults.h"

#include <algorithm>

namespace sondeck::sim {

bool isSupportedBaud(unsigned baud)
{
    return baud == 1200 || baud == 19200 || baud == 38400;
}

Clock::duration byteTime(unsigned baud)
{
    // Zero means no pacing and must not reach the division. At 19200 baud the result is 520833 ns.
    if (baud == 0)
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL / baud));
}

namespace {

bool hits(std::size_t position, std::size_t every, const std::vector<std::size_t>& at)
{
    if (every > 0 && position % every == 0)
        return true;
    return std::find(at.begin(), at.end(), position) != at.end();
}

}  // namespace

std::optional<uint8_t> FaultInjector::apply(uint8_t byte)
{
    const std::size_t position = ++offered_;
    // The drop test comes first, so a byte listed for both faults is dropped. It still used up a
    // position.
    if (hits(position, faults_.dropEvery, faults_.dropAt))
        return std::nullopt;
    // A zero mask would leave the byte intact, so bit 0 is flipped instead.
    if (hits(position, faults_.corruptEvery, faults_.corruptAt))
        byte ^= faults_.corruptMask != 0 ? faults_.corruptMask : uint8_t{0x01};
    return byte;
}

std::string FaultInjector::apply(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (const auto b = apply(static_cast<uint8_t>(c)))
            out.push_back(static_cast<char>(*b));
    }
    return out;
}

}  // namespace sondeck::sim
