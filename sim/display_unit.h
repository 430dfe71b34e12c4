#pragma once
// A virtual display unit on the controller's data stream.
//
// Display mode: it reads the data frames on the line (counting good and
// bad-checksum frames, keeping the last good one) and answers nothing.
// A frame with a good checksum whose words 7, 8 and 9 are all 0xAAAA puts it
// in CONFIG mode, where it takes command lines:
//
//   "v"            "> " + version (hardware code and version, "5207")
//   "g" RR         read EE byte RR (0x00-0xFF)      -> "> " RR VV
//   "s" RR VV      write EE byte RR                  -> "> " RR VV
//   "a" AAAA       read EE byte AAAA (0x000-0x1FF)   -> "> " AA VV
//   "e" AAAA VV    write EE byte AAAA                -> "> " AA VV
//   "w"            "> OK" once the write time has passed
//   "b" + version  enter the bootloader (re-flash)
//   "xaa"          "> OK", back to display mode
//   anything else  "Err 1" (so "i01" marks the unit as a display)
//
// Every line is echoed first. The "g"/"s" registers are the first 256 bytes
// of the 512-byte EE; byte writes go straight to EE. Frames sent while in
// CONFIG mode are still recognised (and a CONFIG request keeps the mode).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/bootloader.h"
#include "sim/command_line.h"
#include "sim/frame_stream.h"
#include "sim/unit.h"

namespace sondeck::sim {

struct DisplayOptions {
    std::string version = "5207";  // answer to "v": hardware code 52 (model RV22), version 07
    FlashDevice device = displayFlashDevice();
    Clock::duration writeTime = std::chrono::milliseconds(1500);  // "w"
    bool rescue = false;  // powers up in its bootloader (rescue jumper fitted)
};

class DisplayUnit : public Unit {
public:
    static constexpr std::size_t kEeSize = 512;
    static constexpr std::size_t kRegisterCount = 256;
    // A frame whose bytes stop arriving for this long is given up.
    static constexpr Clock::duration kFrameGap = std::chrono::seconds(1);

    enum class Mode { Display, Config, Bootloader };

    struct LastFrame {
        uint8_t count = 0;
        FrameWords words{};
    };

    explicit DisplayUnit(DisplayOptions options = {});

    void receive(uint8_t byte, Clock::time_point now, Outbox& out) override;
    void poll(Clock::time_point now, Outbox& out) override;
    Clock::time_point nextWake() const override;
    bool takesCommandLines() const override { return mode_ != Mode::Bootloader; }

    // Switching the unit off and on: display mode again (the bootloader
    // with the rescue jumper), partly received frames and lines forgotten,
    // EE and flash kept. Takes effect at the next poll or byte.
    void requestPowerCycle() { powerUpPending_ = true; }
    void setRescueJumper(bool fitted) { options_.rescue = fitted; }

    Mode mode() const { return mode_; }
    const DisplayOptions& options() const { return options_; }
    void setVersion(std::string version) { options_.version = std::move(version); }
    void setWriteTime(Clock::duration d) { options_.writeTime = d; }

    uint64_t goodFrames() const { return goodFrames_; }
    uint64_t badFrames() const { return badFrames_; }
    uint64_t configRequests() const { return configRequests_; }
    const std::optional<LastFrame>& lastGoodFrame() const { return lastGood_; }

    std::array<uint8_t, kEeSize>& ee() { return ee_; }
    const std::array<uint8_t, kEeSize>& ee() const { return ee_; }
    Bootloader& bootloader() { return bootloader_; }
    const Bootloader& bootloader() const { return bootloader_; }

    // EE and flash as one block of bytes for a state file; loadState takes
    // such a block back (false, nothing changed, when it does not fit).
    std::string saveState() const;
    bool loadState(std::string_view bytes);

private:
    void powerUp(Clock::time_point now, Outbox& out);
    void takeFrame(const FrameReceiver::Frame& frame);
    void configByte(uint8_t byte, Clock::time_point now, Outbox& out);
    void lineByte(uint8_t byte, Clock::time_point now, Outbox& out);
    void command(const LineAssembler::Line& line, Clock::time_point now, Outbox& out);

    DisplayOptions options_;
    Mode mode_ = Mode::Display;
    bool powerUpPending_ = true;
    std::array<uint8_t, kEeSize> ee_{};
    Bootloader bootloader_;
    MemoryCommands memory_;
    LineAssembler lines_;
    FrameReceiver frames_;
    // CONFIG mode: bytes held while they may be the start of a frame.
    std::string held_;
    Clock::time_point heldSince_{};
    uint64_t goodFrames_ = 0;
    uint64_t badFrames_ = 0;
    uint64_t configRequests_ = 0;
    std::optional<LastFrame> lastGood_;
};

// A display's EE as it leaves the factory: four views, start-up view 0,
// RPM divisor 6000000, stoichiometric AFR 14.7, digits every 200 ms and
// bars every 50 ms.
std::array<uint8_t, DisplayUnit::kEeSize> defaultDisplayEe();

}  // namespace sondeck::sim
