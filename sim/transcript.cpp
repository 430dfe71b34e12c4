/*
 * Records both directions of a line under one mutex and turns received bytes into commands and
 * frames as they arrive. The transport's calls append to four lists, raise running totals and then
 * wake waiters on one shared condition variable. While `frame_` is not empty it takes the command
 * bytes that arrive; otherwise they go to the line assembler. A limit drops old list entries but
 * never lowers the totals, so the count waits test the totals and keep working on a capped
 * transcript.
 */
#include "sim/transcript.h"

#include <algorithm>

#include "sim/frame_stream.h"

namespace sondeck::sim {

void Transcript::restart(Clock::time_point origin)
{
    std::lock_guard lock(mutex_);
    origin_ = origin;
    received_.clear();
    commands_.clear();
    frames_.clear();
    sent_.clear();
    receivedTotal_ = sentTotal_ = commandTotal_ = frameTotal_ = 0;
    // A half-received line or frame must go too, or its bytes would join the first ones after the
    // restart.
    line_.reset();
    lastWasSync1_ = false;
    frame_.clear();
    // Waiters test again, now against zeroed totals: one waiting for 10 bytes with 8 seen needs 10
    // new ones, within its old deadline.
    changed_.notify_all();
}

// The caller holds `mutex_` and raises the total itself. With a limit of 3, the fourth push leaves
// entries 2, 3 and 4.
template <typename T>
void Transcript::push(std::deque<T>& list, T item)
{
    list.push_back(std::move(item));
    if (limit_ > 0 && list.size() > limit_)
        list.pop_front();
}

// The order of the branches matters: a raw byte abandons any partial line or frame, and an open
// frame takes every byte value, CR and 5A included, before sync or text is looked for.
void Transcript::recordReceived(uint8_t byte, Clock::time_point when, bool commandByte)
{
    {
        std::lock_guard lock(mutex_);
        const Duration at = when - origin_;
        push(received_, Byte{at, byte});
        ++receivedTotal_;

        if (!commandByte) {
            line_.reset();
            frame_.clear();
            lastWasSync1_ = false;
        } else if (!frame_.empty()) {
            frame_.push_back(static_cast<char>(byte));
            if (frame_.size() == kFrameSize) {
                // The frame is stamped with the time of its second sync byte, not of its last
                // byte.
                push(frames_, Frame{frameStart_, std::move(frame_)});
                ++frameTotal_;
                // A moved-from string has no guaranteed content, and anything left in `frame_`
                // would make the next byte look like part of a frame.
                frame_.clear();
            }
            lastWasSync1_ = false;
        } else if (lastWasSync1_ && byte == kFrameSync2) {
            // A frame begins: the 5A already taken into the line was not text.
            line_.reset();
            frame_.assign({static_cast<char>(kFrameSync1), static_cast<char>(kFrameSync2)});
            frameStart_ = at;
            lastWasSync1_ = false;
        } else {
            // 5A is also the letter Z, so it goes into the line until an A5 shows otherwise. In 5A
            // 5A A5 the second 5A sets the flag again and the frame is still found.
            lastWasSync1_ = byte == kFrameSync1;
            takeLineByte(byte, at);
        }
    }
    changed_.notify_all();
}

// The caller holds `mutex_`. Backspace (08) and delete (7F) are passed on to the assembler along
// with CR and LF instead of breaking the line.
void Transcript::takeLineByte(uint8_t byte, Duration at)
{
    const bool text = byte >= 0x20 && byte <= 0x7E;
    const bool lineControl = byte == '\r' || byte == '\n' || byte == 0x08 || byte == 0x7F;
    if (!text && !lineControl) {
        line_.reset();  // binary data is not part of a command
        return;
    }
    if (auto line = line_.feed(byte)) {
        // The index is the total before this command is counted, so the first gets 0 and stays
        // identifiable after older entries are dropped.
        push(commands_, Command{commandTotal_, at, std::move(line->text)});
        ++commandTotal_;
    }
}

void Transcript::recordSent(std::string_view bytes, Clock::time_point when)
{
    if (bytes.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        push(sent_, Sent{when - origin_, std::string(bytes)});
        // The total counts bytes while the list holds one entry per write, so the limit caps
        // writes, not bytes.
        sentTotal_ += bytes.size();
    }
    changed_.notify_all();
}

std::vector<Transcript::Byte> Transcript::received() const
{
    std::lock_guard lock(mutex_);
    return {received_.begin(), received_.end()};
}

std::string Transcript::receivedBytes() const
{
    std::lock_guard lock(mutex_);
    std::string out;
    out.reserve(received_.size());
    for (const auto& b : received_)
        out.push_back(static_cast<char>(b.value));
    return out;
}

std::vector<Transcript::Command> Transcript::commands() const
{
    std::lock_guard lock(mutex_);
    return {commands_.begin(), commands_.end()};
}

std::vector<std::string> Transcript::commandTexts() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(commands_.size());
    for (const auto& c : commands_)
        out.push_back(c.text);
    return out;
}

std::vector<Transcript::Frame> Transcript::frames() const
{
    std::lock_guard lock(mutex_);
    return {frames_.begin(), frames_.end()};
}

std::vector<Transcript::Sent> Transcript::sent() const
{
    std::lock_guard lock(mutex_);
    return {sent_.begin(), sent_.end()};
}

std::string Transcript::sentBytes() const
{
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& s : sent_)
        out += s.bytes;
    return out;
}

std::size_t Transcript::receivedCount() const
{
    std::lock_guard lock(mutex_);
    return receivedTotal_;
}

std::size_t Transcript::sentCount() const
{
    std::lock_guard lock(mutex_);
    return sentTotal_;
}

// Searches only the commands still in the list. To wait for a repeat of a command found at index
// 4, pass 5 as `from`; a match that has already arrived returns at once.
std::optional<Transcript::Command> Transcript::waitForCommand(std::string_view text, Duration timeout,
                                                              std::size_t from) const
{
    std::unique_lock lock(mutex_);
    std::optional<Command> found;
    changed_.wait_for(lock, timeout, [&] {
        const auto it = std::find_if(commands_.begin(), commands_.end(),
                                     [&](const Command& c) { return c.index >= from && c.text == text; });
        if (it == commands_.end())
            return false;
        // Copied while the lock is held, since the list entry may be dropped once it is released.
        found = *it;
        return true;
    });
    return found;
}

bool Transcript::waitForCommandCount(std::size_t count, Duration timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return commandTotal_ >= count; });
}

bool Transcript::waitForReceived(std::size_t count, Duration timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return receivedTotal_ >= count; });
}

bool Transcript::waitForSent(std::size_t count, Duration timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return sentTotal_ >= count; });
}

bool Transcript::waitForFrames(std::size_t count, Duration timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return frameTotal_ >= count; });
}

}  // namespace sondeck::sim
