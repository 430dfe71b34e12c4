/*
 * Assembles one frame from the caller's words, a running count and the tick counter, then encodes
 * it to bytes.
 */
#include "frames/frame_builder.h"

namespace sondeck {

BuiltFrame FrameBuilder::build(const FrameWordValues& words, bool forceCrcError)
{
    BuiltFrame out;
    // Taking the count with one atomic step gives concurrent callers
    // distinct counts.
    out.frame.count = uint8_t(frames_.fetch_add(1) & 0xFFu);
    out.frame.words[0] = uint16_t(ticks_.load(std::memory_order_relaxed) & 0xFFFFu);
    // Slot 0 holds the ticks, so the caller's words start at slot 1.
    for (std::size_t i = 0; i < words.size(); ++i)
        out.frame.words[i + 1] = words[i];
    out.configRequest = marker_.load();
    if (out.configRequest) {
        // Word numbers start at 1, array slots at 0.
        for (int w : {kWordT1U4, kWordT2U5, kWordT3U6})
            out.frame.words[std::size_t(w - 1)] = kConfigRequestWord;
    }
    out.frame.checksumOk = !forceCrcError;
    out.bytes = encodeFrame(out.frame, forceCrcError);
    return out;
}

}  // namespace sondeck
