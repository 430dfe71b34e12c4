#pragma once
// The text side shared by every virtual unit that takes commands: assembling
// a command line from received bytes, the echo, the reply formats, hex
// arguments, and the register / EE byte commands "g", "s", "a" and "e".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sondeck::sim {

// Collects bytes into a command line. A carriage return ends the line; a
// line feed is ignored (a terminal may send CR LF); backspace (0x08) and
// DEL (0x7F) remove the last character; other control bytes and bytes
// above 0x7E are dropped, so stray binary bytes never end up in a command.
// Characters beyond `maxLength` are dropped and the line is marked as
// overlong, so the unit can refuse it instead of acting on a cut command.
class LineAssembler {
public:
    struct Line {
        std::string text;
        bool overlong = false;
    };

    static constexpr std::size_t kDefaultMaxLength = 40;

    explicit LineAssembler(std::size_t maxLength = kDefaultMaxLength) : maxLength_(maxLength) {}

    // Feeds one byte; returns the line when `byte` completes one.
    std::optional<Line> feed(uint8_t byte);
    // Forgets a partly received line.
    void reset();
    // True while part of a line has been received.
    bool pending() const { return !text_.empty() || overlong_; }

private:
    std::size_t maxLength_;
    std::string text_;
    bool overlong_ = false;
};

// Error codes carried by "Err" replies.
enum class CommandError {
    Unknown = 1,      // no such command
    BadArgument = 2,  // missing, malformed or overlong argument
    OutOfRange = 3,   // address beyond the memory
};

// The echo of a received line: the line and CR LF.
std::string echoLine(std::string_view line);
// A reply line: "> " + text + CR LF.
std::string okReply(std::string_view text);
// "> " + `value` as `digits` upper-case hex digits + CR LF.
std::string hexReply(uint32_t value, int digits);
// "> " + two bytes as four hex digits + CR LF: the form of every byte
// command, with the byte the program reads in characters 5 and 6.
std::string byteReply(uint8_t address, uint8_t value);
// "Err " + decimal code + CR LF.
std::string errorReply(CommandError error);

// `value` as exactly `digits` upper-case hex digits (leading zeros).
std::string toHex(uint32_t value, int digits);
// Strict hex: 1 to 8 digits of either case and nothing else.
std::optional<uint32_t> parseHex(std::string_view text);
// ASCII comparison that ignores letter case (a version typed as "3c12").
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The byte commands on a unit's registers and EE memory:
//   "g" RR        read register RR         -> "> " RR VV
//   "s" RR VV     set register RR to VV     -> "> " RR VV (the value now held)
//   "a" AAAA      read EE byte at AAAA      -> "> " AA VV (AA = low address byte)
//   "e" AAAA VV   write VV to EE at AAAA    -> "> " AA VV
// Register and EE address widths are set per unit ("RR" and "AAAA" above are
// the controller's). Reads take 1 up to the full number of address digits;
// writes need the full width so that address and value can be told apart.
// Malformed arguments give "Err 2", addresses beyond the memory "Err 3".
// Registers and EE are views on memory the unit owns; they may overlap
// (a display unit's registers are the start of its EE).
class MemoryCommands {
public:
    MemoryCommands(std::span<uint8_t> registers, std::span<uint8_t> ee, int registerDigits = 2,
                   int eeAddressDigits = 4);

    // The reply line (with CR LF) for a "g", "s", "a" or "e" command;
    // nullopt for any other line.
    std::optional<std::string> handle(std::string_view line);

    // The last EE address named by an "a" or "e" command.
    uint32_t eeAddress() const { return eeAddress_; }

    // Called after a register or EE byte has been written.
    std::function<void(std::size_t index, uint8_t value)> onRegisterWrite;
    std::function<void(std::size_t address, uint8_t value)> onEeWrite;
    // When set, a register read returns this instead of the stored byte
    // (for registers the unit computes, such as live readings).
    std::function<std::optional<uint8_t>(std::size_t index)> readRegisterHook;

private:
    std::string read(std::span<uint8_t> memory, std::string_view args, int digits, bool ee,
                     const std::function<std::optional<uint8_t>(std::size_t)>& hook);
    std::string write(std::span<uint8_t> memory, std::string_view args, int digits, bool ee,
                      const std::function<void(std::size_t, uint8_t)>& observer);

    std::span<uint8_t> registers_;
    std::span<uint8_t> ee_;
    int registerDigits_;
    int eeAddressDigits_;
    uint32_t eeAddress_ = 0;
};

}  // namespace sondeck::sim
