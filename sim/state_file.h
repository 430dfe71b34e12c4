#pragma once
// A virtual unit's lasting memory in a small text file, so that a person's
// virtual unit keeps its EE (and flash, and permanent registers) between
// runs.
//
//   sondeck-sim-state 1
//   kind controller
//   value version 3C12
//   block ee 1024
//   FFFFFFFF...           32 bytes a line, upper-case hex
//   end
//
// Files are written atomically (a temporary file renamed over the old one);
// a file that does not read cleanly is refused as a whole with a message
// naming the line, and nothing is loaded from it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sondeck::sim {

class Controller;
class DisplayUnit;

struct SavedState {
    std::string kind;  // "controller", "display"
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<uint8_t>> blocks;
};

std::string formatState(const SavedState& state);
std::optional<SavedState> parseState(const std::string& text, std::string* error = nullptr);

bool saveStateFile(const std::string& path, const SavedState& state, std::string* error = nullptr);
// nullopt with a message when the file is missing or not a state file.
std::optional<SavedState> loadStateFile(const std::string& path, std::string* error = nullptr);

// A controller's version, permanent registers, EE and flash.
SavedState saveController(const Controller& controller);
// Takes them back; refuses (changing nothing) a state of another kind or
// with blocks of other sizes. The registers become the permanent ones.
bool restoreController(Controller& controller, const SavedState& state, std::string* error = nullptr);

// A display unit's version, EE and flash.
SavedState saveDisplay(const DisplayUnit& display);
bool restoreDisplay(DisplayUnit& display, const SavedState& state, std::string* error = nullptr);

}  // namespace sondeck::sim
