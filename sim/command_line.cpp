/*
 * Turns received bytes into command lines, formats the reply lines and carries out the byte
 * commands on memory. A unit feeds bytes to the line assembler until it hands back a line, then
 * offers the text to MemoryCommands, which returns a finished reply, or nullopt when the first
 * letter is not one of its own. The reply helpers build on one another, so okReply alone sets the
 * prefix and line end of good replies. MemoryCommands works directly on its owner's memory, which
 * must outlive it and stay in place.
 */
#include "sim/command_line.h"

#include <algorithm>
#include <cctype>

namespace sondeck::sim {

std::optional<LineAssembler::Line> LineAssembler::feed(uint8_t byte)
{
    if (byte == '\r') {
        Line line{std::move(text_), overlong_};
        // A moved-from string has no guaranteed content, so it is cleared before the next line
        // begins. A bare CR comes out as an empty line.
        text_.clear();
        overlong_ = false;
        return line;
    }
    if (byte == 0x08 || byte == 0x7F) {
        if (!text_.empty())
            text_.pop_back();
        return std::nullopt;
    }
    if (byte < 0x20 || byte > 0x7E)
        return std::nullopt;  // line feeds, other control bytes, binary data
    // Once set, the mark lasts until the CR or a reset; backspaces shorten the text but do not
    // clear it.
    if (text_.size() >= maxLength_)
        overlong_ = true;
    else
        text_.push_back(static_cast<char>(byte));
    return std::nullopt;
}

void LineAssembler::reset()
{
    text_.clear();
    overlong_ = false;
}

std::string echoLine(std::string_view line)
{
    std::string out(line);
    out += "\r\n";
    return out;
}

std::string okReply(std::string_view text)
{
    std::string out = "> ";
    out += text;
    out += "\r\n";
    return out;
}

std::string hexReply(uint32_t value, int digits)
{
    return okReply(toHex(value, digits));
}

std::string byteReply(uint8_t address, uint8_t value)
{
    return okReply(toHex(address, 2) + toHex(value, 2));
}

std::string errorReply(CommandError error)
{
    return "Err " + std::to_string(static_cast<int>(error)) + "\r\n";
}

std::string toHex(uint32_t value, int digits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out(static_cast<std::size_t>(digits), '0');
    // Digits are filled from the right, and higher ones that do not fit are cut: 0x1234 with two
    // digits gives "34".
    for (int i = digits - 1; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return out;
}

std::optional<uint32_t> parseHex(std::string_view text)
{
    // Eight digits fill 32 bits exactly, so the value cannot overflow.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else
            return std::nullopt;
        value = value * 16 + d;
    }
    return value;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts keep negative values away from toupper.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

MemoryCommands::MemoryCommands(std::span<uint8_t> registers, std::span<uint8_t> ee, int registerDigits,
                               int eeAddressDigits)
    : registers_(registers), ee_(ee), registerDigits_(registerDigits), eeAddressDigits_(eeAddressDigits)
{
}

std::optional<std::string> MemoryCommands::handle(std::string_view line)
{
    if (line.empty())
        return std::nullopt;
    const std::string_view args = line.substr(1);
    switch (line.front()) {
    case 'g':
        return read(registers_, args, registerDigits_, false, readRegisterHook);
    case 's':
        return write(registers_, args, registerDigits_, false, onRegisterWrite);
    case 'a':
        return read(ee_, args, eeAddressDigits_, true, nullptr);
    case 'e':
        return write(ee_, args, eeAddressDigits_, true, onEeWrite);
    default:
        return std::nullopt;
    }
}

std::string MemoryCommands::read(std::span<uint8_t> memory, std::string_view args, int digits, bool ee,
                                 const std::function<std::optional<uint8_t>(std::size_t)>& hook)
{
    // A short address is enough because nothing follows it: "g3" reads register 3 and the reply
    // gives the address as 03.
    if (args.empty() || args.size() > static_cast<std::size_t>(digits))
        return errorReply(CommandError::BadArgument);
    const auto address = parseHex(args);
    if (!address)
        return errorReply(CommandError::BadArgument);
    if (*address >= memory.size())
        return errorReply(CommandError::OutOfRange);
    // Noted only after the range check, so a refused command leaves the last address as it was.
    if (ee)
        eeAddress_ = *address;
    uint8_t value = memory[*address];
    if (hook) {
        if (const auto computed = hook(*address))
            value = *computed;
    }
    return byteReply(static_cast<uint8_t>(*address & 0xFF), value);
}

std::string MemoryCommands::write(std::span<uint8_t> memory, std::string_view args, int digits, bool ee,
                                  const std::function<void(std::size_t, uint8_t)>& observer)
{
    // With two address digits, "s3B24" splits into address 3B and value 24; any other length would
    // make that split ambiguous.
    if (args.size() != static_cast<std::size_t>(digits) + 2)
        return errorReply(CommandError::BadArgument);
    const auto address = parseHex(args.substr(0, static_cast<std::size_t>(digits)));
    const auto value = parseHex(args.substr(static_cast<std::size_t>(digits)));
    if (!address || !value)
        return errorReply(CommandError::BadArgument);
    if (*address >= memory.size())
        return errorReply(CommandError::OutOfRange);
    if (ee)
        eeAddress_ = *address;
    memory[*address] = static_cast<uint8_t>(*value);
    if (observer)
        observer(*address, static_cast<uint8_t>(*value));
    // Read back after the observer has run, so the reply shows any change it made to the byte.
    return byteReply(static_cast<uint8_t>(*address & 0xFF), memory[*address]);
}

}  // namespace sondeck::sim
