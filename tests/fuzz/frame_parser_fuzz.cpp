// The data frame parser on any received bytes: no crash or undefined
// behaviour, the same frames whether the bytes come one at a time or in runs
// of any length, and frames built by the FrameBuilder always read back.
#include "link/frame_builder.h"
#include "frames/frame_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace sondeck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the run length and the checksum option.
    const std::size_t run = 1 + (data[0] & 0x3F);
    const bool ignoreCrc = data[0] & 0x40;
    const std::span<const uint8_t> bytes(data + 1, size - 1);

    FrameParser single;
    FrameParser runs;
    single.setIgnoreCrc(ignoreCrc);
    runs.setIgnoreCrc(ignoreCrc);
    std::vector<DataFrame> one;
    std::vector<DataFrame> many;
    for (uint8_t b : bytes) {
        if (auto f = single.feed(b))
            one.push_back(*f);
    }
    for (std::size_t at = 0; at < bytes.size(); at += run)
        runs.feed(bytes.subspan(at, std::min(run, bytes.size() - at)), many);
    if (one != many || single.pending() != runs.pending())
        abort();
    for (const DataFrame& f : one) {
        if (!ignoreCrc && !f.checksumOk)
            abort();
    }

    // The input's bytes as words: a built frame parses back unchanged.
    FrameWordValues words{};
    for (std::size_t i = 0; i < words.size() && 2 * i + 1 < bytes.size(); ++i)
        words[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    FrameBuilder builder;
    if (data[0] & 0x80)
        builder.requestConfigMode();
    const BuiltFrame built = builder.build(words);
    FrameParser fresh;
    std::vector<DataFrame> back;
    fresh.feed(std::span<const uint8_t>(built.bytes), back);
    // (Words 7-9 may hold the request marker by chance; a request always does.)
    if (back.size() != 1 || back[0] != built.frame || (built.configRequest && !back[0].isConfigRequest()))
        abort();
    return 0;
}
