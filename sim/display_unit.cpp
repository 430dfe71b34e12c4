/*
 * Plays a display unit as a state machine fed one byte at a time: receive() routes the byte by
 * mode_, and poll() handles what depends on time alone. In display mode bytes go to frames_ and
 * nothing is sent back. A config request opens the command line, where configByte() has to sort
 * the same bytes between frames_ and lines_. Commands work on ee_ through memory_, return to
 * display mode, or hand the line to bootloader_, which keeps it until it is no longer active.
 */
#include "sim/display_unit.h"

#include <algorithm>
#include <span>

namespace sondeck::sim {

namespace {

// Stores v low byte first, so 7526 (0x1D66) becomes 66 1D. The caller must keep at + 1 below
// kEeSize.
void put16(std::array<uint8_t, DisplayUnit::kEeSize>& ee, std::size_t at, uint16_t v)
{
    ee[at] = static_cast<uint8_t>(v & 0xFF);
    ee[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

std::array<uint8_t, DisplayUnit::kEeSize> defaultDisplayEe()
{
    std::array<uint8_t, DisplayUnit::kEeSize> ee{};
    ee[0x1F] = 3;  // four views
    const uint32_t rpmDivisor = 6000000;
    // The 32-bit divisor goes in as two words, low word first: 6000000 is 0x5B8D80, so 0x20 to
    // 0x23 hold 80 8D 5B 00.
    put16(ee, 0x20, static_cast<uint16_t>(rpmDivisor & 0xFFFF));
    put16(ee, 0x22, static_cast<uint16_t>(rpmDivisor >> 16));
    put16(ee, 0x24, 7526);  // 14.7 x 512
    ee[0x2F] = 0;
    ee[0x3A] = 2;  // 100 + 50 x 2 = 200 ms
    ee[0x3B] = 5;  // 10 x 5 = 50 ms
    return ee;
}

// The members are built in declaration order, so options_ is ready for bootloader_ and ee_ for
// memory_. memory_ keeps spans into ee_, so the array has to be changed in place.
DisplayUnit::DisplayUnit(DisplayOptions options)
    : options_(std::move(options)),
      ee_(defaultDisplayEe()),
      bootloader_(options_.device),
      memory_(std::span<uint8_t>(ee_).first(kRegisterCount), std::span<uint8_t>(ee_), 2, 4)
{
}

// Also runs for a new unit, as powerUpPending_ starts out true. The frame counters and lastGood_
// carry on across a power cycle.
void DisplayUnit::powerUp(Clock::time_point now, Outbox& out)
{
    powerUpPending_ = false;
    bootloader_.powerOff();
    frames_.reset();
    lines_.reset();
    held_.clear();
    mode_ = Mode::Display;
    if (options_.rescue) {
        mode_ = Mode::Bootloader;
        bootloader_.enterRescue(now, out);
    }
}

Clock::time_point DisplayUnit::nextWake() const
{
    if (powerUpPending_)
        return Clock::time_point{};  // at once
    switch (mode_) {
    case Mode::Bootloader:
        return bootloader_.nextWake();
    case Mode::Config:
        // Only held bytes have a deadline in CONFIG mode; a half-typed command line may wait for
        // ever.
        return held_.empty() ? Clock::time_point::max() : heldSince_ + kFrameGap;
    case Mode::Display:
        break;
    }
    return Clock::time_point::max();
}

void DisplayUnit::poll(Clock::time_point now, Outbox& out)
{
    if (powerUpPending_)
        powerUp(now, out);
    if (mode_ == Mode::Bootloader) {
        bootloader_.poll(now, out);
        return;
    }
    if (mode_ == Mode::Config && !held_.empty() && now >= heldSince_ + kFrameGap) {
        // A frame that stopped half way. A lone 0x5A may have been a typed
        // "Z" and goes to the command line; a started frame is dropped.
        std::string held = std::move(held_);
        held_.clear();
        // frames_ has seen the held bytes too; without this reset the next byte would be taken as
        // the rest of the abandoned frame.
        frames_.reset();
        if (held.size() == 1) {
            lineByte(static_cast<uint8_t>(held[0]), now, out);
        } else {
            ++badFrames_;
        }
    }
}

void DisplayUnit::receive(uint8_t byte, Clock::time_point now, Outbox& out)
{
    // A pending power-up comes first, so that this byte already meets the restarted unit.
    if (powerUpPending_)
        powerUp(now, out);
    switch (mode_) {
    case Mode::Bootloader:
        bootloader_.receive(byte, now, out);
        if (!bootloader_.active()) {
            // The reboot starts the firmware afresh, in display mode.
            mode_ = Mode::Display;
            frames_.reset();
            lines_.reset();
        }
        return;
    case Mode::Display:
        if (auto frame = frames_.feed(byte))
            takeFrame(*frame);
        return;
    case Mode::Config:
        configByte(byte, now, out);
        return;
    }
}

void DisplayUnit::takeFrame(const FrameReceiver::Frame& frame)
{
    if (!frame.checksumOk) {
        // A bad frame leaves lastGood_ alone and can never switch the mode.
        ++badFrames_;
        return;
    }
    ++goodFrames_;
    lastGood_ = LastFrame{frame.count, frame.words};
    if (isConfigRequest(frame.words)) {
        ++configRequests_;
        if (mode_ == Mode::Display) {
            mode_ = Mode::Config;
            lines_.reset();
        }
    }
}

void DisplayUnit::configByte(uint8_t byte, Clock::time_point now, Outbox& out)
{
    // A frame can only start where a command line could: a 0x5A at the
    // start of a line is held until the next byte shows whether 0xA5
    // follows.
    if (!held_.empty()) {
        held_.push_back(static_cast<char>(byte));
        // The gap is measured from the latest byte, so a slow frame survives as long as no single
        // pause reaches kFrameGap.
        heldSince_ = now;
        if (auto frame = frames_.feed(byte)) {
            held_.clear();
            takeFrame(*frame);
            return;
        }
        // After 5A 41 the receiver is back at nothing pending, and both bytes go to the command
        // line as "ZA".
        if (frames_.pending() == 0) {
            // Not a frame after all: the held bytes were typed text.
            std::string held = std::move(held_);
            held_.clear();
            for (char c : held)
                lineByte(static_cast<uint8_t>(c), now, out);
        }
        return;
    }
    if (byte == kFrameSync1 && !lines_.pending()) {
        frames_.reset();
        frames_.feed(byte);
        held_.assign(1, static_cast<char>(byte));
        heldSince_ = now;
        return;
    }
    lineByte(byte, now, out);
}

void DisplayUnit::lineByte(uint8_t byte, Clock::time_point now, Outbox& out)
{
    if (auto line = lines_.feed(byte))
        command(*line, now, out);
}

void DisplayUnit::command(const LineAssembler::Line& line, Clock::time_point now, Outbox& out)
{
    out.send(echoLine(line.text), now);
    const std::string& text = line.text;
    if (line.overlong) {
        out.send(errorReply(CommandError::BadArgument), now);
        return;
    }
    // An empty line gets its echo and no reply. Returning here also keeps text.front() below
    // valid.
    if (text.empty())
        return;
    if (text == "v") {
        out.send(okReply(options_.version), now);
    } else if (text == "w") {
        // Only the reply is delayed; the "s" and "e" commands have already changed ee_ by then.
        out.sendAt(now + options_.writeTime, okReply("OK"));
    } else if (text == "xaa") {
        out.send(okReply("OK"), now);
        mode_ = Mode::Display;
        frames_.reset();
    } else if (text.front() == 'b' && text.size() > 1) {
        // Only the unit's own version opens the bootloader, so a stray "b"
        // command cannot stop a working display.
        if (!equalsIgnoringCase(std::string_view(text).substr(1), options_.version)) {
            out.send(errorReply(CommandError::BadArgument), now);
            return;
        }
        mode_ = Mode::Bootloader;
        lines_.reset();
        bootloader_.enter(now, out);
    } else if (auto reply = memory_.handle(text)) {
        out.send(*reply, now);
    } else {
        out.send(errorReply(CommandError::Unknown), now);
    }
}

std::string DisplayUnit::saveState() const
{
    std::string state(ee_.begin(), ee_.end());
    state += bootloader_.saveFlash();
    return state;
}

bool DisplayUnit::loadState(std::string_view bytes)
{
    // The size is checked first, so both substr() and the copy below stay within the block: EE
    // first, then flash.
    if (bytes.size() != kEeSize + bootloader_.flash().size())
        return false;
    if (!bootloader_.loadFlash(bytes.substr(kEeSize)))
        return false;
    // ee_ is overwritten only after the flash was accepted, so a refused block leaves the EE as it
    // was.
    std::copy_n(bytes.begin(), kEeSize, ee_.begin());
    return true;
}

}  // namespace sondeck::sim
