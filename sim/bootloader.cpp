/*
 * Plays the unit's end of the page-programming protocol as a state machine fed one byte at a time.
 * An entry sends the prompt and waits for "<"; after that, bytes move the state through page
 * number, data and checksum, and the finished page is checked, written to the flash image and
 * answered. The reboot word ends the session by going to Off, which the owner sees through
 * active(). Time comes only from the caller: nextWake says when poll is due, which matters just
 * for the repeated rescue prompt.
 */
#include "sim/bootloader.h"

#include <algorithm>

namespace sondeck::sim {

FlashDevice controllerFlashDevice()
{
    // 240 pages of 128 bytes make 30720 application bytes out of 32768, so page writes never reach
    // the top 2048 bytes.
    return {"C32A", 0x8000, 240, 128, 0x400, 0x800, 0xA55A};
}

FlashDevice displayFlashDevice()
{
    return {"D16A", 0x4000, 240, 64, 0x200, 0x400, 0xA5A5};
}

Bootloader::Bootloader(FlashDevice device) : device_(std::move(device)), flash_(device_.flashSize, 0xFF)
{
    pageData_.reserve(device_.pageSize);
}

void Bootloader::enter(Clock::time_point now, Outbox& out)
{
    ++stats_.entries;
    state_ = State::WaitStart;
    rescuePrompting_ = false;
    nextPrompt_ = Clock::time_point::max();
    if (!promptSilenced_)
        out.send(std::string(1, static_cast<char>(kPrompt)) + device_.id, now);
}

void Bootloader::enterRescue(Clock::time_point now, Outbox& out)
{
    // enter clears the rescue flag and the deadline, so both are set after it.
    enter(now, out);
    rescuePrompting_ = true;
    nextPrompt_ = now + promptRepeat_;
}

void Bootloader::powerOff()
{
    state_ = State::Off;
    rescuePrompting_ = false;
    nextPrompt_ = Clock::time_point::max();
    pageData_.clear();
}

Clock::time_point Bootloader::nextWake() const
{
    return state_ == State::WaitStart && rescuePrompting_ ? nextPrompt_ : Clock::time_point::max();
}

void Bootloader::poll(Clock::time_point now, Outbox& out)
{
    if (state_ != State::WaitStart || !rescuePrompting_ || now < nextPrompt_)
        return;
    if (!promptSilenced_)
        out.send(std::string(1, static_cast<char>(kPrompt)) + device_.id, now);
    // The deadline moves on even when the prompt is silenced, or nextWake would stay in the past.
    // Counting from now means a late poll sends one prompt, not a burst.
    nextPrompt_ = now + promptRepeat_;
}

void Bootloader::ready(uint8_t byte)
{
    if (byte == kPageCommand) {
        state_ = State::PageNumber;
    } else if (byte == (device_.rebootWord >> 8)) {
        state_ = State::RebootLow;
    }
    // Anything else is noise between commands and is ignored.
}

void Bootloader::receive(uint8_t byte, Clock::time_point now, Outbox& out)
{
    switch (state_) {
    case State::Off:
        return;
    case State::WaitStart:
        if (byte == kStart) {
            rescuePrompting_ = false;
            state_ = State::Ready;
            out.send(std::string(1, static_cast<char>(kStartReply)), now);
        }
        return;
    case State::Ready:
        ready(byte);
        return;
    case State::PageNumber:
        page_ = byte;
        pageData_.clear();
        // With a page size of 0 no data byte could bring the buffer to its target size, so the
        // checksum comes next.
        state_ = device_.pageSize == 0 ? State::Checksum : State::PageData;
        return;
    case State::PageData:
        pageData_.push_back(byte);
        if (pageData_.size() == device_.pageSize)
            state_ = State::Checksum;
        return;
    case State::Checksum:
        state_ = State::Ready;
        finishPage(byte, now, out);
        return;
    case State::RebootLow:
        if (byte == (device_.rebootWord & 0xFF)) {
            state_ = State::Off;
            ++stats_.reboots;
            out.send(kRebootLine, now);
        } else {
            // The mismatched byte may itself start a command, so it is looked at again: with
            // reboot word 0xA55A, the bytes A5 A5 5A still reboot.
            state_ = State::Ready;
            ready(byte);
        }
        return;
    }
}

void Bootloader::finishPage(uint8_t checksum, Clock::time_point now, Outbox& out)
{
    unsigned sum = 0;
    for (uint8_t b : pageData_)
        sum += b;
    // Only the low byte counts: 128 bytes of 0xFF add up to 0x7F80, so their checksum is 0x80.
    if ((sum & 0xFF) != checksum) {
        ++stats_.badChecksums;
        out.send(std::string(1, static_cast<char>(kBadChecksumReply)), now);
        return;
    }
    // The boot pages are never overwritten: a page outside the application
    // area is refused, so a wrong device description cannot brick the unit.
    const uint64_t offset = uint64_t{page_} * device_.pageSize;
    if (page_ >= device_.applicationPages || offset + device_.pageSize > flash_.size()) {
        ++stats_.refusedPages;
        out.send(std::string(1, static_cast<char>(kRefusedReply)), now);
        return;
    }
    if (auto f = failures_.find(page_); f != failures_.end() && f->second > 0) {
        --f->second;
        ++stats_.failedOnPurpose;
        out.send(std::string(1, static_cast<char>(kFaultReply)), now);
        return;
    }
    // The image changes at once; only the "!" waits for the write time.
    std::copy(pageData_.begin(), pageData_.end(), flash_.begin() + static_cast<std::ptrdiff_t>(offset));
    ++stats_.pagesWritten;
    pageLog_.push_back(page_);
    if (auto l = lostAcks_.find(page_); l != lostAcks_.end() && l->second > 0) {
        --l->second;
        ++stats_.acksLost;
        return;
    }
    out.sendAt(now + pageWriteTime_, std::string(1, static_cast<char>(kPageOk)));
}

std::string Bootloader::saveFlash() const
{
    return {flash_.begin(), flash_.end()};
}

bool Bootloader::loadFlash(std::string_view bytes)
{
    if (bytes.size() != flash_.size())
        return false;
    std::copy(bytes.begin(), bytes.end(), flash_.begin());
    return true;
}

}  // namespace sondeck::sim
