/*
 * Converts the memory of a controller or display unit to a line-based text file and back. Saving
 * goes from saveController or saveDisplay to a SavedState, then through formatState into a file
 * that is swapped in by a rename. Loading runs the other way: loadStateFile reads the text,
 * parseState checks its form, and restoreController or restoreDisplay checks that it suits the
 * unit before changing it. Failures come back as false or nullopt, with the reason in the caller's
 * error string.
 */
#include "sim/state_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "sim/command_line.h"
#include "sim/controller.h"
#include "sim/display_unit.h"

namespace sondeck::sim {

namespace {

// parseState compares the whole first line with this text, so changing it makes every file written
// before unreadable.
constexpr const char* kHeader = "sondeck-sim-state 1";
// Part of the file format, not just of its looks: parseState expects lines of exactly this width,
// so another value would make it refuse longer blocks saved earlier.
constexpr std::size_t kBytesPerLine = 32;
// Far above any unit's memory; guards against a damaged size field.
constexpr std::size_t kMaxBlock = 1 << 20;

// Names are read back as words separated by spaces, so a space inside one would split it. The
// explicit ranges keep the test independent of the locale.
bool isName(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// Joins the two bytes with the hardware code in front, 3C and 12 giving "3C12". restoreController
// splits them again and insists on 4 digits.
std::string versionText(uint8_t hardwareCode, uint8_t version)
{
    return toHex(static_cast<uint32_t>(hardwareCode << 8 | version), 4);
}

// Returns false so that callers can report and leave in one statement. A null error drops the
// message, which makes the parameter optional throughout.
bool fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

}  // namespace

// Writes the header, kind, values, blocks and finally "end". A block of 40 bytes named ee becomes
// "block ee 40", a line of 64 hex digits and one of 16; an empty block is its heading alone.
// Nothing is checked here: names have to satisfy isName, and a value must not contain a line
// break, for parseState to read them back.
std::string formatState(const SavedState& state)
{
    std::string out = std::string(kHeader) + "\n";
    out += "kind " + state.kind + "\n";
    for (const auto& [name, value] : state.values)
        out += "value " + name + " " + value + "\n";
    for (const auto& [name, bytes] : state.blocks) {
        out += "block " + name + " " + std::to_string(bytes.size()) + "\n";
        for (std::size_t i = 0; i < bytes.size(); i += kBytesPerLine) {
            const std::size_t end = std::min(bytes.size(), i + kBytesPerLine);
            for (std::size_t j = i; j < end; ++j)
                out += toHex(bytes[j], 2);
            out += "\n";
        }
    }
    out += "end\n";
    return out;
}

// Reads line by line and gives up at the first error, so a state is returned whole or not at all.
// Of a repeated kind, value or block the last one counts.
std::optional<SavedState> parseState(const std::string& text, std::string* error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto bad = [&](const std::string& why) -> std::optional<SavedState> {
        fail(error, "line " + std::to_string(number) + ": " + why);
        return std::nullopt;
    };
    // Drops one carriage return at the end of the line, so a file saved with CR LF line ends still
    // matches the header and the block widths. At the end of the text the line number stays at the
    // last line read.
    auto next = [&]() -> bool {
        if (!std::getline(in, line))
            return false;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    };

    if (!next() || line != kHeader) {
        number = 1;
        return bad("not a virtual unit state file (expected \"" + std::string(kHeader) + "\")");
    }
    SavedState state;
    bool ended = false;
    // Reading stops at "end"; lines after it are ignored.
    while (!ended && next()) {
        std::istringstream words(line);
        std::string keyword, name;
        words >> keyword;
        if (keyword == "end") {
            ended = true;
        } else if (keyword == "kind") {
            if (!(words >> state.kind) || !isName(state.kind))
                return bad("kind needs a name");
        } else if (keyword == "value") {
            if (!(words >> name) || !isName(name))
                return bad("value needs a name");
            std::string value;
            // Takes the rest of the line, so a value may contain spaces: "value note two words"
            // stores "two words". With nothing after the name the value stays empty, which is
            // accepted.
            std::getline(words >> std::ws, value);
            state.values[name] = value;
        } else if (keyword == "block") {
            std::size_t size = 0;
            // The limit is tested before reserve, so a damaged size cannot ask for a huge amount
            // of memory.
            if (!(words >> name) || !isName(name) || !(words >> size) || size > kMaxBlock)
                return bad("block needs a name and a size up to " + std::to_string(kMaxBlock));
            std::vector<uint8_t> bytes;
            bytes.reserve(size);
            // For a size of 40 the first pass wants 32 bytes, 64 digits, and the second the
            // remaining 8, 16 digits. Each line in here is data, so comments and blank lines are
            // not possible inside a block.
            while (bytes.size() < size) {
                if (!next())
                    return bad("block " + name + " ends early");
                const std::size_t want = std::min(kBytesPerLine, size - bytes.size());
                if (line.size() != 2 * want)
                    return bad("expected " + std::to_string(want) + " bytes of block " + name);
                for (std::size_t i = 0; i < want; ++i) {
                    const auto b = parseHex(std::string_view(line).substr(2 * i, 2));
                    if (!b)
                        return bad("not hexadecimal: " + line.substr(2 * i, 2));
                    bytes.push_back(static_cast<uint8_t>(*b));
                }
            }
            state.blocks[name] = std::move(bytes);
        } else if (!keyword.empty() && keyword[0] != '#') {
            return bad("unknown entry \"" + keyword + "\"");
        }
    }
    // Without the closing "end" a file cut off between two entries would pass as complete and
    // silently lack the rest.
    if (!ended)
        return bad("the file ends without \"end\" (cut short?)");
    if (state.kind.empty())
        return bad("no kind given");
    return state;
}

// Writes a temporary file next to the target, syncs it and renames it over the target, so a reader
// finds either the old state or the new one. The sync comes before the rename so that the name
// does not move to data still missing on the disk. The process number in the temporary name keeps
// two running simulators apart.
bool saveStateFile(const std::string& path, const SavedState& state, std::string* error)
{
    const std::string text = formatState(state);
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(error, "cannot write " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, hence the offset; a call interrupted by a signal
        // is simply repeated.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Kept before close and unlink, which may overwrite errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return fail(error, "cannot write " + path + ": " + why);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return fail(error, "cannot write " + path + ": " + why);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return fail(error, "cannot replace " + path + ": " + why);
    }
    return true;
}

std::optional<SavedState> loadStateFile(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(error, "cannot read " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string why;
    auto state = parseState(text.str(), &why);
    if (!state)
        fail(error, path + ", " + why);
    return state;
}

// Saves the permanent registers rather than the working ones, so register changes not made
// permanent are gone after a restart. The version is the one in the options now, so one set by
// --version is kept for later runs.
SavedState saveController(const Controller& controller)
{
    SavedState state;
    state.kind = "controller";
    state.values["version"] = versionText(controller.options().hardwareCode, controller.options().version);
    const auto& registers = controller.permanentRegisters();
    state.blocks["registers"].assign(registers.begin(), registers.end());
    state.blocks["ee"].assign(controller.ee().begin(), controller.ee().end());
    const auto& flash = controller.bootloader().flash();
    state.blocks["flash"].assign(flash.begin(), flash.end());
    return state;
}

// Checks everything first and changes the controller only after the last check, so a refused state
// leaves it as it was.
bool restoreController(Controller& controller, const SavedState& state, std::string* error)
{
    if (state.kind != "controller")
        return fail(error, "the state is of a " + state.kind + ", not a controller");
    std::optional<uint32_t> version;
    if (const auto v = state.values.find("version"); v != state.values.end()) {
        version = v->second.size() == 4 ? parseHex(v->second) : std::nullopt;
        if (!version)
            return fail(error, "bad version \"" + v->second + "\" (4 hex digits)");
    }
    // A missing block leaves that memory as it is; a block of the wrong size
    // refuses the whole state.
    const std::vector<uint8_t>* registers = nullptr;
    const std::vector<uint8_t>* ee = nullptr;
    const std::vector<uint8_t>* flash = nullptr;
    // Each row ties a block name and the size this controller needs to the local pointer that
    // receives the block. The pointers refer into state and copy nothing.
    const struct {
        const char* name;
        std::size_t size;
        const std::vector<uint8_t>** into;
    } wanted[] = {
        {"registers", Controller::kRegisterCount, &registers},
        {"ee", controller.ee().size(), &ee},
        {"flash", controller.bootloader().flash().size(), &flash},
    };
    for (const auto& w : wanted) {
        const auto b = state.blocks.find(w.name);
        if (b == state.blocks.end())
            continue;
        if (b->second.size() != w.size)
            return fail(error, std::string(w.name) + " holds " + std::to_string(b->second.size()) +
                                   " bytes, the unit has " + std::to_string(w.size));
        *w.into = &b->second;
    }

    if (version) {
        controller.options().hardwareCode = static_cast<uint8_t>(*version >> 8);
        controller.options().version = static_cast<uint8_t>(*version & 0xFF);
    }
    if (registers) {
        // The saved bytes go into the working registers first, because makePermanent is called to
        // take them over from there; both then hold the same values.
        std::copy(registers->begin(), registers->end(), controller.registers().begin());
        controller.makePermanent();
    }
    if (ee)
        std::copy(ee->begin(), ee->end(), controller.ee().begin());
    if (flash)
        controller.bootloader().loadFlash(std::string(flash->begin(), flash->end()));
    return true;
}

// The memory is kept as one block in the display's own layout, which only its saveState and
// loadState need to know.
SavedState saveDisplay(const DisplayUnit& display)
{
    SavedState state;
    state.kind = "display";
    state.values["version"] = display.options().version;
    const std::string memory = display.saveState();
    state.blocks["memory"].assign(memory.begin(), memory.end());
    return state;
}

// The version text is checked before the memory is loaded but set after it, so neither a bad
// version nor a refused block leaves the display with a changed version. An entry missing from the
// state leaves that part of the display alone.
bool restoreDisplay(DisplayUnit& display, const SavedState& state, std::string* error)
{
    if (state.kind != "display")
        return fail(error, "the state is of a " + state.kind + ", not a display unit");
    std::string version;
    if (const auto v = state.values.find("version"); v != state.values.end()) {
        if (v->second.size() != 4 || !parseHex(v->second))
            return fail(error, "bad version \"" + v->second + "\" (4 hex digits)");
        version = v->second;
    }
    if (const auto m = state.blocks.find("memory"); m != state.blocks.end()) {
        if (!display.loadState(std::string(m->second.begin(), m->second.end())))
            return fail(error, "the display memory block does not fit this unit");
    }
    if (!version.empty())
        display.setVersion(version);
    return true;
}

}  // namespace sondeck::sim
