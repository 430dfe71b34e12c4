// Command line assembly, reply formats, hex arguments and the register / EE
// byte commands shared by the controller and the display unit.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sim/command_line.h"

namespace sondeck::sim {
namespace {

// Feeds `bytes` and returns the lines completed, overlong ones marked "!".
std::vector<std::string> assemble(std::string_view bytes, std::size_t maxLength = 8)
{
    // The default limit of 8 characters lets the cases reach it with short literals.
    LineAssembler assembler(maxLength);
    std::vector<std::string> lines;
    for (char c : bytes) {
        // feed returns a value just for the byte that completes a line; the other bytes give an
        // empty optional. Text left without a carriage return therefore doesn't show up in the
        // result.
        if (auto line = assembler.feed(static_cast<uint8_t>(c)))
            lines.push_back(line->overlong ? "!" + line->text : line->text);
    }
    return lines;
}

TEST(LineAssembler, SplitsAndCleansLines)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // In the binary case 0x5A is the printable letter Z, so it stays while 0xA5, 0x01 and 0xFF are
    // dropped, which gives "Zv". In the overlong case ten digits meet a limit of eight: the first
    // eight are kept and marked, and the "v" after the carriage return starts afresh without the
    // mark.
    const std::vector<Case> cases = {
        {"carriage return ends a line", "v\rg3B\r", {"v", "g3B"}},
        {"no line without a carriage return", "v", {}},
        {"line feed is ignored", "v\r\ng3B\n\r", {"v", "g3B"}},
        {"backspace and DEL remove a character", "gX\b3B\r" "a\x7f" "v\r", {"g3B", "v"}},
        {"backspace on an empty line is harmless", "\b\bv\r", {"v"}},
        {"binary bytes are dropped", std::string("\x5A\xA5\x01v\xff\r", 6), {"Zv"}},
        {"empty line", "\r", {""}},
        {"overlong line is cut and marked", "0123456789\rv\r", {"!01234567", "v"}},
        {"exactly the limit is fine", "01234567\r", {"01234567"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(assemble(c.bytes), c.lines) << c.name;
}

// Without the reset the next line would read "garbagev".
TEST(LineAssembler, ResetForgetsAPartialLine)
{
    LineAssembler assembler;
    for (char c : std::string("garbage"))
        assembler.feed(static_cast<uint8_t>(c));
    EXPECT_TRUE(assembler.pending());
    assembler.reset();
    EXPECT_FALSE(assembler.pending());
    assembler.feed('v');
    const auto line = assembler.feed('\r');
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "v");
}

// Pins the exact text of the replies, since the program picks characters out by position.
TEST(ReplyFormat, LinesCarryTheReadCharactersWhereTheProgramLooks)
{
    EXPECT_EQ(echoLine("g3B"), "g3B\r\n");
    EXPECT_EQ(hexReply(0x3C12, 4), "> 3C12\r\n");
    EXPECT_EQ(okReply("OK"), "> OK\r\n");
    EXPECT_EQ(errorReply(CommandError::Unknown), "Err 1\r\n");
    EXPECT_EQ(errorReply(CommandError::OutOfRange), "Err 3\r\n");
    // The reply carries two digits of address and then two of data. In "> 3B4F" the data starts at
    // index 4, after the two-character prefix and "3B".
    const std::string reply = byteReply(0x3B, 0x4F);
    EXPECT_EQ(reply, "> 3B4F\r\n");
    EXPECT_EQ(reply.substr(4, 2), "4F");  // characters 5 and 6
    EXPECT_EQ(toHex(0xABC, 3), "ABC");
    EXPECT_EQ(toHex(0x5, 4), "0005");
    // A value too wide for the digits loses its high end: 0x12345 in four digits becomes "2345". A
    // narrow one is padded with zeros.
    EXPECT_EQ(toHex(0x12345, 4), "2345");
}

TEST(HexArguments, StrictParsing)
{
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
    };
    // Eight digits fill the 32 bits, so "deadBEEF" is the longest kind accepted and nine digits
    // are refused rather than wrapped. Empty text gives no value, which callers can tell from a
    // parsed 0.
    const std::vector<Case> cases = {
        {"3B", 0x3B}, {"3b", 0x3B}, {"0", 0}, {"FFFF", 0xFFFF}, {"deadBEEF", 0xDEADBEEF},
        {"", std::nullopt}, {"3G", std::nullopt}, {" 3B", std::nullopt}, {"-1", std::nullopt},
        {"123456789", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseHex(c.text), c.value) << '"' << c.text << '"';
}

// Joins the command handler to plain arrays the test can fill and inspect. The arrays are declared
// before `memory` because its initializer uses them, and writes made by commands appear in them.
class MemoryCommandsTest : public ::testing::Test {
protected:
    std::array<uint8_t, 256> registers{};
    std::array<uint8_t, 1024> ee{};
    MemoryCommands memory{registers, ee};

    // handle returns an empty optional for a line that isn't a byte command, so the unit can try
    // its own commands; the marker makes that visible in a comparison.
    std::string run(std::string_view line) { return memory.handle(line).value_or("<not mine>"); }
};

TEST_F(MemoryCommandsTest, ReadsAndWritesRegistersAndEe)
{
    registers[0x3B] = 0x88;
    ee[0x12F] = 0x4F;
    ee[0x3FF] = 0x01;
    struct Case {
        std::string line;
        std::string reply;
    };
    // The cases run in order on the same memory: "g3C" reads what "s3C13" stored, and the second
    // "a012F" sees the 7A that "e012F7A" wrote. Replies show just the low byte of an EE address,
    // so 012F comes back as 2F. Reads accept fewer address digits ("g5", "a3FF"), but a write
    // needs its full length, because "e12F4F" couldn't be split reliably into address and data.
    const std::vector<Case> cases = {
        {"g3B", "> 3B88\r\n"},
        {"g3b", "> 3B88\r\n"},
        {"g5", "> 0500\r\n"},
        {"s3C13", "> 3C13\r\n"},
        {"g3C", "> 3C13\r\n"},
        {"a012F", "> 2F4F\r\n"},
        {"a3FF", "> FF01\r\n"},
        {"e012F7A", "> 2F7A\r\n"},
        {"a012F", "> 2F7A\r\n"},
        // Errors: missing, malformed, too long, out of range.
        {"g", "Err 2\r\n"},
        {"g123", "Err 2\r\n"},
        {"gZZ", "Err 2\r\n"},
        {"s3C", "Err 2\r\n"},
        {"s3C1", "Err 2\r\n"},
        {"s3C123", "Err 2\r\n"},
        {"e012F", "Err 2\r\n"},
        {"e12F4F", "Err 2\r\n"},
        {"a0400", "Err 3\r\n"},
        {"e04004F", "Err 3\r\n"},
        // Not a byte command: left to the unit.
        {"v", "<not mine>"},
        {"", "<not mine>"},
        {"G3B", "<not mine>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.line), c.reply) << c.line;
    EXPECT_EQ(registers[0x3C], 0x13);
    EXPECT_EQ(ee[0x12F], 0x7A);
    // 0x3FF is the last byte of the EE, next to the refused address 0x400.
    EXPECT_EQ(ee[0x400 - 1], 0x01) << "a failed write must not touch memory";
}

// Both reads and writes of the EE move the remembered address, while a register write leaves it
// alone. The callbacks report successful writes with index and new byte, not reads or refused
// commands.
TEST_F(MemoryCommandsTest, RemembersTheEeAddressAndReportsWrites)
{
    std::vector<std::pair<std::size_t, uint8_t>> registerWrites, eeWrites;
    memory.onRegisterWrite = [&](std::size_t i, uint8_t v) { registerWrites.emplace_back(i, v); };
    memory.onEeWrite = [&](std::size_t a, uint8_t v) { eeWrites.emplace_back(a, v); };
    run("a0010");
    EXPECT_EQ(memory.eeAddress(), 0x10u);
    run("e02AB55");
    EXPECT_EQ(memory.eeAddress(), 0x2ABu);
    run("s0301");
    run("a9999");  // refused: the address stays
    EXPECT_EQ(memory.eeAddress(), 0x2ABu);
    EXPECT_EQ(registerWrites, (std::vector<std::pair<std::size_t, uint8_t>>{{0x03, 0x01}}));
    EXPECT_EQ(eeWrites, (std::vector<std::pair<std::size_t, uint8_t>>{{0x2AB, 0x55}}));
}

TEST_F(MemoryCommandsTest, ComputedRegistersAnswerInsteadOfTheStoredByte)
{
    // An empty result from the hook falls back to the stored byte: register 0x11 answers 00 from
    // the zeroed array.
    memory.readRegisterHook = [](std::size_t i) -> std::optional<uint8_t> {
        if (i == 0x10)
            return 0xAB;
        return std::nullopt;
    };
    EXPECT_EQ(run("g10"), "> 10AB\r\n");
    EXPECT_EQ(run("g11"), "> 1100\r\n");
}

TEST(MemoryCommands, RegistersMayBeTheStartOfTheEe)
{
    // The display's layout: 8-bit "g"/"s" addresses into the first 256
    // bytes of a 512-byte EE, "a"/"e" with 16-bit addresses over all of it.
    std::array<uint8_t, 512> ee{};
    // Both spans cover the same memory, so "s2434" stores 34 at 0x24 and "a0024" reads it back.
    // Address 0200 is 512, the first one past the end.
    MemoryCommands memory(std::span<uint8_t>(ee).first(256), ee, 2, 4);
    EXPECT_EQ(memory.handle("s2434"), "> 2434\r\n");
    EXPECT_EQ(memory.handle("a0024"), "> 2434\r\n");
    EXPECT_EQ(memory.handle("e01FF99"), "> FF99\r\n");
    EXPECT_EQ(memory.handle("a01FF"), "> FF99\r\n");
    EXPECT_EQ(memory.handle("a0200"), "Err 3\r\n");
    EXPECT_EQ(ee[0x24], 0x34);
}

}  // namespace
}  // namespace sondeck::sim
