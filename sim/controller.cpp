/*
 * Simulates the controller's serial side, from received bytes to timed replies. receive and poll
 * first carry out a pending power cycle, then hand over to the bootloader while it is active;
 * otherwise received bytes pass a filter for binary frames, collect into a line and reach command.
 * There the memory commands are tried before the rest are matched by their text. Working registers
 * and their permanent copy are kept apart: "s" changes the first, "w" copies them to the second,
 * and a power-up or "l" copies them back.
 */
#include "sim/controller.h"

#include <algorithm>

namespace sondeck::sim {

namespace {

// Table addresses of the main board's four programmable outputs; each table
// is 65 little-endian 16-bit DAC counts.
constexpr std::array<std::size_t, 4> kFactoryTables = {0x07A, 0x0FC, 0x17E, 0x200};
constexpr std::size_t kTableEntries = 65;

// A name outside these five, such as "d2", is not taken as an output test and ends as an unknown
// command, not a bad argument.
bool isOutputTestChannel(std::string_view name)
{
    return name == "d0" || name == "d1" || name == "p0" || name == "p1" || name == "p2";
}

}  // namespace

// memory_ keeps views of registers_ and ee_, so ee_ gets its final size before memory_ is built
// and must not be resized later.
Controller::Controller(ControllerOptions options)
    : options_(std::move(options)),
      ee_(options_.device.eeSize, 0xFF),
      memory_(registers_, ee_),
      bootloader_(options_.device),
      frames_(options_.frames)
{
    resetToFactory();
}

void Controller::resetToFactory()
{
    std::fill(ee_.begin(), ee_.end(), 0xFF);
    for (std::size_t base : kFactoryTables) {
        for (std::size_t i = 0; i < kTableEntries; ++i) {
            // A straight line from 0 to 4095 in 64 steps, rounded: entry 32 gives (131040 + 32) /
            // 64 = 2048.
            const auto count = static_cast<uint16_t>((i * 4095 + 32) / 64);
            if (base + 2 * i + 1 < ee_.size()) {
                ee_[base + 2 * i] = static_cast<uint8_t>(count & 0xFF);
                ee_[base + 2 * i + 1] = static_cast<uint8_t>(count >> 8);
            }
        }
    }
    registers_.fill(0);
    registers_[kCalValueRegister] = static_cast<uint8_t>(options_.calValue & 0xFF);
    registers_[kCalValueRegister + 1] = static_cast<uint8_t>(options_.calValue >> 8);
    // The first power-up copies permanent_ over the registers, so without this line the Cal. Value
    // would be lost.
    permanent_ = registers_;
}

uint16_t Controller::calValue() const
{
    return static_cast<uint16_t>(registers_[kCalValueRegister] | (registers_[kCalValueRegister + 1] << 8));
}

uint16_t Controller::freeAirIpx() const
{
    // Worked out in signed ints so that a low Cal. Value cannot wrap around: the default options
    // give 8192 + 4900 - 5000 = 8092.
    const int ipx = 8192 + static_cast<int>(calValue()) - static_cast<int>(options_.freeAirCalValue);
    return static_cast<uint16_t>(std::clamp(ipx, 0, 9000));
}

uint16_t Controller::statusWord(Clock::time_point now) const
{
    const bool warm = options_.heaterReady && now - poweredAt_ >= options_.warmUpTime;
    return warm ? kStatusReady : kStatusCold;
}

std::string Controller::calLine(Clock::time_point now) const
{
    const bool warm = statusWord(now) == kStatusReady;
    // Word k is at characters 5k+1 to 5k+4: Ipx, Cal. Value, heater volts
    // x 51.2, supply volts x 51.2, Nernst cell mV, heater ohms x 10, heater
    // duty per cent, status word.
    const std::array<uint16_t, 8> words = {
        freeAirIpx(),
        calValue(),
        static_cast<uint16_t>(warm ? 538 : 676),   // 10.5 V / 13.2 V
        707,                                       // 13.8 V
        450,
        static_cast<uint16_t>(warm ? 800 : 5000),  // 80.0 / 500.0 ohms
        static_cast<uint16_t>(warm ? 40 : 100),
        statusWord(now),
    };
    std::string line;
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (k > 0)
            line.push_back(' ');
        line += toHex(words[k], 4);
    }
    return line;
}

void Controller::powerUp(Clock::time_point now, Outbox& out)
{
    powerCyclePending_ = false;
    poweredAt_ = now;
    // Switched off first, so a session that was cut short cannot go on; with the jumper fitted a
    // new one is entered at the end.
    bootloader_.powerOff();
    frameBytesLeft_ = 0;
    lastWasSync1_ = false;
    registers_ = permanent_;
    line_.reset();
    frames_.stop();
    outputMode_ = 0;
    busyUntil_ = now;
    if (options_.rescueJumper)
        bootloader_.enterRescue(now, out);
}

Clock::time_point Controller::nextWake() const
{
    // The earliest possible time asks for a poll at once, and that poll carries out the power-up.
    if (powerCyclePending_)
        return Clock::time_point::min();
    if (bootloader_.active())
        return bootloader_.nextWake();
    return frames_.nextWake();
}

void Controller::poll(Clock::time_point now, Outbox& out)
{
    if (powerCyclePending_)
        powerUp(now, out);
    if (bootloader_.active()) {
        bootloader_.poll(now, out);
        return;
    }
    if (frames_.running()) {
        // Bits 8 to 10 of the status word hold the heater status: 0x0300 gives 3 and 0x0200 gives
        // 2. It is refreshed before the stream is polled because warming up depends on the time.
        frames_.options().scenario.heaterStatus = static_cast<uint8_t>((statusWord(now) >> 8) & 0x7);
        frames_.poll(now, out);
    }
}

void Controller::receive(uint8_t byte, Clock::time_point now, Outbox& out)
{
    if (powerCyclePending_)
        powerUp(now, out);
    if (bootloader_.active()) {
        bootloader_.receive(byte, now, out);
        if (!bootloader_.active()) {
            // The reboot word: the firmware starts again.
            const bool jumper = options_.rescueJumper;
            // With the jumper still set, powerUp would go straight back into the bootloader.
            // Hiding it for this one call lets the firmware run, and a later power cycle finds it
            // again.
            options_.rescueJumper = false;
            powerUp(now, out);
            options_.rescueJumper = jumper;
            for (const auto& [address, value] : options_.eeSetOnFirstStart)
                if (address < ee_.size())
                    ee_[address] = value;
            // Emptied so that later reboots leave these EE bytes alone.
            options_.eeSetOnFirstStart.clear();
        }
        return;
    }
    // Data frames on the line (a CONFIG-mode request meant for a display)
    // and other binary bytes are not commands: they end a partial line.
    if (frameBytesLeft_ > 0) {
        // Bytes inside a frame are skipped by count, whatever their value, so a 0x0D among them
        // cannot complete a command.
        --frameBytesLeft_;
        return;
    }
    if (lastWasSync1_ && byte == kFrameSync2) {
        lastWasSync1_ = false;
        frameBytesLeft_ = kFrameSize - 2;
        line_.reset();
        return;
    }
    lastWasSync1_ = byte == kFrameSync1;
    const bool text = byte >= 0x20 && byte <= 0x7E;
    if (!text && byte != '\r' && byte != '\n' && byte != 0x08 && byte != 0x7F) {
        line_.reset();
        return;
    }
    if (const auto line = line_.feed(byte))
        command(*line, now, out);
}

void Controller::reply(std::string text, Clock::time_point when, Outbox& out)
{
    // Error replies begin with "Err" and are therefore not shortened.
    if (faults_.shortReply && text.rfind("> ", 0) == 0)
        text = "> 1\r\n";
    if (faults_.emptyLineBeforeReply)
        text = "\r\n" + text;
    if (faults_.loneLfBeforeReply)
        text = "\n" + text;
    out.sendAt(when, text);
}

void Controller::command(const LineAssembler::Line& line, Clock::time_point now, Outbox& out)
{
    const std::string& text = line.text;
    if (text == "t0" && !line.overlong) {
        // The calibration takes the first line it receives as the CAL line.
        out.sendAt(now, calLine(now) + "\r\n");
        return;
    }
    out.sendAt(now, echoLine(text));
    if (line.overlong) {
        reply(errorReply(CommandError::BadArgument), now, out);
        return;
    }
    // The tests below read text[0], so an empty line has to end here, with just its echo.
    if (text.empty())
        return;

    // The old byte is saved for any "e" line, whatever address it names, and put back after the
    // write. The reply is built in between, so it still shows the new value.
    const bool stuckWrite = faults_.stuckEeAddress && text[0] == 'e' && *faults_.stuckEeAddress < ee_.size();
    const uint8_t stuckByte = stuckWrite ? ee_[*faults_.stuckEeAddress] : 0;
    if (auto memoryReply = memory_.handle(text)) {
        if (stuckWrite)
            ee_[*faults_.stuckEeAddress] = stuckByte;
        reply(std::move(*memoryReply), now, out);
        return;
    }
    const uint16_t identity = static_cast<uint16_t>(options_.hardwareCode << 8 | options_.version);
    if (text == "v") {
        reply(hexReply(identity, 4), now, out);
    } else if (text == "w") {
        // Registers go to their permanent copy; the reply waits for the write.
        permanent_ = registers_;
        ++permanentWrites_;
        // A second "w" queues behind the first: sent at 0 and 500 ms with a write time of 1500 ms,
        // they are answered at 1500 and 3000 ms.
        busyUntil_ = std::max(now, busyUntil_) + options_.permanentWriteTime;
        reply(okReply("OK"), busyUntil_, out);
    } else if (text == "tf") {
        frames_.stop();
        reply(okReply("OK"), now, out);
    } else if (text == "t1") {
        // The reply is handed over before the stream starts. A repeated "t1" is accepted but does
        // not restart a running stream.
        reply(okReply("OK"), now, out);
        if (!frames_.running())
            frames_.start(now);
    } else if (text.size() == 2 && text[0] == 'm' && text[1] >= '0' && text[1] <= '2') {
        outputMode_ = text[1] - '0';
        reply(okReply("OK"), now, out);
    } else if (text.size() >= 2 && isOutputTestChannel(text.substr(0, 2))) {
        // Two characters of name and three digits: "d07FF" sets d0 to 0x7FF and is answered ">
        // 07FF". Any other length is a bad argument.
        const auto value = text.size() == 5 ? parseHex(std::string_view(text).substr(2)) : std::nullopt;
        if (!value) {
            reply(errorReply(CommandError::BadArgument), now, out);
            return;
        }
        const std::string channel = text.substr(0, 2);
        outputValues_[channel] = static_cast<uint16_t>(*value);
        lastOutputTest_ = OutputTestValue{channel, static_cast<uint16_t>(*value), outputMode_};
        reply(hexReply(*value, 4), now, out);
    } else if (text == "l") {
        registers_ = permanent_;
        reply(okReply("OK"), now, out);
    } else if (text == "i01") {
        reply(hexReply(identity, 4), now, out);
    } else if (text == "xaa") {
        reply(okReply("OK"), now, out);
    } else if (text[0] == 'b') {
        // Only the exact firmware version opens the bootloader, so a stray
        // "b" line never leaves the unit without its firmware running.
        if (!equalsIgnoringCase(std::string_view(text).substr(1), toHex(identity, 4))) {
            reply(errorReply(CommandError::BadArgument), now, out);
            return;
        }
        frames_.stop();
        line_.reset();
        // No "OK" is sent, as the prompt is the answer. After a "w" it is timed for the end of
        // that write.
        bootloader_.enter(std::max(now, busyUntil_), out);
    } else if (text[0] == 'm' || text[0] == 'i' || text[0] == 't') {
        // Has to follow the exact matches above: known first letters with a wrong rest, such as
        // "m3" or "i02", end up here.
        reply(errorReply(CommandError::BadArgument), now, out);
    } else {
        reply(errorReply(CommandError::Unknown), now, out);
    }
}

}  // namespace sondeck::sim
