// Saving and loading a virtual unit's memory between runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "sim/controller.h"
#include "sim/display_unit.h"
#include "sim/state_file.h"

namespace sondeck::sim {
namespace {

namespace fs = std::filesystem;

// Every test gets a fresh directory of its own, so parallel runs don't collide and a test may
// count the files in it.
class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, so it needs a writable string, and afterwards
        // `pattern` holds the name of the directory that was made.
        std::string pattern = (fs::temp_directory_path() / "sondeck-sim-state-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir;
};

// Registers are saved from their permanent copy, not from the live one. 0x3B is set before
// makePermanent() and survives, while 0x3C is changed after it, so its 0x77 must not come back.
// The EE bytes written are the first and the last (0x3FF), which would show a block saved one byte
// short.
TEST_F(StateFileTest, ControllerMemoryRoundTripsThroughAFile)
{
    Controller before;
    before.ee()[0x000] = 0x11;
    before.ee()[0x3FF] = 0x22;
    before.registers()[0x3B] = 0x88;
    before.makePermanent();
    before.registers()[0x3C] = 0x77;  // not made permanent: not saved
    before.options().version = 0x30;
    std::string page(128, '\x5A');
    // The replaced range and `page` are both 128 bytes, so the image keeps its full size of
    // 0x8000; loadFlash() refuses an image of another size.
    ASSERT_TRUE(before.bootloader().loadFlash(std::string(0x8000, '\xFF').replace(0, 128, page)));

    const fs::path file = dir / "unit.state";
    std::string error;
    ASSERT_TRUE(saveStateFile(file.string(), saveController(before), &error)) << error;
    // Only unit.state may be in the directory. A temporary file left behind by the save would make
    // the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file left";

    const auto loaded = loadStateFile(file.string(), &error);
    ASSERT_TRUE(loaded) << error;
    Controller after;
    ASSERT_TRUE(restoreController(after, *loaded, &error)) << error;
    EXPECT_TRUE(std::equal(after.ee().begin(), after.ee().end(), before.ee().begin(), before.ee().end()));
    EXPECT_EQ(after.registers()[0x3B], 0x88);
    // After a restore the live register starts from the permanent value, as it would after a power
    // cycle.
    EXPECT_EQ(after.registers()[0x3C], before.permanentRegisters()[0x3C]);
    EXPECT_EQ(after.permanentRegisters(), before.permanentRegisters());
    EXPECT_EQ(after.options().version, 0x30);
    EXPECT_EQ(after.bootloader().flash(), before.bootloader().flash());
}

TEST_F(StateFileTest, DisplayMemoryRoundTrips)
{
    DisplayUnit before;
    before.ee()[0x1FF] = 0x42;
    before.setVersion("5608");
    // This goes through the text format only, without a file, so a failure here points at
    // formatting or parsing and not at file handling.
    const auto state = parseState(formatState(saveDisplay(before)));
    ASSERT_TRUE(state);
    DisplayUnit after;
    std::string error;
    ASSERT_TRUE(restoreDisplay(after, *state, &error)) << error;
    EXPECT_EQ(after.ee(), before.ee());
    EXPECT_EQ(after.options().version, "5608");
}

TEST_F(StateFileTest, DamagedFilesAreRefusedWithTheLine)
{
    SavedState state;
    state.kind = "controller";
    state.values["version"] = "3C12";
    state.blocks["ee"] = std::vector<uint8_t>(40, 0xAB);
    const std::string good = formatState(state);
    ASSERT_TRUE(parseState(good));

    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // Steps past one line feed per round. The text must hold at least `lines` of them: a failed
    // find gives npos, and npos + 1 wraps to 0.
    auto firstLines = [](const std::string& text, int lines) {
        std::size_t end = 0;
        for (int i = 0; i < lines; ++i)
            end = text.find('\n', end) + 1;
        return text.substr(0, end);
    };
    auto replace = [&](std::string from, std::string to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const std::vector<Case> cases = {
        {"empty", "", "line 1: not a virtual unit state file"},
        {"another file", "[General]\nkey=value\n", "line 1: not a virtual unit state file"},
        {"cut short", firstLines(good, 5), "line 5: block ee ends early"},
        {"no end", replace("end\n", ""), "without \"end\""},
        {"not hex", replace("ABAB", "ABXB"), "line 5: not hexadecimal: XB"},
        {"short data line", replace("ABAB\n", "AB\n"), "line 5: expected 32 bytes of block ee"},
        {"huge block", replace("block ee 40", "block ee 99999999999"), "line 4: block needs"},
        {"unknown entry", replace("kind", "colour red\nkind"), "line 2: unknown entry \"colour\""},
        {"no kind", replace("kind controller\n", ""), "no kind given"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseState(c.text, &error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    EXPECT_TRUE(parseState(replace("kind", "# a note\n\nkind"))) << "comments and blank lines are fine";
}

// A restore must check everything before it changes anything. Two of the states pair their bad
// part with a changed byte in a block of the right size, so a restore that applied blocks as it
// went would be caught.
TEST_F(StateFileTest, AStateThatDoesNotFitChangesNothing)
{
    Controller controller;
    const auto eeBefore = std::vector<uint8_t>(controller.ee().begin(), controller.ee().end());
    const auto registersBefore = controller.registers();

    SavedState wrongSize = saveController(controller);
    wrongSize.blocks["registers"][0x3B] = 0x01;
    wrongSize.blocks["ee"].resize(512);
    SavedState wrongKind = saveController(controller);
    wrongKind.kind = "display";
    SavedState badVersion = saveController(controller);
    badVersion.values["version"] = "3C1";
    badVersion.blocks["ee"][0] = 0x00;

    for (const SavedState* state : {&wrongSize, &wrongKind, &badVersion}) {
        std::string error;
        EXPECT_FALSE(restoreController(controller, *state, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(std::equal(controller.ee().begin(), controller.ee().end(), eeBefore.begin(), eeBefore.end()));
        EXPECT_EQ(controller.registers(), registersBefore);
        // 0x12 is the version byte a new Controller starts with.
        EXPECT_EQ(controller.options().version, 0x12);
    }
}

TEST_F(StateFileTest, SavingReplacesTheOldFileOrLeavesItAlone)
{
    const fs::path file = dir / "unit.state";
    // The temporary stream closes at the end of the statement, so "old" is on disk before the save
    // replaces it.
    std::ofstream(file) << "old";
    Controller controller;
    std::string error;
    ASSERT_TRUE(saveStateFile(file.string(), saveController(controller), &error)) << error;
    EXPECT_TRUE(read(file).starts_with("sondeck-sim-state 1\n"));

    // The parent directory does not exist, so nothing can be created there; the message has to
    // name the path that was asked for.
    const fs::path nowhere = dir / "missing" / "unit.state";
    EXPECT_FALSE(saveStateFile(nowhere.string(), saveController(controller), &error));
    EXPECT_NE(error.find(nowhere.string()), std::string::npos) << error;

    EXPECT_FALSE(loadStateFile((dir / "absent").string(), &error));
    EXPECT_NE(error.find("absent"), std::string::npos) << error;
}

}  // namespace
}  // namespace sondeck::sim
