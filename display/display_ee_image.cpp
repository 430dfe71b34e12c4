/*
 * Keeps two 512-byte arrays and gives checked access to them. The field, 16-bit, 32-bit and text
 * functions are built on byte() and setByte(), which carry the range check and touch only the
 * working array. The two accept functions are the ones that write the reference array, and they
 * store the same value in both, so an accepted address no longer counts as differing.
 */
#include "display/display_ee_image.h"


namespace sondeck {

namespace {

// Number of the lowest set bit of an 8-bit mask; 8 when none is set.
int lowestBit(unsigned mask)
{
    // The test s < 8 ends the loop for an empty mask. Mask 0xC0 gives 6.
    int s = 0;
    while (s < 8 && !(mask & (1u << s)))
        ++s;
    return s;
}

}  // namespace

int DisplayEeImage::byte(int address) const
{
    return isValidAddress(address) ? working_[static_cast<size_t>(address)] : 0;
}

void DisplayEeImage::setByte(int address, int value)
{
    if (isValidAddress(address))
        working_[static_cast<size_t>(address)] = static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xFFu);
}

int DisplayEeImage::referenceByte(int address) const
{
    return isValidAddress(address) ? reference_[static_cast<size_t>(address)] : 0;
}

void DisplayEeImage::setField(int value, int address, int mask)
{
    const unsigned m = static_cast<unsigned>(mask) & 0xFFu;
    const int s = lowestBit(m);
    // Shifting an unsigned 32-bit value by 8 or less is always defined.
    const unsigned shifted = static_cast<unsigned>(value) << s;
    // Example: value 2 with mask 0x30 on an old byte 0xD5 has s = 4, so 0xD5 becomes 0xC5 with the
    // field cleared and 0xE5 with 0x20 put in. Neighbouring fields in the byte keep their bits.
    const unsigned old = static_cast<unsigned>(byte(address));
    setByte(address, static_cast<int>((old & ~m) | (shifted & m)));
}

int DisplayEeImage::field(int address, int mask) const
{
    const unsigned m = static_cast<unsigned>(mask) & 0xFFu;
    if (m == 0)
        return 0;
    return static_cast<int>((static_cast<unsigned>(byte(address)) & m) >> lowestBit(m));
}

int DisplayEeImage::read16(int address) const
{
    if (!isValidAddress(address))
        return 0;
    // The bytes FE FF make 0xFFFE, which the cast through int16_t turns into -2. Callers of
    // unsigned 16-bit fields must mask the result with 0xFFFF.
    const unsigned raw = static_cast<unsigned>(byte(address)) | (static_cast<unsigned>(byte(address + 1)) << 8);
    return static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint16_t>(raw)));
}

void DisplayEeImage::write16(int address, int value)
{
    if (!isValidAddress(address))
        return;
    const unsigned v = static_cast<unsigned>(value);
    setByte(address, static_cast<int>(v & 0xFFu));
    setByte(address + 1, static_cast<int>((v >> 8) & 0xFFu));
}

std::uint32_t DisplayEeImage::read32(int address) const
{
    if (!isValidAddress(address))
        return 0;
    std::uint32_t v = 0;
    // Runs from the highest address down, so the first byte ends up lowest: 01 02 00 00 gives
    // 0x201, or 513.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint32_t>(byte(address + i));
    return v;
}

void DisplayEeImage::write32(int address, std::uint32_t value)
{
    if (!isValidAddress(address))
        return;
    // Each half checks its own address: at 0x1FE the low half is stored and the high half, at
    // 0x200, is dropped.
    write16(address, static_cast<int>(value & 0xFFFFu));
    write16(address + 2, static_cast<int>(value >> 16));
}

std::uint32_t DisplayEeImage::readText(int address) const
{
    if (!isValidAddress(address))
        return 0;
    // Runs upwards, the reverse of read32: 01 02 00 00 gives 0x01020000 here.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<std::uint32_t>(byte(address + i));
    return v;
}

LimitText DisplayEeImage::limitText(int address) const
{
    LimitText t;
    if (!isValidAddress(address))
        return t;
    for (int i = 0; i < LimitText::kCharacters; ++i)
        t.chars[static_cast<size_t>(i)] = static_cast<std::uint8_t>(byte(address + i));
    return t;
}

void DisplayEeImage::setLimitText(int address, const LimitText& text)
{
    if (!isValidAddress(address))
        return;
    for (int i = 0; i < LimitText::kCharacters; ++i)
        setByte(address + i, text.chars[static_cast<size_t>(i)]);
}

void DisplayEeImage::acceptAsRead(const DisplayEeBytes& values)
{
    working_ = values;
    reference_ = values;
}

void DisplayEeImage::acceptByteAsRead(int address, int value)
{
    if (!isValidAddress(address))
        return;
    const auto b = static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xFFu);
    working_[static_cast<size_t>(address)] = b;
    reference_[static_cast<size_t>(address)] = b;
}

bool DisplayEeImage::differs(int address) const
{
    return isValidAddress(address) && working_[static_cast<size_t>(address)] != reference_[static_cast<size_t>(address)];
}

std::vector<int> DisplayEeImage::differingAddresses() const
{
    std::vector<int> out;
    for (int a = 0; a < eemap::kSize; ++a)
        if (differs(a))
            out.push_back(a);
    return out;
}

}  // namespace sondeck
