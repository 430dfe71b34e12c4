#pragma once
// The program's copy of a display unit's 512-byte EE memory, kept twice:
//  - the working image, which every control of the display configuration
//    reads and edits;
//  - the reference image, the contents as last read from a device, a file
//    or the saved session (writing to a device does not change it).
// All field access goes to the working image. An access whose address lies
// outside 0-0x1FF reads as 0 and writes nothing; a 16- or 32-bit access that
// starts inside but runs past the end touches only the bytes inside (the
// missing ones read as 0). Since a multi-byte access starts at a valid
// address, its last byte is at most 0x1FF + 3: no int overflow.
#include <array>
#include <cstdint>
#include <vector>

#include "display/display_ee_map.h"
#include "display/limit_text.h"

namespace sondeck {

using DisplayEeBytes = std::array<std::uint8_t, eemap::kSize>;

class DisplayEeImage {
public:
    DisplayEeImage() = default;  // both images all zero

    static constexpr bool isValidAddress(int address) { return address >= 0 && address < eemap::kSize; }

    // Working image, one byte; a write keeps the value's low 8 bits.
    int byte(int address) const;
    void setByte(int address, int value);
    // Reference image, one byte.
    int referenceByte(int address) const;

    // Bit field: with s the lowest set bit of `mask` (8 when mask is 0), the
    // byte becomes (old AND NOT mask) OR ((value << s) AND mask). Bits of
    // value that fall outside the mask are dropped; only the low 8 bits of
    // mask count.
    void setField(int value, int address, int mask);
    // The field's value shifted down to bit 0 (the inverse of setField).
    int field(int address, int mask) const;

    // Little-endian 16-bit value read as signed (0x8000-0xFFFF negative);
    // a write stores the low 16 bits of value.
    int read16(int address) const;
    void write16(int address, int value);
    // Little-endian 32-bit unsigned value; written as two 16-bit halves.
    std::uint32_t read32(int address) const;
    void write32(int address, std::uint32_t value);

    // Four bytes as one number, the first byte in the top byte.
    std::uint32_t readText(int address) const;
    // Limit texts, character 1 at the lowest address.
    LimitText limitText(int address) const;
    void setLimitText(int address, const LimitText& text);

    // A read or load: both images take the same values.
    void acceptAsRead(const DisplayEeBytes& values);
    // One byte read from a device into both images.
    void acceptByteAsRead(int address, int value);

    const DisplayEeBytes& working() const { return working_; }
    const DisplayEeBytes& reference() const { return reference_; }

    // Whether working and reference differ at `address` (false outside).
    bool differs(int address) const;
    // Every address where they differ, ascending.
    std::vector<int> differingAddresses() const;

private:
    DisplayEeBytes working_{};
    DisplayEeBytes reference_{};
};

}  // namespace sondeck
