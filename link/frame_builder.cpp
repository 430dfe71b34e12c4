/*
 * Combines the caller's words 2 to 12 with the builder's count, time and marker; atomics let
 * threads build at once without a lock.
 */
#include "link/frame_builder.h"

#include <chrono>
#include <utility>

namespace sondeck {

FrameClock monotonicFrameClock()
{
    using Clock = std::chrono::steady_clock;
    return [start = Clock::now()] {
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() / 10);
    };
}

FrameBuilder::FrameBuilder(FrameClock clock) : clock_(std::move(clock)) {}

BuiltFrame FrameBuilder::build(const FrameWordValues& words, bool forceCrcError)
{
    BuiltFrame out;
    // Taking the count with one atomic step gives concurrent callers
    // distinct counts.
    out.frame.count = uint8_t(frames_.fetch_add(1) & 0xFFu);
    // Word 1 wraps to 0 about every 655 s (65536 units of 10 ms).
    out.frame.words[0] = uint16_t(clock_() & 0xFFFFu);
    for (std::size_t i = 0; i < words.size(); ++i)
        out.frame.words[i + 1] = words[i];
    // Read once, so the flag returned and the words sent agree even if another thread changes the
    // marker meanwhile.
    out.configRequest = marker_.load();
    if (out.configRequest) {
        // Must follow the copy above, which would overwrite the markers.
        for (int w : {kWordT1U4, kWordT2U5, kWordT3U6})
            out.frame.words[std::size_t(w - 1)] = kConfigRequestWord;
    }
    out.frame.checksumOk = !forceCrcError;
    out.bytes = encodeFrame(out.frame, forceCrcError);
    return out;
}

}  // namespace sondeck
