#pragma once
// The virtual wideband controller: its command set, registers and EE
// memory, the free-air calibration line, output test, streamed data frames
// and the jump into its bootloader.
//
// Commands (each line ended by CR is echoed with CR LF first, except "t0"):
//   v            "> " hardware code and version, e.g. "> 3C12"
//   g RR, s RRVV register read / write       "> " RR VV
//   a AAAA       EE byte read                 "> " AA VV (AA = low address byte)
//   e AAAAVV     EE byte write                "> " AA VV
//   w            registers made permanent; the reply comes after the write time
//   t0           one CAL line of hexadecimal words, no echo before it
//   tf, t1       stop / start streaming data frames
//   m0, m1, m2   output mode (2: outputs follow the output test commands)
//   d0, d1, p0, p1, p2 + 3 hex digits   output test value for one output
//   l            registers reloaded from their permanent copy
//   i01          identification ("> " + hardware code and version)
//   xaa          accepted, nothing to do on a controller
//   b + version  jump into the bootloader (the version must match "v")
// Anything else gives "Err 1"; a bad argument "Err 2"; an address beyond the
// memory "Err 3". The reply characters 5 and 6 always carry the byte read.
// Data frames and other binary bytes on the line are passed over and end a
// partly received line.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/bootloader.h"
#include "sim/command_line.h"
#include "sim/frame_stream.h"
#include "sim/unit.h"

namespace sondeck::sim {

// Registers holding the 16-bit calibration value, low byte first.
inline constexpr std::size_t kCalValueRegister = 0x3B;
// Status word of a warm sensor heater (heater status 3, every other field 0).
inline constexpr uint16_t kStatusReady = 0x0300;
// Status word while the heater is still cold (heater status 2).
inline constexpr uint16_t kStatusCold = 0x0200;

struct ControllerOptions {
    uint8_t hardwareCode = 0x3C;
    uint8_t version = 0x12;
    // The bootloader's flash device; its EE size is the controller's.
    FlashDevice device = controllerFlashDevice();
    // How long the permanent write "w" takes before its reply.
    Clock::duration permanentWriteTime = std::chrono::milliseconds(1500);
    // The Cal. Value stored in registers 0x3B/0x3C at first power-up.
    uint16_t calValue = 4900;
    // The Cal. Value at which the sensor in free air reads Ipx 8192; Ipx
    // moves by one count per count of Cal. Value away from it.
    uint16_t freeAirCalValue = 5000;
    // The heater reports "OK operational" once this long after power-up;
    // with `heaterReady` false it never does.
    Clock::duration warmUpTime = Clock::duration::zero();
    bool heaterReady = true;
    // Power-up goes straight into the bootloader (the rescue jumper).
    bool rescueJumper = false;
    // A new firmware that sets EE bytes (address, value) when it first
    // starts after the bootloader's reboot word.
    std::vector<std::pair<std::size_t, uint8_t>> eeSetOnFirstStart;
    FrameStreamOptions frames;
};

// Reply faults, each for every reply while it is set.
struct ControllerFaults {
    bool loneLfBeforeReply = false;    // an empty line of a lone LF after the echo
    bool emptyLineBeforeReply = false; // an empty line (CR LF) after the echo
    bool shortReply = false;           // "> 1" instead of every "> " reply
    // A worn EE cell: writes to this address are answered as usual but the
    // byte keeps its old value.
    std::optional<std::size_t> stuckEeAddress;
};

// The last value an output test command set.
struct OutputTestValue {
    std::string output;  // "d0", "d1", "p0", "p1" or "p2"
    uint16_t value = 0;
    int mode = 0;        // the output mode when it was set
};

class Controller : public Unit {
public:
    static constexpr std::size_t kRegisterCount = 256;

    explicit Controller(ControllerOptions options = {});
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    void receive(uint8_t byte, Clock::time_point now, Outbox& out) override;
    void poll(Clock::time_point now, Outbox& out) override;
    Clock::time_point nextWake() const override;
    bool takesCommandLines() const override { return !bootloader_.active(); }

    // Switching the unit off and on: registers come back from their
    // permanent copy, streaming and output test stop; with the rescue
    // jumper the bootloader starts. Happens by itself at the first poll.
    void requestPowerCycle() { powerCyclePending_ = true; }

    ControllerOptions& options() { return options_; }
    const ControllerOptions& options() const { return options_; }
    ControllerFaults& faults() { return faults_; }

    std::array<uint8_t, kRegisterCount>& registers() { return registers_; }
    const std::array<uint8_t, kRegisterCount>& permanentRegisters() const { return permanent_; }
    // The registers as they are now become the ones a power-up brings back
    // (what "w" does, without its time or its count).
    void makePermanent() { permanent_ = registers_; }
    // The EE memory; its size is the flash device's EE size and never changes.
    std::span<uint8_t> ee() { return ee_; }
    std::span<const uint8_t> ee() const { return ee_; }
    uint16_t calValue() const;
    // Ipx the sensor in free air reads with the current Cal. Value.
    uint16_t freeAirIpx() const;
    // The status word at `now` (heater warm or not).
    uint16_t statusWord(Clock::time_point now) const;
    // The CAL line (without CR LF) at `now`.
    std::string calLine(Clock::time_point now) const;

    Bootloader& bootloader() { return bootloader_; }
    const Bootloader& bootloader() const { return bootloader_; }
    FrameStream& frameStream() { return frames_; }
    int outputMode() const { return outputMode_; }
    const std::optional<OutputTestValue>& lastOutputTest() const { return lastOutputTest_; }
    const std::map<std::string, uint16_t>& outputTestValues() const { return outputValues_; }
    unsigned permanentWrites() const { return permanentWrites_; }

    // Puts the factory EE (erased, with a linear table at each output's
    // address) and registers in place.
    void resetToFactory();

private:
    void powerUp(Clock::time_point now, Outbox& out);
    void command(const LineAssembler::Line& line, Clock::time_point now, Outbox& out);
    void reply(std::string text, Clock::time_point when, Outbox& out);

    ControllerOptions options_;
    ControllerFaults faults_;
    std::array<uint8_t, kRegisterCount> registers_{};
    std::array<uint8_t, kRegisterCount> permanent_{};
    std::vector<uint8_t> ee_;
    MemoryCommands memory_;
    LineAssembler line_;
    Bootloader bootloader_;
    FrameStream frames_;

    std::size_t frameBytesLeft_ = 0;  // of a data frame being passed over
    bool lastWasSync1_ = false;
    bool powerCyclePending_ = true;
    Clock::time_point poweredAt_{};
    Clock::time_point busyUntil_{};  // the permanent write in progress
    int outputMode_ = 0;
    std::optional<OutputTestValue> lastOutputTest_;
    std::map<std::string, uint16_t> outputValues_;
    unsigned permanentWrites_ = 0;
};

}  // namespace sondeck::sim
