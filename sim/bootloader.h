#pragma once
// The bootloader of a virtual controller or display unit: the byte protocol
// that re-flashes the unit's code memory page by page.
//
//   unit -> ">" + 4-character device ID        on entry
//   prog -> "<"                                 start
//   unit -> one byte (kStartReply)
//   prog -> 0x00, page, page-size bytes, sum    one page; sum = data bytes mod 256
//   unit -> "!" when written, kBadChecksumReply on a bad sum,
//           kRefusedReply for a page outside the application area
//   prog -> reboot word, high byte first        leave
//   unit -> kRebootLine, then runs its firmware again
//
// The EE memory is not programmed here: the firmware's "e" command does that.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/unit.h"

namespace sondeck::sim {

// A flash device as the data file's "FLASH" group describes it.
struct FlashDevice {
    std::string id;             // the 4 characters sent after ">"
    uint32_t flashSize = 0;     // bytes of code memory
    uint32_t applicationPages = 0;
    uint32_t pageSize = 0;
    uint32_t eeSize = 0;
    uint32_t ramSize = 0;
    uint16_t rebootWord = 0;    // high byte must not be 0 (a 0 starts a page)

    uint32_t applicationBytes() const { return applicationPages * pageSize; }
};

// The devices of the default units: a controller reporting 3C (model T6B)
// and a display reporting 52 (model RV22).
FlashDevice controllerFlashDevice();  // "C32A"
FlashDevice displayFlashDevice();     // "D16A"

class Bootloader : public Unit {
public:
    static constexpr uint8_t kPrompt = '>';
    static constexpr uint8_t kStart = '<';
    static constexpr uint8_t kStartReply = '@';
    static constexpr uint8_t kPageCommand = 0x00;
    static constexpr uint8_t kPageOk = '!';
    static constexpr uint8_t kBadChecksumReply = '?';
    static constexpr uint8_t kRefusedReply = '#';
    static constexpr uint8_t kFaultReply = 'F';  // a page made to fail on purpose
    static constexpr std::string_view kRebootLine = "\r\nReboot\r\n";

    enum class State {
        Off,          // the firmware runs
        WaitStart,    // prompt sent, waiting for "<"
        Ready,        // waiting for a page or the reboot word
        PageNumber,
        PageData,
        Checksum,
        RebootLow,    // reboot word's high byte seen
    };

    struct Stats {
        unsigned entries = 0;
        unsigned pagesWritten = 0;  // every accepted page, rewrites included
        unsigned badChecksums = 0;
        unsigned refusedPages = 0;
        unsigned failedOnPurpose = 0;
        unsigned acksLost = 0;
        unsigned reboots = 0;
    };

    // The flash image starts erased (0xFF).
    explicit Bootloader(FlashDevice device);

    const FlashDevice& device() const { return device_; }

    // The firmware jumps into the bootloader: the prompt goes out once.
    void enter(Clock::time_point now, Outbox& out);
    // Power-up with the rescue jumper fitted: the prompt is repeated every
    // `promptRepeat` until "<" arrives, so a program that starts waiting
    // after power-up still sees one.
    void enterRescue(Clock::time_point now, Outbox& out);
    // Power goes off: whatever the bootloader was doing ends (a page half
    // received is lost); the flash keeps what was written.
    void powerOff();
    bool active() const { return state_ != State::Off; }
    State state() const { return state_; }

    void receive(uint8_t byte, Clock::time_point now, Outbox& out) override;
    void poll(Clock::time_point now, Outbox& out) override;
    Clock::time_point nextWake() const override;

    // Timing: how long a page takes to write before "!" goes out, and the
    // rescue prompt's repeat interval.
    void setPageWriteTime(Clock::duration d) { pageWriteTime_ = d; }
    void setPromptRepeat(Clock::duration d) { promptRepeat_ = d; }

    // Faults. `failPage`: the next `times` deliveries of `page` are not
    // written and answered with kFaultReply. `loseAck`: the next `times`
    // deliveries of `page` are written but not acknowledged.
    void failPage(uint8_t page, unsigned times) { failures_[page] = times; }
    void loseAck(uint8_t page, unsigned times = 1) { lostAcks_[page] = times; }
    // `silencePrompt`: the bootloader starts but never sends its prompt (a
    // unit whose bootloader is broken, or whose line drops the prompt).
    void silencePrompt(bool on) { promptSilenced_ = on; }

    // The code memory, flashSize bytes.
    const std::vector<uint8_t>& flash() const { return flash_; }
    // The code memory as bytes for a state file; loadFlash takes them back
    // (false, nothing changed, when the size differs).
    std::string saveFlash() const;
    bool loadFlash(std::string_view bytes);

    const Stats& stats() const { return stats_; }
    // Pages written since the unit started, in order (rewrites included).
    const std::vector<uint8_t>& pageLog() const { return pageLog_; }

private:
    void ready(uint8_t byte);
    void finishPage(uint8_t checksum, Clock::time_point now, Outbox& out);

    FlashDevice device_;
    std::vector<uint8_t> flash_;
    State state_ = State::Off;
    bool rescuePrompting_ = false;
    Clock::time_point nextPrompt_ = Clock::time_point::max();
    Clock::duration pageWriteTime_ = Clock::duration::zero();
    Clock::duration promptRepeat_ = std::chrono::seconds(1);
    uint8_t page_ = 0;
    std::vector<uint8_t> pageData_;
    std::map<uint8_t, unsigned> failures_;
    std::map<uint8_t, unsigned> lostAcks_;
    bool promptSilenced_ = false;
    Stats stats_;
    std::vector<uint8_t> pageLog_;
};

}  // namespace sondeck::sim
