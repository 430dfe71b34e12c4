#pragma once
// Picks data frames out of the received byte stream.
//
// A frame starts with the pair 5A A5; the next 26 bytes complete it. A byte
// that breaks the sync pair is not looked at again as a possible first sync
// byte, so 5A 5A A5 ... loses the frame that starts there and the parser
// waits for the next 5A A5. After 28 bytes the parser looks for a sync pair
// again, whatever the checksum said.
//
// Checksum: a frame whose 28 bytes do not add up to 0xFF (8 bit) is dropped
// without a message. With setIgnoreCrc(true) (the "Ignore Rx CRC framing
// errors" option) such a frame is delivered as well, with `checksumOk`
// false; good frames always come with `checksumOk` true.
//
// The state lives as long as the parser: a frame may be split over any
// number of calls, and feeding bytes one at a time or in spans of any size
// delivers the same frames.
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "link/data_frame.h"

namespace sondeck {

// What a parser has seen since it was made: frames delivered with a good
// checksum, frames whose checksum failed (dropped, or delivered flagged with
// Ignore CRC), and bytes passed over while looking for a sync pair. Growing
// bad or skipped counts tell a user at once that the line is bad.
struct FrameCounters {
    quint64 good = 0;
    quint64 badChecksum = 0;
    quint64 skippedBytes = 0;
    bool operator==(const FrameCounters&) const = default;
};

// "816 frames, 0 bad, 0 bytes skipped": the counters as the viewer's title
// and sondeck-cli's progress line show them.
QString frameCountersText(const FrameCounters& counters);

// Received bytes as the parser takes them ("parser.feed(byteSpan(received), ...)").
inline std::span<const uint8_t> byteSpan(QByteArrayView bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.data()), std::size_t(bytes.size())};
}

class FrameParser {
public:
    void setIgnoreCrc(bool ignore) { ignoreCrc_ = ignore; }
    bool ignoreCrc() const { return ignoreCrc_; }

    // One received byte; the frame it completes, if any.
    std::optional<DataFrame> feed(uint8_t byte);

    // A run of received bytes; `onFrame(const DataFrame&)` is called for
    // each frame completed, in order.
    template <typename OnFrame>
    void feed(std::span<const uint8_t> bytes, OnFrame&& onFrame)
    {
        const uint8_t* data = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            bool completed = false;
            const std::size_t used = scan(data, left, completed);
            data += used;
            left -= used;
            if (completed)
                onFrame(std::as_const(frame_));
        }
    }

    // A run of received bytes; completed frames are appended to `out`.
    // Returns how many were appended.
    std::size_t feed(std::span<const uint8_t> bytes, std::vector<DataFrame>& out);

    // Bytes of the current frame received so far (0 while looking for 5A).
    std::size_t pending() const { return position_; }

    const FrameCounters& counters() const { return counters_; }

private:
    // Consumes bytes up to and including the one that completes a frame to
    // deliver (then `completed` is set and the frame is in frame_); returns
    // the number of bytes consumed, at least 1 when `size` > 0.
    std::size_t scan(const uint8_t* data, std::size_t size, bool& completed);
    // All 28 bytes are in: checks the sum over `body` (bytes 3 to 28) and
    // fills frame_. False when the frame is dropped.
    bool finishFrame(const uint8_t* body);

    // Bytes 3 to 28 of a frame begun in an earlier call.
    std::array<uint8_t, kFrameSize - 2> body_{};
    std::size_t position_ = 0;  // bytes of the current frame received
    bool ignoreCrc_ = false;
    DataFrame frame_;
    FrameCounters counters_;
};

}  // namespace sondeck
